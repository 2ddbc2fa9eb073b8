// A long notebook printed in each layout: a month or domain heading never ends a sheet with
// its first skill on the next one, a heading never splits across two sheets, no sheet comes
// out blank, and every sheet opens with a heading: a box going on over the next sheet repeats
// its own there, followed by "(suite)". Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/print-headings.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, artifactsRoot, binary } from './desktop-session.mjs';
import { fullYearResults, grandeSectionTree } from './notebook-fixture.mjs';
import { PrintSession, pdfPages, renderPages } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'print-headings');
const home = new TestHome('pivoine-headings-');
const tree = grandeSectionTree(90);
const classroom = { id: randomUUID(), name: 'Grande section des Capucines', startYear: 2025 };
const pupil = { id: randomUUID(), name: 'Inès Garnier', evaluation: '' };
// Photographs now and then make rows of uneven heights, so that sheets end in varied places.
const results = fullYearResults(tree, 24);
const settings = {
  schoolName: 'École maternelle Les Tilleuls', showCover: false, showLegend: false, showEvaluation: false,
  printModel: 'list-by-domain', startPeriod: 'Septembre', endPeriod: 'Juin', password: '', help: {},
};

let session;

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run -a');
  assert.ok(existsSync(binary), `no program at ${binary} (set PIVOINE_BIN)`);
  mkdirSync(artifacts, { recursive: true });
  await home.start({ windowManager: false });
  session = new PrintSession(home, join(home.home, 'notebook.pdf'), artifacts);
  await session.start();
  await session.seed({ classroom, tree, pupils: [{ pupil, results }], settings });
  await session.openPupil(classroom.id, pupil.id);
  await session.openPrintWindow();
});

after(async () => {
  await session?.stop();
  await home.stop();
});

describe('headings of a long notebook', () => {
  for (const layout of ['list-by-domain', 'array-by-domain', 'array-by-date', 'tiles-by-date']) {
    it(`keeps each heading of the ${layout} layout on the sheet of its first skill`, async () => {
      await session.changeSettings({ printModel: layout });
      await session.press('Mise à jour');
      await session.waitForNotebook(layout);
      await session.print();
      renderPages(session.pdf, join(artifacts, layout));
      copyFileSync(session.pdf, join(artifacts, `${layout}.pdf`));
      const pages = pdfPages(session.pdf);
      assert.ok(pages.length >= 8, `${pages.length} pages: too short a notebook to test its sheets' ends`);
      // Words are as tall as their font: the pupil's name heads the notebook at 2.6rem, month
      // and domain headings are 1.5rem to 2rem, and nothing else reaches 1.45rem.
      const nameHeight = pages[0].words.find((w) => w.text === 'Garnier');
      const rem = (nameHeight.yMax - nameHeight.yMin) / 2.6;
      const isHeading = (word) => (word.yMax - word.yMin) / rem >= 1.45 && word.text !== 'Inès' && word.text !== 'Garnier';
      let headings = 0;
      const continued = [];
      for (const [index, page] of pages.entries()) {
        assert.ok(page.words.length > 0, `sheet ${index + 1} of ${layout} is blank`);
        const lowest = (words) => Math.max(-1, ...words.map((w) => w.yMax));
        const heading = lowest(page.words.filter(isHeading));
        const rest = lowest(page.words.filter((w) => !isHeading(w)));
        headings += page.words.filter(isHeading).length;
        const lastLine = page.words.filter((w) => w.yMax > Math.max(heading, rest) - 3).map((w) => w.text).join(' ');
        assert.ok(heading < rest, `sheet ${index + 1} of ${layout} ends on the heading "${lastLine}"`);
        if (index === 0) continue;
        const top = Math.min(...page.words.map((w) => w.yMin));
        const firstLine = page.words.filter((w) => w.yMin < top + 3);
        const opening = firstLine.map((w) => w.text).join(' ');
        assert.ok(firstLine.every(isHeading), `sheet ${index + 1} of ${layout} opens without a heading: "${opening}"`);
        // The heading's words, over as many lines as it wraps to.
        const end = page.words.findIndex((w) => !isHeading(w));
        const openingHeading = page.words.slice(0, end < 0 ? undefined : end).map((w) => w.text).join(' ');
        if (openingHeading.endsWith(' (suite)')) continued.push({ index, heading: openingHeading });
      }
      assert.ok(continued.length > 0, `no box of ${layout} goes on over a sheet under its heading and "(suite)"`);
      // The first domain runs over the first sheet (the pupil's name heads it).
      if (layout.endsWith('-by-domain')) {
        assert.equal(continued[0].index, 1);
        assert.ok(continued[0].heading.endsWith(`${tree[0].title} (suite)`), `sheet 2 opens with "${continued[0].heading}"`);
      }
      assert.ok(headings >= 10, `${headings} heading words found`);
    });
  }
});
