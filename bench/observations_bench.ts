// "Observations de la classe" for 28 pupils of "Grande section" (182 skills each) with 120
// recorded results per pupil, against the real host and SQL bridge, and the table in Chromium.
// Each figure is printed next to a reference measured in the same run; nothing here asserts a
// time.
//
// - read: getClassroomObservations of the classroom (its counts in one statement for the whole
//   classroom, with the pupils, the domains and the damaged results beside); reference: a bare
//   select of every row of the classroom's pupils, through the same bridge.
// - table: from the click on "Observations de la classe" to the first frame drawn with every
//   pupil's row; reference: from the click on "Gérer les compétences" to the first frame of the
//   skills editor, which also reads the classroom from the database and draws it.
// - sheet: the 28 pupils printed through the print window (Chromium's PDF), its sheet count.
//
// Run from ui/ (the program must be built; PIVOINE_BIN names another binary):
//   npx vitest run --config tests/support/bench.config.ts bench/observations_bench.ts
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { closeCard, firstFrame, timeBareClassroomRead } from './card_timing';
import { median, ms, timed } from './timing';
import type { Browser, Page } from 'playwright-core';
import { Database } from '../ui/shared/database';
import { builtInModels } from '../ui/shared/models';
import { getClassroomObservations } from '../ui/shared/observations';
import { currentSchoolStartYear } from '../ui/shared/observations-table';
import { schoolYearMonths } from '../ui/shared/skill-model';
import { stopHost } from '../ui/tests/support/data-layer';
import { artifactsFolder } from '../ui/tests/support/program';
import { openWindow, repositoryHost } from '../ui/tests/e2e/repository-window';
import type { NodeHost } from '../ui/tests/support/node-host';

const pupils = 28;
const resultsPerPupil = 120;
const readRounds = 30;
const tableRounds = 15;

let host: NodeHost;
let db: Database;
let browser: Browser | undefined;
let page: Page;
let classroomId = '';
let skillCount = 0;

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  classroomId = await db.createClassroom('Grande section', currentSchoolStartYear(), builtInModels.get('Grande section')!);
  const skillIds = (
    await db.getConnector().select<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=2', [classroomId])
  ).map((row) => row.id);
  skillCount = skillIds.length;
  const rows: string[][] = [];
  const names = Array.from({ length: pupils }, (_, p) => `Élève ${String(p + 1).padStart(2, '0')}`);
  const ids = await db.createStudents(classroomId, names);
  for (const [p, pupil] of ids.entries()) {
    // Each pupil's results begin at another skill, so that domains differ from pupil to pupil
    // and the table has marks to draw.
    for (let s = 0; s < resultsPerPupil; s++) {
      const skill = skillIds[(s + p * 5) % skillIds.length];
      const month = schoolYearMonths[(s + p) % 12];
      const data = JSON.stringify({ skillId: skill, comment: 'Observé en atelier', obtainingMonth: month, valid: s % 3 !== 0, picture: '' });
      rows.push([data, pupil, skill]);
    }
  }
  await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', rows);
  ({ browser, page } = await openWindow(host));
  await page.getByRole('button', { name: 'Observations de la classe' }).waitFor();
}, 300000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

describe('classroom observations', () => {
  it(`reads ${pupils} pupils × ${resultsPerPupil} results`, async () => {
    const [{ n }] = await db
      .getConnector()
      .select<{ n: number }>(
        `SELECT COUNT(*) AS n FROM student_skill WHERE depth = 2 AND JSON_EXTRACT(data, '$.obtainingMonth') <> ''
         AND student IN (SELECT id FROM student WHERE classroom = ?1)`,
        [classroomId],
      );
    const read: number[] = [];
    const bare: number[] = [];
    for (let i = 0; i < readRounds; i++) {
      read.push(await timed(() => getClassroomObservations(classroomId)));
      bare.push(await timeBareClassroomRead(db, classroomId));
    }
    console.log(
      `observations read, ${pupils} pupils × ${skillCount} skills, ${n} recorded results, median of ${readRounds}: ` +
        `getClassroomObservations ${ms(median(read))}, reference bare select of the classroom's rows ${ms(median(bare))}`,
    );
  }, 600000);

  it('draws the table', async () => {
    const table: number[] = [];
    const editor: number[] = [];
    for (let i = 0; i < tableRounds; i++) {
      table.push(await firstFrame(page, 'Observations de la classe', { kind: 'table', rows: pupils }));
      await closeCard(page, 'Observations de la classe', '[data-test="classroom-observations"]');
      editor.push(await firstFrame(page, 'Gérer les compétences', { kind: 'editor' }));
      await closeCard(page, 'Gérer les compétences', '[data-test="skills-editor"]');
    }
    console.log(
      `observations table, click to first frame with ${pupils} rows, median of ${tableRounds}: ${ms(median(table))} ` +
        `(first: ${ms(table[0])}, slowest: ${ms(Math.max(...table))}); reference skills editor ${ms(median(editor))}`,
    );
  }, 600000);

  it('prints the 28 pupils on one sheet', async () => {
    await page.getByRole('button', { name: 'Observations de la classe' }).click();
    const opened = page.context().waitForEvent('page', { predicate: (candidate) => candidate.url().includes('/src-print'), timeout: 20000 });
    await page.getByRole('button', { name: 'Imprimer le tableau' }).click();
    const print = await opened;
    await print.locator('[data-test="observations-sheet"] tbody tr').nth(pupils - 1).waitFor();
    await print.evaluate(() => document.fonts.ready);
    const pdf = path.join(artifactsFolder('observations'), `observations-sheet-${pupils}.pdf`);
    await print.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    execFileSync('pdftoppm', ['-png', '-r', '80', '-singlefile', pdf, pdf.replace(/\.pdf$/, '')]);
    console.log(`observations sheet, ${pupils} pupils: ${/Pages:\s+(\d+)/.exec(info)?.[1]} sheet(s), ${/Page size:\s+(.*)/.exec(info)?.[1]}`);
  }, 120000);
});
