// A pupil's end-of-cycle synthesis printed through the real print window: opened from the
// synthesis form, printed to PDF with --print-to-pdf, and read back with poppler: one A4
// sheet holding the title, its introduction, the school and pupil line, every item of the form
// in order and the ticked levels in their columns; long texts take a second sheet without
// cutting a row, each sheet with the row of level headings; the whole class exported as one
// PDF file per pupil, named after the pupil, a synthesis of a later form as one line saying
// so. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/synthesis-print.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, answerChooser, artifactsRoot, root, visibleWindows, waitFor, prepareChooserTest } from './desktop-session.mjs';
import { smallResults, smallTree } from './notebook-fixture.mjs';
import { PrintSession, flat, pageSizes, pdfPages, renderPages } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'synthesis-print');
const home = new TestHome('pivoine-synthesis-');
const form = JSON.parse(readFileSync(join(root, 'ui/shared/synthesis/fin-maternelle-2015.json'), 'utf8'));
const items = form.domains.flatMap((domain) => domain.items);
const classroom = { id: randomUUID(), name: 'GS Les Coquelicots', startYear: 2025 };
const pupil = { id: randomUUID(), name: 'Léa Martin', evaluation: '' };
const other = { id: randomUUID(), name: 'Tom Bernard', evaluation: '' };
const settings = {
  schoolName: 'École maternelle Les Tilleuls', schoolPicture: '', showCover: true, showLegend: true, showEvaluation: true,
  printModel: 'list-by-domain', startPeriod: 'Septembre', endPeriod: 'Juin', password: '', help: {},
};
// Items whose title holds on one line, ticked in each of the three columns.
const ticked = { 'utilisation-nombres': 'often', objets: 'not-yet', 'securite-hygiene': 'on-the-way', temps: 'on-the-way', cooperation: 'often' };
const oneLine = ['utilisation-nombres', 'objets', 'securite-hygiene'];
const headings = ['Léa ne réussit pas encore', 'Léa est en voie de réussite', 'Léa réussit souvent', 'Points forts et besoins à prendre en compte'];
const synthesis = (texts) => ({ model: form.id, levels: ticked, texts, date: '2026-06-19' });

let session;

async function store(record, student = pupil) {
  await session.inMain(`
    const dbPath = await window.pivoineHost.invoke('host:path|resolvePath', { path: 'data.sqlite', directory: 21 });
    return window.pivoineHost.invoke('plugin:sqlite-store|execute', {
      dbPath, query: 'INSERT OR REPLACE INTO student_synthesis (student, data) VALUES (?1, ?2)', params: [args[0], args[1]] });`,
    student.id, JSON.stringify(record));
}

before(async () => {
  prepareChooserTest(artifacts);
  await home.start({ windowManager: false });
  session = new PrintSession(home, join(home.home, 'synthesis.pdf'), artifacts);
  await session.start();
  await session.seed({ classroom, tree: smallTree(), pupils: [{ pupil, results: smallResults() }, { pupil: other, results: {} }], settings });
  await store(synthesis({ langage: 'Raconte volontiers ; aide pour le geste d’écriture.', 'explorer-monde': 'Curieuse du vivant.' }));
  // The form, then its "Imprimer".
  await session.inMain(`
    await document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/' + args[0] + '/' + args[1] + '/synthese');
    for (let i = 0; i < 200 && !document.querySelector('[data-test="synthesis-item"]'); i++) await new Promise((r) => setTimeout(r, 100));
    document.querySelector('[data-test="print-synthesis"]').click();
    return true;`, classroom.id, pupil.id);
  const handles = await waitFor('the print window', async () => {
    const all = await session.driver.get('/window/handles');
    return all.length === 2 && all;
  });
  session.printHandle = handles.find((h) => h !== session.mainHandle);
  await waitFor('the synthesis sheet', () => session.inPrint(`return !!document.querySelector('[data-test="synthesis-sheet"]');`).catch(() => false), 30000);
});

after(async () => {
  await session?.stop();
  await home.stop();
});

describe('a synthesis printed to A4', () => {
  it('fits one sheet with the school and pupil line, every item in order and the ticked levels in their columns', async () => {
    await session.print();
    renderPages(session.pdf, join(artifacts, 'synthesis'), { dpi: 100 });
    const pages = pdfPages(session.pdf);
    assert.equal(pages.length, 1, `${pages.length} pages`);
    assert.deepEqual(pageSizes(session.pdf).map((s) => [Math.round(s.width), Math.round(s.height)]), [[595, 842]]);
    const [sheet] = pages;
    const text = flat(sheet.text);
    assert.doesNotMatch(text, /Mise à jour|Exporter en PDF/, 'no control bar on paper');
    assert.ok(text.includes("Synthèse des acquis scolaires à la fin de l'école maternelle"), text);
    assert.ok(text.includes('Pour faciliter la continuité du parcours scolaire') && text.includes('tout au long du cycle.'), text);
    assert.ok(text.includes('École maternelle Les Tilleuls - Léa Martin'), text);
    for (const heading of headings) assert.ok(text.includes(heading), `no heading ${heading}`);
    // Every item, in the form's order.
    let from = 0;
    for (const item of items) {
      const at = text.indexOf(item.title, from);
      assert.ok(at >= 0, `"${item.title}" missing or out of order`);
      from = at + item.title.length;
    }
    assert.ok(text.includes('Raconte volontiers ; aide pour le geste d’écriture.') && text.includes('Curieuse du vivant.'));
    assert.ok(text.includes('Date : 19/06/2026') && text.includes('Signature des enseignants') && text.includes('Signature des parents'), text);

    // One mark per ticked item, each in the row of its item and under the heading of its level.
    const marks = sheet.words.filter((w) => w.text === 'X');
    assert.equal(marks.length, Object.keys(ticked).length);
    const headingWord = { 'not-yet': 'encore', 'on-the-way': 'voie', often: 'souvent' };
    const column = (level) => sheet.words.find((w) => w.text === headingWord[level] && w.yMin < sheet.height / 4);
    for (const id of oneLine) {
      const title = items.find((item) => item.id === id).title;
      const first = sheet.words.find((w, i) => title.startsWith(w.text) && title.split(' ').every((part, k) => sheet.words[i + k]?.text === part));
      const mark = marks.find((w) => Math.abs((w.yMin + w.yMax) / 2 - (first.yMin + first.yMax) / 2) < 4);
      assert.ok(mark, `no mark in the row of ${title}`);
      const heading = column(ticked[id]);
      const others = Object.keys(headingWord).filter((level) => level !== ticked[id]).map(column);
      const distance = (word) => Math.abs((word.xMin + word.xMax) / 2 - (mark.xMin + mark.xMax) / 2);
      assert.ok(others.every((other) => distance(heading) < distance(other)), `the mark of ${title} is not under ${ticked[id]}`);
    }
  });

  it('takes a second sheet, and no more, for texts at their longest, never cutting a row', async () => {
    // 800 characters, the most the form takes.
    const long = (word) => `${word} `.repeat(400).slice(0, 800);
    await store(synthesis(Object.fromEntries(form.domains.map((domain) => [domain.id, long(domain.id)]))));
    await session.press('Mise à jour');
    await waitFor('the long texts', () => session.inPrint(`return document.querySelector('.sheet-grid__text').textContent.length === 800;`), 20000);
    await session.print();
    renderPages(session.pdf, join(artifacts, 'synthesis-long'), { dpi: 60 });
    const pages = pdfPages(session.pdf);
    assert.equal(pages.length, 2);
    // Each item's title lies whole on one sheet, and each domain's text beside its items.
    for (const item of items) {
      const on = pages.filter((page) => flat(page.text).includes(item.title));
      assert.equal(on.length, 1, `"${item.title}" is cut or missing`);
    }
    for (const domain of form.domains) {
      const on = pages.filter((page) => page.words.some((w) => w.text.includes(domain.id)));
      assert.equal(on.length, 1, `the text of ${domain.id} is cut across sheets`);
    }
    // The level columns are headed on every sheet.
    for (const [at, page] of pages.entries()) {
      for (const heading of headings) assert.ok(flat(page.text).includes(heading), `sheet ${at + 1} lacks the heading ${heading}`);
    }
  });

  it('exports the class as one file per pupil, "{pupil} - synthèse.pdf", each its own sheet', async () => {
    // Typed into the chooser by xdotool, which types only ASCII reliably under Xvfb.
    const folder = join(home.home, 'Syntheses GS');
    mkdirSync(folder);
    await store(synthesis({ langage: 'Raconte volontiers.' }));
    // Tom's was written by a later version, on a form this one does not know.
    await store({ model: 'fin-maternelle-2031', levels: { oral: 'often' } }, other);
    const before = visibleWindows();
    await session.inMain(`
      await document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/' + args[0]);
      for (let i = 0; i < 200 && !document.querySelector('[data-test="class-syntheses-button"]'); i++) await new Promise((r) => setTimeout(r, 100));
      document.querySelector('[data-test="class-syntheses-button"]').click();
      for (let i = 0; i < 200 && !document.querySelector('[data-test="class-syntheses"] [data-student]'); i++) await new Promise((r) => setTimeout(r, 100));
      [...document.querySelectorAll('[data-test="class-syntheses"] button')].find((b) => b.textContent.includes('Exporter en PDF')).click();
      return true;`, classroom.id);
    // The print window starts the export by itself: it asks for the folder.
    const chooser = await waitFor('the folder chooser', () => visibleWindows().find((window) => !before.includes(window)), 30000);
    await answerChooser(chooser, folder);
    const notice = await waitFor('the closing notification', () =>
      session.inPrint(`
        const shown = [...document.querySelectorAll('.q-notification')];
        if (document.querySelector('[data-test="export-progress"]') || shown.length === 0) return false;
        return shown.map((n) => n.innerText).join('\\n');`), 60000);
    assert.match(flat(notice), /2 synthèses exportées en PDF\./);
    // Tom's synthesis is not empty: it is of a later form, and its file says so.
    assert.doesNotMatch(flat(notice), /sans aucun niveau coché/);
    assert.deepEqual(readdirSync(folder).sort(), ['Léa Martin - synthèse.pdf', 'Tom Bernard - synthèse.pdf']);
    const pages = pdfPages(join(folder, 'Léa Martin - synthèse.pdf'));
    assert.equal(pages.length, 1, `${pages.length} pages`);
    assert.ok(flat(pages[0].text).includes('École maternelle Les Tilleuls - Léa Martin'));
    assert.equal(pages[0].words.filter((w) => w.text === 'X').length, Object.keys(ticked).length);
    const later = pdfPages(join(folder, 'Tom Bernard - synthèse.pdf'));
    assert.equal(later.length, 1);
    assert.match(flat(later[0].text), /La synthèse de Tom Bernard a été écrite avec une version plus récente de Pivoine/);
    assert.doesNotMatch(flat(later[0].text), /Signature des enseignants/, 'no empty grid');
  });
});
