// The printed notebook through the real print window: each layout printed to PDF with
// --print-to-pdf, then read back with poppler (pages, text and its positions) and rendered
// to PNG for a look. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/print.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, artifactsRoot, binary, waitFor } from './desktop-session.mjs';
import { photographs, skillsOf, smallResults, smallTree } from './notebook-fixture.mjs';
import { PrintSession, flat, pageSizes, pdfPages, pdfText, renderPages } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'print');
const home = new TestHome('pivoine-print-');
const tree = smallTree();
const results = smallResults();
const classroom = { id: randomUUID(), name: 'Grande section des Coquelicots', startYear: 2025 };
const pupil = {
  id: randomUUID(),
  name: 'Léa Martin',
  evaluation: '<p>Léa a fait de <b>beaux progrès</b> cette période.</p><script>document.title = "x"</script><b onclick="document.title = 1"></b>',
};
// Printed with the default period, September to June.
const printed = ['Oser entrer en communication', 'Raconter une histoire entendue', 'Écrire son prénom en capitales', 'Compter jusqu’à dix',
  'Dénombrer une collection', 'Comparer deux quantités', 'Reconnaître le carré et le triangle', 'Peindre avec les doigts'];
const notPrinted = skillsOf(tree).map((s) => s.title).filter((title) => !printed.includes(title));
const settings = {
  schoolName: 'École maternelle Les Tilleuls', schoolPicture: 'pictures/ecole.jpg', showCover: true, showLegend: true, showEvaluation: true,
  printModel: 'list-by-domain', startPeriod: 'Septembre', endPeriod: 'Juin', showProgression: true,
  signatureDirection: 'pictures/signature-direction.jpg', directionName: 'Mme Durand',
  signatureTeacher: 'pictures/signature-enseignant.jpg', teacherName: 'M. Petit', signatureGrayFilter: false,
  coverDecoration: 'frame',
  coverItems: [
    { item: 'title', label: 'Titre', show: true }, { item: 'school', label: 'École', show: true },
    { item: 'school_picture', label: 'Photo', show: true }, { item: 'classroom', label: 'Classe', show: true },
    { item: 'student', label: 'Élève', show: true }, { item: 'year', label: 'Annéee', show: true },
  ],
  password: '', help: {},
};

let session;
const pdf = () => session.pdf;

// Whether the words of `title` follow one another in `text`, other words allowed between them:
// a title wrapped in a tile has the next tile's line between its two halves.
function holds(text, title) {
  const words = text.split(' ');
  const wanted = title.split(' ');
  return words.some((word, start) => {
    if (word !== wanted[0]) return false;
    let found = 1;
    for (let i = start + 1; i < words.length && i < start + 4 * wanted.length && found < wanted.length; i++) if (words[i] === wanted[found]) found++;
    return found === wanted.length;
  });
}

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run -a');
  assert.ok(existsSync(binary), `no program at ${binary} (set PIVOINE_BIN)`);
  mkdirSync(artifacts, { recursive: true });
  await home.start({ windowManager: false });
  session = new PrintSession(home, join(home.home, 'notebook.pdf'), artifacts);
  await session.start();
  mkdirSync(join(home.appConfigDir, 'pictures'), { recursive: true });
  copyFileSync(photographs[0], join(home.appConfigDir, settings.schoolPicture));
  copyFileSync(photographs[1], join(home.appConfigDir, settings.signatureTeacher));
  copyFileSync(photographs[2], join(home.appConfigDir, settings.signatureDirection));
  await session.seed({ classroom, tree, pupils: [{ pupil, results }], settings });
  await session.openPupil(classroom.id, pupil.id);
  await session.openPrintWindow();
});

after(async () => {
  await session?.stop();
  await home.stop();
});

async function printLayout(layout) {
  await session.changeSettings({ printModel: layout });
  await session.press('Mise à jour');
  await session.waitForNotebook(layout);
  await session.print();
  return pdfPages(pdf());
}

describe('a notebook printed to A4', () => {
  for (const layout of ['list-by-domain', 'array-by-domain', 'array-by-date', 'tiles-by-date']) {
    it(`prints the ${layout} layout: cover alone, then the period's skills, then the assessment page alone`, async () => {
      const pages = await printLayout(layout);
      renderPages(pdf(), join(artifacts, layout));

      for (const size of pageSizes(pdf())) assert.deepEqual([Math.round(size.width), Math.round(size.height)], [595, 842]);
      assert.ok(pages.length >= 3, `${pages.length} pages`);
      const all = flat(pages.map((p) => p.text).join(' '));
      assert.doesNotMatch(all, /Mise à jour|Début de la période|Page de garde|Présentation/, 'no control bar on paper');

      // The cover: its lines and nothing of the notebook.
      const cover = flat(pages[0].text);
      for (const line of ['Carnet de suivi des apprentissages', settings.schoolName, classroom.name, pupil.name, '2025/2026'])
        assert.ok(cover.includes(line), `cover lacks ${line}: ${cover}`);
      assert.doesNotMatch(cover, /Légende|Bilan/);
      assert.match(flat(pages[1].text), /^Légende des domaines/);

      // The notebook: the skills of the period and no other.
      const body = pdfText(pdf(), 2, pages.length - 1);
      for (const title of printed) assert.ok(holds(body, title), `${layout} lacks ${title}`);
      for (const title of notPrinted) assert.ok(!body.includes(title), `${layout} prints ${title}`);

      // The assessment page: alone on the last sheet, the three boxes in its lower part.
      const last = pages.at(-1);
      const lastText = flat(last.text);
      assert.match(lastText, /^Bilan Observation : Léa a fait de beaux progrès cette période\./);
      assert.ok(!printed.some((title) => lastText.includes(title)), 'the last page holds the assessment only');
      // The boxes are 5 cm high and end at the 1 cm margin: their first line is about 6 cm above the edge.
      const cm = 72 / 2.54;
      for (const visa of ['enseignant(e)', 'directeur/de', 'responsable']) {
        const word = last.words.find((w) => w.text.includes(visa));
        const above = (last.height - word.yMin) / cm;
        assert.ok(above > 5.3 && above < 6.4, `"${visa}" stands ${above.toFixed(2)} cm above the sheet's edge`);
      }
      assert.ok(lastText.includes('NOM et signature : M. Petit') && lastText.includes('NOM et signature : Mme Durand'), lastText);
      assert.ok(lastText.includes('Pris connaissance le : .... / .... / .......'), lastText);
    });
  }

  it('prints the pupil name as heading without cover, and no legend or assessment page when they are off', async () => {
    await session.changeSettings({ showCover: false, showLegend: false, showEvaluation: false, printModel: 'array-by-date' });
    await session.press('Mise à jour');
    await waitFor('the page without cover', () => session.inPrint(`return !document.querySelector('[data-test="cover-sheet"]');`));
    await session.waitForNotebook('array-by-date');
    await session.print();
    const pages = pdfPages(pdf());
    renderPages(pdf(), join(artifacts, 'no-cover'), { last: 1 });
    assert.match(flat(pages[0].text), /^Léa Martin Septembre /);
    const all = flat(pages.map((p) => p.text).join(' '));
    assert.doesNotMatch(all, /Carnet de suivi|Légende des domaines|Bilan|Visa/);
    await session.changeSettings({ showCover: true, showLegend: true, showEvaluation: true });
  });

  for (const decoration of ['none', 'frame', 'pict_classroom', 'pict_pencils', 'pict_papers']) {
    it(`prints the cover with the ${decoration} decoration on one sheet`, async () => {
      await session.changeSettings({ coverDecoration: decoration, printModel: 'list-by-domain' });
      await session.press('Mise à jour');
      await waitFor('the decoration', () =>
        session.inPrint(`
          const picture = document.querySelector('.cover-sheet__decoration');
          return (args[0].startsWith('pict_') ? !!picture && picture.complete && picture.naturalWidth > 0 : !picture);`, decoration));
      await session.print();
      renderPages(pdf(), join(artifacts, `cover-${decoration}`), { last: 1 });
      const pages = pdfPages(pdf());
      assert.match(flat(pages[0].text), /^Carnet de suivi des apprentissages/);
      assert.match(flat(pages[1].text), /^Légende des domaines/);
    });
  }
});
