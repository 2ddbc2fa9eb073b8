// A pupil's notebook file in browser mode, in Chromium against the real program: exported from
// the pupil page into the folder the picker gives, then imported from the classroom's "⋮" menu
// into another profile, where the pupil comes back with every result and photo.
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import { classroomBatch, placePictures, pupilBatch, smallResults, smallTree } from '../../../tests/desktop/notebook-fixture.mjs';
import { answerPicker, databasePath, openMainWindow, readStore } from './shell-helpers';

const tree = smallTree();
const source = { id: randomUUID(), name: 'MS Les Coquelicots', startYear: 2025 };
const target = { id: randomUUID(), name: 'GS Les Tournesols', startYear: 2026 };
const lea = { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Léa a fait de beaux progrès.</p>' };

let browser: Browser;
let context: BrowserContext;
const programs: RunningProgram[] = [];
let exported: string;

// A program on a fresh profile, its main window open on `classroom` (written as its screens
// would, with `batch` after it).
async function startWith(classroom: typeof source, batch: (program: RunningProgram) => unknown[]): Promise<{ program: RunningProgram; page: Page }> {
  const program = await launchProgram({ args: ['--test-pickers'] });
  programs.push(program);
  const { page } = await openMainWindow(context, program);
  page.setDefaultTimeout(15000);
  await page.locator('.q-dialog .create-classroom-dialog').waitFor();
  const dbPath = await databasePath(page);
  const queries = [...classroomBatch(classroom, tree), ...batch(program)];
  await page.evaluate(([db, list]) => window.pivoineHost!.invoke('plugin:sqlite-store|batch', { dbPath: db, queries: list }), [dbPath, queries] as const);
  await page.reload();
  await expect.poll(async () => (await readStore(page)).currentClassroom).toBe(classroom.id);
  return { program, page };
}

const select = <Row>(page: Page, dbPath: string, query: string, params: unknown[]): Promise<Row[]> =>
  page.evaluate(
    ([db, sql, values]) => window.pivoineHost!.invoke('plugin:sqlite-store|select', { dbPath: db, query: sql, params: values }),
    [dbPath, query, params] as const,
  ) as Promise<Row[]>;

const pictures = (program: RunningProgram) => readdirSync(path.join(program.appConfigDir, 'pictures')).sort();

beforeAll(async () => {
  ({ browser, context } = await launchChromium());
}, 60000);

afterAll(async () => {
  await browser?.close();
  for (const program of programs) await program.stop();
});

test('is exported from the pupil page into the chosen folder', async () => {
  const { program, page } = await startWith(source, (running) => pupilBatch(source, lea, tree, placePictures(running.appConfigDir, smallResults())));
  await page.evaluate(
    (route) => {
      type Holder = { __vue_app__: { config: { globalProperties: { $router: { push(path: string): Promise<unknown> } } } } };
      return (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$router.push(route);
    },
    `/${source.id}/${lea.id}`,
  );
  await expect.poll(async () => (await readStore(page)).currentStudent).toBe(lea.id);
  const folder = path.join(program.root, 'Carnets');
  mkdirSync(folder);
  await answerPicker(program, folder);
  await page.locator('[data-test="more-actions"]').click();
  await page.locator('[data-test="export-notebook"]').click();
  exported = path.join(folder, 'Léa Martin - carnet.pivoine');
  // The notice names the file as the teacher's system does.
  await page.locator('.q-notification', { hasText: `Carnet exporté : ${programSidePath(exported)}.` }).waitFor();
  expect(readdirSync(folder)).toEqual(['Léa Martin - carnet.pivoine']);
  expect(readFileSync(exported).subarray(0, 2).toString('latin1')).toBe('PK');
});

test('is imported into another profile with its results and photos', async () => {
  expect(existsSync(exported)).toBe(true);
  const { program, page } = await startWith(target, () => []);
  await answerPicker(program, exported);
  await page.locator('[data-test="classroom-menu"]').click();
  await page.locator('[data-test="import-notebook"]').click();
  const dialog = page.locator('[data-test="import-notebook-dialog"]');
  await dialog.locator('[data-test="notebook-years"]').waitFor();
  await expect.poll(() => dialog.innerText()).toMatch(/MS Les Coquelicots \(2025\/2026\)\s+11 compétences acquises, 5 photos/);
  await dialog.locator('[data-test="notebook-import"]').click();
  await page.locator('.q-notification', { hasText: 'Léa Martin a été ajouté à la classe GS Les Tournesols avec ses années précédentes.' }).waitFor();
  const [pupil] = (await readStore(page)).students;
  expect(pupil.name).toBe('Léa Martin');

  // Léa's earlier year holds her results, each photo a file of this profile's own, the same bytes.
  const dbPath = await databasePath(page);
  const earlier = await select<{ previous: string }>(page, dbPath, 'SELECT previous FROM student_history WHERE student = ?1', [pupil.id]);
  expect(earlier).toHaveLength(1);
  const rows = await select<{ title: string; data: string }>(page, dbPath, 'SELECT title, data FROM student_skill WHERE student = ?1 AND depth = 2', [
    earlier[0].previous,
  ]);
  const results = rows.map((row) => ({ title: row.title, ...(JSON.parse(row.data) as { valid: boolean; comment: string; picture: string }) }));
  expect(results.filter((result) => result.valid)).toHaveLength(11);
  expect(results.find((result) => result.title === 'Dire une comptine')?.comment).toBe('Comptine de l’été');
  const photographed = results.filter((result) => result.picture);
  expect(photographed).toHaveLength(5);
  const [exporter] = programs;
  const sourceBytes = pictures(exporter).map((name) => readFileSync(path.join(exporter.appConfigDir, 'pictures', name)).toString('hex')).sort();
  const importedBytes = photographed.map((result) => readFileSync(path.join(program.appConfigDir, result.picture)).toString('hex'));
  expect([...new Set(importedBytes)].sort()).toEqual(sourceBytes);
});
