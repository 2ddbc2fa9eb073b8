// Classroom statistics for 30 pupils of "Grande section" with a year of results (about
// 3,000 valid skills), against the real host and SQL bridge, and the chart in Chromium.
// Each figure is printed next to a reference measured in the same run; nothing here
// asserts a time.
//
// - query: getProgressByDomainByMonth of the classroom; reference: a bare select of every
//   row of the classroom's pupils (what the query reads), through the same bridge.
// - chart: from the click on "Statistiques de la classe" to the first frame drawn with
//   the bars (the bars then grow in for Chart.js's default animation); reference: from the
//   click on "Gérer les compétences" to the first frame of the skills editor, which also
//   reads the classroom from the database and draws it.
//
// Run from ui/ (the program must be built; PIVOINE_BIN names another binary):
//   npx vitest run --config tests/support/bench.config.ts
import { afterAll, beforeAll, describe, it } from 'vitest';
import { closeCard, firstFrame, timeBareClassroomRead } from './card_timing';
import { median, ms, timed } from './timing';
import type { Browser, Page } from 'playwright-core';
import { Database } from '../ui/shared/database';
import { builtInModels } from '../ui/shared/models';
import { schoolYearMonths } from '../ui/shared/skill-model';
import { getProgressByDomainByMonth } from '../ui/shared/statistics';
import { stopHost } from '../ui/tests/support/data-layer';
import { openWindow, repositoryHost } from '../ui/tests/e2e/repository-window';
import type { NodeHost } from '../ui/tests/support/node-host';

const pupils = 30;
const validPerPupil = 100;
const queryRounds = 30;
const chartRounds = 15;

let host: NodeHost;
let db: Database;
let browser: Browser | undefined;
let classroomId = '';

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  classroomId = await db.createClassroom('Grande section', 2024, builtInModels.get('Grande section')!);
  const skillIds = (
    await db.getConnector().select<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=2', [classroomId])
  ).map((row) => row.id);
  const rows: string[][] = [];
  for (let p = 0; p < pupils; p++) {
    const pupil = await db.createStudent(classroomId, `Élève ${String(p).padStart(2, '0')}`);
    for (let s = 0; s < validPerPupil; s++) {
      const skill = skillIds[(s + p * 3) % skillIds.length];
      const month = schoolYearMonths[(s + p) % 12];
      const data = JSON.stringify({ valid: true, obtainingMonth: month, comment: 'Réussi en atelier', skillId: skill, picture: '' });
      rows.push([data, pupil, skill]);
    }
  }
  await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', rows);
}, 300000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

describe('classroom statistics', () => {
  it(`queries ${pupils} pupils of "Grande section" with ${pupils * validPerPupil} valid skills`, async () => {
    const [{ n }] = await db
      .getConnector()
      .select<{ n: number }>(
        `SELECT COUNT(*) AS n FROM student_skill WHERE JSON_EXTRACT(data, '$.valid') = true
         AND student IN (SELECT id FROM student WHERE classroom = ?1)`,
        [classroomId],
      );
    const query: number[] = [];
    const bare: number[] = [];
    for (let i = 0; i < queryRounds; i++) {
      query.push(await timed(() => getProgressByDomainByMonth(classroomId)));
      bare.push(await timeBareClassroomRead(db, classroomId));
    }
    console.log(
      `statistics query, ${n} valid skills, median of ${queryRounds}: getProgressByDomainByMonth ${ms(median(query))}, ` +
        `reference bare select of the classroom's rows ${ms(median(bare))}`,
    );
  }, 600000);

  it('draws the classroom chart', async () => {
    let page: Page;
    ({ browser, page } = await openWindow(host));
    await page.getByRole('button', { name: 'Statistiques de la classe' }).waitFor();
    const chart: number[] = [];
    const editor: number[] = [];
    for (let i = 0; i < chartRounds; i++) {
      chart.push(await firstFrame(page, 'Statistiques de la classe', { kind: 'chart' }));
      await closeCard(page, 'Statistiques de la classe', '[data-test="classroom-stats"]');
      editor.push(await firstFrame(page, 'Gérer les compétences', { kind: 'editor' }));
      await closeCard(page, 'Gérer les compétences', '[data-test="skills-editor"]');
    }
    console.log(
      `classroom chart, click to first frame with the bars, median of ${chartRounds}: ${ms(median(chart))} ` +
        `(first, with Chart.js loaded: ${ms(chart[0])}); reference skills editor ${ms(median(editor))}`,
    );
  }, 600000);
});
