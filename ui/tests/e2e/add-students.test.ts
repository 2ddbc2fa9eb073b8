// The pupil-list dialog when one line cannot be created: the list is one transaction, so no
// pupil of it is made, the side menu stays as it was and the box keeps every line; "Créer"
// again, once the cause is gone, makes each pupil once.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import { creationDialog, databasePath, executeSql, notificationTexts, openMainWindow, waitForRoute } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let dbPath: string;
const classroom = '3c2b1a09-8f7e-4d6c-9b5a-4f3e2d1c0b9a';

beforeAll(async () => {
  program = await launchProgram();
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(10000);
  ({ page } = await openMainWindow(context, program));
  await creationDialog(page).waitFor();
  // A classroom with a small tree, written behind the window's back, then the page again.
  dbPath = await databasePath(page);
  await executeSql(page, dbPath, 'INSERT INTO classroom VALUES (?1, ?2, ?3, false)', [classroom, 'MS Coquelicots', 2025]);
  const node = (id: string, parent: string | null, title: string, depth: number, options: string | null) =>
    executeSql(page, dbPath, 'INSERT INTO classroom_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6)', [id, classroom, parent, title, depth, options]);
  await node('d1', null, 'Explorer le monde', 0, '{"color":"#C40000","icon":"fas fa-globe"}');
  await node('m1', 'd1', 'Le temps', 1, null);
  await node('s1', 'm1', 'Je connais les jours.', 2, null);
  await page.reload();
  await waitForRoute(page, `/${classroom}`);
}, 60000);

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

const sideMenuNames = (): Promise<string[]> => page.locator('.side-menu [data-student] .q-item__label').allTextContents();
const listDialog = () => page.locator('.q-dialog').filter({ hasText: 'Ajouter des élèves' });

async function pupilsWithTrees(): Promise<{ name: string; nodes: number }[]> {
  return (await page.evaluate(
    ([db, id]) =>
      window.pivoineHost!.invoke('plugin:sqlite-store|select', {
        dbPath: db,
        query: `SELECT student.name AS name, COUNT(student_skill.id) AS nodes FROM student
                LEFT JOIN student_skill ON student_skill.student = student.id
                WHERE student.classroom = ?1 GROUP BY student.id ORDER BY student.name`,
        params: [id],
      }),
    [dbPath, classroom] as const,
  )) as { name: string; nodes: number }[];
}

describe('a list of pupils of which one cannot be created', () => {
  test('creates none of them, keeps the whole list and creates it all on the next try', async () => {
    // The failure is made by the database itself, as a full disk would, on the fourth line.
    await executeSql(
      page,
      dbPath,
      "CREATE TEMP TRIGGER refuse_zoe BEFORE INSERT ON student WHEN new.name LIKE 'Zoé%' BEGIN SELECT RAISE(ABORT, 'disque plein'); END",
    );
    await page.getByRole('button', { name: "Ajouter une liste d'élève" }).click();
    const list = listDialog();
    const typed = 'Alice\nBruno\n\nChloé\nZoé Martin\nDavid';
    await list.getByLabel('Liste des élèves').fill(typed);
    await list.getByRole('button', { name: 'Créer' }).click();

    await expect.poll(() => notificationTexts(page, 'negative')).toContain('disque plein');
    expect(await list.getByRole('button', { name: 'Créer' }).isEnabled()).toBe(true);
    expect(await list.isVisible()).toBe(true);
    expect(await list.getByLabel('Liste des élèves').inputValue()).toBe(typed);
    expect(await notificationTexts(page, 'secondary')).not.toContain('5 élèves ont été créés');
    expect(await sideMenuNames()).toEqual([]);
    expect(await pupilsWithTrees()).toEqual([]);
    for (const [width, height] of [
      [1366, 768],
      [1920, 1080],
    ]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(artifactsFolder('main-window'), `add-students-failure-${width}.png`) });
    }
    await page.setViewportSize({ width: 1366, height: 768 });

    await executeSql(page, dbPath, 'DROP TRIGGER refuse_zoe');
    await list.getByRole('button', { name: 'Créer' }).click();
    await list.waitFor({ state: 'hidden' });
    await expect.poll(() => notificationTexts(page, 'secondary')).toContain('5 élèves ont été créés');
    const names = ['Alice', 'Bruno', 'Chloé', 'David', 'Zoé Martin'];
    await expect.poll(sideMenuNames).toEqual(names);
    // Each pupil once, each with the whole tree.
    expect(await pupilsWithTrees()).toEqual(names.map((name) => ({ name, nodes: 3 })));
  });
});
