// A whole classroom exported as PDF files through the real print window: one A4 file per
// pupil named after the pupil, the classroom and the period, each opening on its own cover
// and closing on its own assessment page; a second export numbering its files rather than
// replacing the first; a page that does not show the pupil never written under the pupil's
// name; and print data arriving during an export leaving its files whole. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/classroom-export.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, artifactsRoot, waitFor, prepareChooserTest } from './desktop-session.mjs';
import { smallResults, smallTree } from './notebook-fixture.mjs';
import { PrintSession, flat, pageSizes, pdfPages, pdfPictureCount, pdfPictures, pdfText, renderPages } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'classroom-export');
const home = new TestHome('pivoine-export-');
const tree = smallTree();
// A slash in the classroom's name: refused in file names, replaced.
const classroom = { id: randomUUID(), name: 'GS/MS des Coquelicots', startYear: 2025 };
const pupils = [
  { pupil: { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Léa a fait de beaux progrès.</p>' }, results: smallResults() },
  {
    pupil: { id: randomUUID(), name: 'Tom Bernard', evaluation: '<p>Tom écoute bien.</p>' },
    results: {
      'Planter une graine': { valid: true, obtainingMonth: 'Avril', comment: 'Un haricot.', picture: 'photo-2' },
      'Dire une comptine': { valid: true, obtainingMonth: 'Novembre', comment: '' },
    },
  },
  // Nothing in the period: still a cover and an assessment page, and named at the end.
  { pupil: { id: randomUUID(), name: 'Adam Roux', evaluation: '<p>Adam est arrivé en mai.</p>' }, results: { 'Planter une graine': { valid: true, obtainingMonth: 'Juillet' } } },
];
const printedFor = {
  'Léa Martin': ['Oser entrer en communication', 'Écrire son prénom en capitales', 'Compter jusqu’à dix', 'Peindre avec les doigts'],
  'Tom Bernard': ['Planter une graine', 'Dire une comptine'],
  'Adam Roux': [],
};
// Photographs of the printed skills: the notebooks shown before each pupil's give theirs up,
// never the one being written.
const picturesFor = { 'Léa Martin': 5, 'Tom Bernard': 1, 'Adam Roux': 0 };
const allTitles = Object.values(printedFor).flat().concat(['Reconnaître les lettres de son prénom', 'Écrire un mot en cursive']);
const settings = {
  schoolName: 'École maternelle Les Tilleuls', schoolPicture: '', showCover: true, showLegend: true, showEvaluation: true,
  printModel: 'array-by-date', startPeriod: 'Septembre', endPeriod: 'Juin', coverDecoration: 'frame',
  teacherName: 'M. Petit', directionName: 'Mme Durand', signatureTeacher: '', signatureDirection: '', signatureGrayFilter: false,
  coverItems: [
    { item: 'title', label: 'Titre', show: true }, { item: 'school', label: 'École', show: true },
    { item: 'school_picture', label: 'Photo', show: true }, { item: 'classroom', label: 'Classe', show: true },
    { item: 'student', label: 'Élève', show: true }, { item: 'year', label: 'Annéee', show: true },
  ],
  password: '', help: {},
};
const fileOf = (name, suffix = '') => `${name} - GS-MS des Coquelicots - Septembre-Juin${suffix}.pdf`;

let session;
let folder;

before(async () => {
  prepareChooserTest(artifacts);
  await home.start({ windowManager: false });
  // Typed into the chooser by xdotool, which types only ASCII reliably under Xvfb.
  folder = join(home.home, 'Cahiers de Fevrier');
  mkdirSync(folder, { recursive: true });
  session = new PrintSession(home, join(home.home, 'printed.pdf'), artifacts);
  await session.start();
  await session.seed({ classroom, tree, pupils, settings });
  await session.openClassroomPrint(classroom.id, pupils.length);
});

after(async () => {
  await session?.stop();
  await home.stop();
});

describe('a classroom exported as PDF files', () => {
  it('writes one A4 notebook per pupil, from its cover to its assessment page', async () => {
    const { notice } = await session.exportPdf(folder);
    assert.match(flat(notice), /3 cahiers exportés en PDF\./);
    assert.match(flat(notice), /Sans compétence sur la période : Adam Roux\./);
    assert.match(notice, /Afficher le dossier/);
    assert.deepEqual(readdirSync(folder).sort(), ['Adam Roux', 'Léa Martin', 'Tom Bernard'].map((n) => fileOf(n)).sort());

    for (const { pupil } of pupils) {
      const pdf = join(folder, fileOf(pupil.name));
      for (const size of pageSizes(pdf)) assert.deepEqual([Math.round(size.width), Math.round(size.height)], [595, 842]);
      const pages = pdfPages(pdf);
      assert.ok(pages.length >= 3, `${pupil.name}: ${pages.length} pages`);
      const cover = flat(pages[0].text);
      assert.match(cover, /^Carnet de suivi des apprentissages/);
      assert.ok(cover.includes(pupil.name) && cover.includes('GS/MS des Coquelicots'), cover);
      for (const { pupil: other } of pupils) if (other !== pupil) assert.ok(!flat(pages.map((p) => p.text).join(' ')).includes(other.name), `${pupil.name} holds ${other.name}`);
      const last = flat(pages.at(-1).text);
      assert.ok(last.startsWith('Bilan Observation : ' + pupil.evaluation.replace(/<[^>]+>/g, '')), last);
      const body = pdfText(pdf, 2, pages.length - 1);
      for (const title of printedFor[pupil.name]) assert.ok(body.includes(title), `${pupil.name} lacks ${title}`);
      for (const title of allTitles.filter((t) => !printedFor[pupil.name].includes(t))) assert.ok(!body.includes(title), `${pupil.name} prints ${title}`);
      assert.equal(pdfPictureCount(pdf), picturesFor[pupil.name], `${pupil.name}'s photographs`);
      // Embedded as the printer needs them: reduced from the 827 pixels of an import to the
      // table's picture cell, yet never under 300 dots per inch on paper.
      for (const picture of pdfPictures(pdf)) assert.ok(picture.width < 827 && picture.xPpi >= 300, `${pupil.name}: ${JSON.stringify(picture)}`);
    }
    renderPages(join(folder, fileOf('Léa Martin')), join(artifacts, 'lea-martin'), { last: 3 });
    renderPages(join(folder, fileOf('Tom Bernard')), join(artifacts, 'tom-bernard'), { last: 3 });
  });

  it('numbers the files of a later export into the same folder instead of replacing them', async () => {
    const first = Object.fromEntries(readdirSync(folder).map((name) => [name, statSync(join(folder, name)).mtimeMs]));
    const { notice } = await session.exportPdf(folder);
    assert.match(flat(notice), /3 cahiers exportés en PDF\./);
    const names = readdirSync(folder).sort();
    assert.deepEqual(names, ['Adam Roux', 'Léa Martin', 'Tom Bernard'].flatMap((n) => [fileOf(n), fileOf(n, ' (2)')]).sort());
    for (const [name, mtime] of Object.entries(first)) assert.equal(statSync(join(folder, name)).mtimeMs, mtime, `${name} was rewritten`);
    assert.match(flat(pdfPages(join(folder, fileOf('Tom Bernard', ' (2)')))[0].text), /Tom Bernard/);
  });

  it('writes nothing under a pupil\'s name when the page does not show that pupil\'s notebook', async () => {
    const checked = join(home.home, 'Cahiers verifies');
    mkdirSync(checked);
    const [lea, tom] = pupils.map(({ pupil }) => pupil);
    // The moment Tom's notebook is alone in the page, it is made to claim to be Léa's.
    await session.inPrint(`
      const observer = new MutationObserver(() => {
        const shown = document.querySelectorAll('[data-student]');
        if (shown.length !== 1 || shown[0].dataset.student !== args[0]) return;
        shown[0].dataset.student = args[1];
        observer.disconnect();
      });
      observer.observe(document.querySelector('.print-content'), { childList: true, subtree: true });
      return true;`, tom.id, lea.id);
    const { notice } = await session.exportPdf(checked);
    assert.match(flat(notice), /Le cahier de Tom Bernard n'a pas pu être écrit : la fenêtre d'impression ne montrait pas son cahier/);
    // In the side menu's order, Adam and Léa come before Tom; the export stops at him.
    assert.match(flat(notice), /L'export s'est arrêté : 2 cahiers écrits sur 3\./);
    assert.deepEqual(readdirSync(checked).sort(), [fileOf('Adam Roux'), fileOf('Léa Martin')]);
    // The page as it was before the trick, for the next export.
    await session.inPrint(`setTimeout(() => location.reload(), 0); return true;`);
    await waitFor('every notebook', () =>
      session.inPrint(`return document.querySelectorAll('.pupil-notebook').length === args[0];`, pupils.length).catch(() => false), 30000);
    await session.waitForNotebook();
  });

  it('keeps writing the notebooks it started with when the teacher prints another pupil meanwhile', async () => {
    const meanwhile = join(home.home, 'Cahiers pendant');
    mkdirSync(meanwhile);
    const tom = pupils[1].pupil;
    // The print data that the teacher's "Imprimer" on Tom's page sends, kept by the print window.
    await session.inPrint(`
      window.tomsPrintData = null;
      await window.pivoineHost.listen('print-data', (event) => {
        if (event.payload?.student?.id === args[0]) window.tomsPrintData = event.payload;
      });
      return true;`, tom.id);
    await session.openPupil(classroom.id, tom.id);
    await session.inMain(`
      [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.trim().endsWith('Imprimer')).click();
      return true;`);
    await waitFor("Tom's print data", () => session.inPrint(`return window.tomsPrintData !== null;`));
    await session.openClassroomPrint(classroom.id, pupils.length);
    // They come again once the export has begun its first file: a state of the page, not a
    // moment, so that a slow main window never makes them come after the export's end.
    await session.inPrint(`
      window.exportWhenDataCame = null;
      const observer = new MutationObserver(() => {
        const progress = document.querySelector('[data-test="export-progress"]');
        if (!progress || window.exportWhenDataCame !== null) return;
        observer.disconnect();
        window.exportWhenDataCame = progress.innerText;
        window.pivoineHost.__deliver('print-data', window.tomsPrintData);
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
      return true;`);
    const { notice } = await session.exportPdf(meanwhile);
    const stage = await session.inPrint(`return window.exportWhenDataCame;`);
    assert.match(stage, /\(1\/3\)/, `the print data came at ${stage}`);
    assert.match(flat(notice), /3 cahiers exportés en PDF\./);
    assert.deepEqual(readdirSync(meanwhile).sort(), pupils.map(({ pupil }) => fileOf(pupil.name)).sort());
    for (const { pupil } of pupils) {
      const pages = pdfPages(join(meanwhile, fileOf(pupil.name)));
      assert.ok(pages.length >= 3, `${pupil.name}: ${pages.length} pages`);
      assert.ok(flat(pages[0].text).includes(pupil.name), `${pupil.name}'s cover: ${flat(pages[0].text)}`);
      assert.ok(flat(pages.at(-1).text).includes(pupil.evaluation.replace(/<[^>]+>/g, '')), `${pupil.name}'s assessment`);
    }
    // Once the files are written, the page shows what the teacher asked for.
    await waitFor('the pupil asked for', () =>
      session.inPrint(`const shown = [...document.querySelectorAll('.pupil-notebook')]; return shown.length === 1 && shown[0].dataset.student === args[0];`, tom.id));
  });
});
