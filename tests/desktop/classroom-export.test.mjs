// A whole classroom exported as PDF files through the real print window: one A4 file per
// pupil named after the pupil, the classroom and the period, each opening on its own cover
// and closing on its own assessment page, and a second export numbering its files rather
// than replacing the first. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/classroom-export.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, artifactsRoot, binary, hasProgram } from './desktop-session.mjs';
import { smallResults, smallTree } from './notebook-fixture.mjs';
import { PrintSession, pageSizes, pdfPages, pdfPictureCount, pdfPictures, pdfText, renderPages } from './print-session.mjs';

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
const flat = (text) => text.replace(/\s+/g, ' ');

let session;
let folder;

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run -a');
  assert.ok(existsSync(binary), `no program at ${binary} (set PIVOINE_BIN)`);
  assert.ok(hasProgram('xdotool'), 'xdotool answers the folder chooser (Debian package xdotool)');
  mkdirSync(artifacts, { recursive: true });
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
});
