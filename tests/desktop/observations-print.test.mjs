// "Observations de la classe" printed through the real print window of the desktop program:
// opened from the classroom page, printed to PDF with --print-to-pdf and read back with
// poppler: one A4 landscape sheet with the title, every pupil and the rule. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/observations-print.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, artifactsRoot, waitFor, prepareChooserTest } from './desktop-session.mjs';
import { smallResults, smallTree } from './notebook-fixture.mjs';
import { PrintSession, flat, pageSizes, pdfPages, renderPages } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'observations-print');
const home = new TestHome('pivoine-observations-');
const startYear = new Date().getMonth() >= 8 ? new Date().getFullYear() : new Date().getFullYear() - 1;
const classroom = { id: randomUUID(), name: 'GS Les Coquelicots', startYear };
const pupils = ['Léa Martin', 'Tom Bernard', 'Inès Petit'].map((name) => ({ id: randomUUID(), name, evaluation: '' }));
const settings = {
  schoolName: 'École maternelle Les Tilleuls', schoolPicture: '', showCover: true, showLegend: true, showEvaluation: true,
  printModel: 'list-by-domain', startPeriod: 'Septembre', endPeriod: 'Juin', password: '', help: {},
};

let session;

before(async () => {
  prepareChooserTest(artifacts);
  await home.start({ windowManager: false });
  session = new PrintSession(home, join(home.home, 'observations.pdf'), artifacts);
  await session.start();
  await session.seed({ classroom, tree: smallTree(), pupils: pupils.map((pupil, index) => ({ pupil, results: index < 2 ? smallResults() : {} })), settings });
  await session.inMain(`
    await document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/' + args[0]);
    for (let i = 0; i < 200 && !document.querySelector('[data-test="observations-button"]'); i++) await new Promise((r) => setTimeout(r, 100));
    document.querySelector('[data-test="observations-button"]').click();
    for (let i = 0; i < 200 && !document.querySelector('[data-test="print-observations"]:not([disabled])'); i++) await new Promise((r) => setTimeout(r, 100));
    document.querySelector('[data-test="print-observations"]').click();
    return true;`, classroom.id);
  const handles = await waitFor('the print window', async () => {
    const all = await session.driver.get('/window/handles');
    return all.length === 2 && all;
  });
  session.printHandle = handles.find((h) => h !== session.mainHandle);
  await waitFor('the observations sheet', () => session.inPrint(`return !!document.querySelector('[data-test="observations-sheet"]');`).catch(() => false), 30000);
});

after(async () => {
  await session?.stop();
  await home.stop();
});

describe('the observations printed to A4', () => {
  it('fit one landscape sheet with the title, every pupil and the rule, without the control bar', async () => {
    await session.print();
    renderPages(session.pdf, join(artifacts, 'observations'), { dpi: 80 });
    const pages = pdfPages(session.pdf);
    assert.equal(pages.length, 1, `${pages.length} pages`);
    assert.deepEqual(pageSizes(session.pdf).map((s) => [Math.round(s.width), Math.round(s.height)]), [[842, 595]]);
    const text = flat(pages[0].text);
    assert.doesNotMatch(text, /Mise à jour|Exporter en PDF/, 'no control bar on paper');
    assert.ok(text.includes('Observations de la classe — GS Les Coquelicots'), text);
    for (const pupil of pupils) assert.ok(text.includes(pupil.name), `no row for ${pupil.name}`);
    assert.ok(text.includes('« Peu observé »'), text);
  });
});
