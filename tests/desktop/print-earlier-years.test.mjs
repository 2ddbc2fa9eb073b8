// A notebook of two school years printed through the real print window: Ada went from Petite
// section (2024) to Moyenne section (2025), Zoé arrived this year. With "Années précédentes"
// on, Ada's PDF holds her Petite section year, then this year, each under its heading and
// with its assessment page, in each layout; a class export writes that year into Ada's file
// and Zoé's file as it always was. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/print-earlier-years.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, artifactsRoot, prepareChooserTest, waitFor } from './desktop-session.mjs';
import { classroomBatch, earlierYearBatch, placePictures, pupilBatch, smallTree } from './notebook-fixture.mjs';
import { PrintSession, flat, pdfPages, pdfPictures, renderPages } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'print-earlier-years');
const home = new TestHome('pivoine-earlier-years-');
const petite = { id: randomUUID(), name: 'Petite section', startYear: 2024 };
const moyenne = { id: randomUUID(), name: 'Moyenne section', startYear: 2025 };
const petiteTree = smallTree();
const moyenneTree = smallTree();
const adaPs = { id: randomUUID(), name: 'Ada Leroy', evaluation: '<p>Une première année pleine de découvertes.</p>' };
const adaMs = { id: randomUUID(), name: 'Ada Leroy', evaluation: '<p>Ada prend la parole.</p>' };
const zoe = { id: randomUUID(), name: 'Zoé Marchand', evaluation: '<p>Zoé est arrivée en septembre.</p>' };
// Each year's results, distinct, so that a year's page shows whose they are; two photos a year.
const petiteResults = {
  'Dire une comptine': { valid: true, obtainingMonth: 'Mars', comment: 'La comptine des saisons.', picture: 'photo-0' },
  'Planter une graine': { valid: true, obtainingMonth: 'Mai', comment: 'Un haricot au jardin.', picture: 'photo-1' },
};
const moyenneResults = {
  'Compter jusqu’à dix': { valid: true, obtainingMonth: 'Octobre', comment: 'Sur la bande numérique.', picture: 'photo-2' },
  'Peindre avec les doigts': { valid: true, obtainingMonth: 'Décembre', comment: 'Grande fresque.', picture: 'photo-0' },
};
const petiteText = ['Dire une comptine', 'La comptine des saisons.', 'Planter une graine', 'Un haricot au jardin.'];
const moyenneText = ['Compter jusqu’à dix', 'Sur la bande numérique.', 'Peindre avec les doigts', 'Grande fresque.'];
const headings = ['Petite section — année scolaire 2024/2025', 'Moyenne section — année scolaire 2025/2026'];
const settings = {
  schoolName: 'École maternelle Les Tilleuls', schoolPicture: '', showCover: true, showLegend: true, showEvaluation: true,
  showEarlierYears: true, printModel: 'list-by-domain', startPeriod: 'Septembre', endPeriod: 'Juin', coverDecoration: 'frame',
  teacherName: 'M. Petit', directionName: 'Mme Durand', signatureTeacher: '', signatureDirection: '', signatureGrayFilter: false,
  coverItems: [
    { item: 'title', label: 'Titre', show: true }, { item: 'school', label: 'École', show: true },
    { item: 'school_picture', label: 'Photo', show: true }, { item: 'classroom', label: 'Classe', show: true },
    { item: 'student', label: 'Élève', show: true }, { item: 'year', label: 'Annéee', show: true },
  ],
  password: '', help: {},
};

let session;

/** The page indexes at which each of `texts` is first found, -1 for one not found. */
const pageOf = (pages, texts) => texts.map((text) => pages.findIndex((page) => flat(page.text).includes(text)));

/**
 * Checks a two-year notebook: the cover spanning both years, the Petite section year with
 * its results and its unsigned assessment page, then Moyenne section on a new sheet with its
 * results and its signed assessment page at the end.
 */
function assertTwoYears(pdf, label) {
  const pages = pdfPages(pdf);
  const all = flat(pages.map((page) => page.text).join(' '));
  // A year that ends near the foot of a sheet must not push its last box's edge onto a sheet
  // of its own before the forced break of the assessment page.
  for (const [index, page] of pages.entries()) assert.ok(page.words.length > 0, `${label}: sheet ${index + 1} is blank`);
  assert.ok(flat(pages[0].text).includes('2024/2025 à 2025/2026'), `${label}: cover ${flat(pages[0].text)}`);
  const [petiteAt, moyenneAt] = pageOf(pages, headings);
  assert.ok(petiteAt > 0 && moyenneAt > petiteAt, `${label}: headings on pages ${petiteAt} and ${moyenneAt}`);
  // This year opens a sheet of its own.
  assert.ok(flat(pages[moyenneAt].text).startsWith(headings[1]), `${label}: ${flat(pages[moyenneAt].text).slice(0, 80)}`);
  for (const text of petiteText) {
    const at = pageOf(pages, [text])[0];
    assert.ok(at >= petiteAt && at < moyenneAt, `${label}: "${text}" on page ${at}`);
  }
  for (const text of moyenneText) assert.ok(pageOf(pages, [text])[0] >= moyenneAt, `${label}: "${text}" not in this year`);
  const assessments = pages.flatMap((page, index) => (flat(page.text).startsWith('Bilan') ? [index] : []));
  assert.equal(assessments.length, 2, `${label}: assessment pages ${assessments}`);
  const [first, last] = assessments.map((index) => flat(pages[index].text));
  assert.ok(first.startsWith(`Bilan ${headings[0]} Observation : Une première année pleine de découvertes.`), first);
  assert.doesNotMatch(first, /Visa/);
  assert.equal(assessments[0], moyenneAt - 1, `${label}: the earlier year's assessment closes its year`);
  assert.ok(last.startsWith(`Bilan ${headings[1]} Observation : Ada prend la parole.`), last);
  assert.match(last, /Visa des parents/);
  assert.equal(assessments[1], pages.length - 1);
  return { pages, all };
}

before(async () => {
  prepareChooserTest(artifacts);
  await home.start({ windowManager: false });
  session = new PrintSession(home, join(home.home, 'notebook.pdf'), artifacts);
  await session.start();
  // Last year's photographs as a teacher's full-size files: the print copies must reduce them too.
  const earlier = [
    ...classroomBatch(petite, petiteTree),
    ...pupilBatch(petite, adaPs, petiteTree, placePictures(home.appConfigDir, petiteResults)),
    ...earlierYearBatch(adaMs, adaPs, petite),
  ];
  await session.seed({
    classroom: moyenne,
    tree: moyenneTree,
    pupils: [{ pupil: adaMs, results: moyenneResults }, { pupil: zoe, results: { 'Dire une comptine': { valid: true, obtainingMonth: 'Novembre', comment: 'Avec les gestes.' } } }],
    settings,
    more: earlier,
  });
  await session.openPupil(moyenne.id, adaMs.id);
  await session.openPrintWindow();
});

after(async () => {
  await session?.stop();
  await home.stop();
});

describe('a notebook of two school years printed to A4', () => {
  for (const layout of ['list-by-domain', 'array-by-domain', 'array-by-date', 'tiles-by-date']) {
    it(`prints both years in the ${layout} layout, each with its heading, results and assessment`, async () => {
      await session.changeSettings({ printModel: layout });
      await session.press('Mise à jour');
      await session.waitForNotebook(layout);
      await session.print();
      renderPages(session.pdf, join(artifacts, layout));
      assertTwoYears(session.pdf, layout);
      // Four photographs, last year's two among them, each a print copy: last year's files are
      // 1200 pixels wide, this year's imports 827; none prints whole.
      // The tiles' shadows are drawn as small pictures at screen resolution; they are not photographs.
      const pictures = pdfPictures(session.pdf).filter((picture) => picture.xPpi > 72);
      assert.equal(pictures.length, 4, JSON.stringify(pictures));
      for (const picture of pictures) assert.ok(picture.width < 1200, `${layout}: ${JSON.stringify(picture)}`);
    });
  }

  it('prints this year only when the switch is off', async () => {
    await session.changeSettings({ showEarlierYears: false, printModel: 'list-by-domain' });
    await session.press('Mise à jour');
    await session.waitForNotebook('list-by-domain');
    await session.print();
    const pages = pdfPages(session.pdf);
    const all = flat(pages.map((page) => page.text).join(' '));
    assert.ok(flat(pages[0].text).includes('2025/2026') && !all.includes('2024'), all.slice(0, 200));
    for (const text of moyenneText) assert.ok(all.includes(text), text);
    for (const text of [...petiteText, 'année scolaire', 'première année']) assert.ok(!all.includes(text), `prints ${text}`);
    assert.ok(flat(pages.at(-1).text).startsWith('Bilan Observation : Ada prend la parole.'), flat(pages.at(-1).text));
    await session.changeSettings({ showEarlierYears: true });
  });

  it('exports the class with the earlier year in the carried pupil\'s file only', async () => {
    const folder = join(home.home, 'Cahiers du cycle');
    mkdirSync(folder);
    await session.changeSettings({ printModel: 'array-by-date' });
    await session.openClassroomPrint(moyenne.id, 2);
    const { notice } = await session.exportPdf(folder);
    assert.match(flat(notice), /2 cahiers exportés en PDF\./);
    const fileOf = (name) => join(folder, `${name} - Moyenne section - Septembre-Juin.pdf`);
    assert.deepEqual(readdirSync(folder).sort(), [fileOf('Ada Leroy'), fileOf('Zoé Marchand')].map((f) => f.slice(folder.length + 1)).sort());
    assertTwoYears(fileOf('Ada Leroy'), 'export');
    renderPages(fileOf('Ada Leroy'), join(artifacts, 'export-ada'));
    const zoePages = pdfPages(fileOf('Zoé Marchand'));
    const zoeText = flat(zoePages.map((page) => page.text).join(' '));
    assert.ok(zoeText.includes('Avec les gestes.') && !zoeText.includes('année scolaire') && !zoeText.includes('Ada'), zoeText);
    assert.ok(flat(zoePages.at(-1).text).startsWith('Bilan Observation : Zoé est arrivée en septembre.'), flat(zoePages.at(-1).text));
  });

  it('prints the earlier year when the switch is turned on in the open print window and "Imprimer" pressed at once', async () => {
    await session.changeSettings({ showEarlierYears: false, printModel: 'list-by-domain' });
    await session.openPupil(moyenne.id, adaMs.id);
    await session.inPrint(`await window.pivoineHost.emit('get-print-data', { kind: 'student' }); return true;`);
    await waitFor('Ada\'s notebook of this year alone', () =>
      session.inPrint(`
        const shown = document.querySelectorAll('[data-student]');
        return shown.length === 1 && shown[0].dataset.student === args[0] && !shown[0].querySelector('[data-test="year-heading"]') &&
          !document.querySelector('[data-test="show-earlier-years"] input').checked;`, adaMs.id));
    // The years were not sent with this year's notebook: the switch asks for them and the print waits.
    await session.print(`document.querySelector('[data-test="show-earlier-years"] input').click();`);
    renderPages(session.pdf, join(artifacts, 'switch-turned-on'));
    assertTwoYears(session.pdf, 'switch turned on');
  });
});
