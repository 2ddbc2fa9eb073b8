// Moving the data folder from the settings dialog, in Chromium against the real program:
// a move with real files and the restart that follows, pointing the program at a folder
// that holds legacy data ("Utiliser"), a move onto a folder that holds a data set, and a move
// that fails.
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, beforeAll, afterAll, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, programSidePath, repositoryRoot, testSidePath, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import { followRelaunch, type RelaunchedProgram } from '../support/relaunch';
import { answerPicker, databasePath, executeSql, keepShownErrors, openMainWindow, readStore, shownErrors } from './shell-helpers';

let browser: Browser;
let context: BrowserContext;
let program: RunningProgram | undefined;
let successor: RelaunchedProgram | undefined;
const folders: string[] = [];

const classroomId = '3e9c5f4b-8a4d-4f9b-8a3e-5cadbf6a7b8c';
const studentId = '4fad6a5c-9b5e-4a0c-9b4f-6dbec07b8c9d';
const covers = ['classroom.jpg', 'pencils.jpg', 'papers.jpg'];

beforeAll(async () => {
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(15000);
});

afterEach(async () => {
  await successor?.stop();
  successor = undefined;
  await program?.stop();
  program = undefined;
});

afterAll(async () => {
  await browser?.close();
  for (const folder of folders) {
    rmSync(folder, { recursive: true, force: true });
  }
});

function newFolder(): string {
  const folder = mkdtempSync(path.join(tmpdir(), 'pivoine-target-'));
  folders.push(folder);
  return folder;
}

/** A running program whose data folder holds a classroom, a pupil and three pictures. */
async function startWithData(): Promise<Page> {
  program = await launchProgram({ args: ['--test-pickers'] });
  const { page } = await openMainWindow(context, program);
  await page.locator('.q-dialog .create-classroom-dialog').waitFor();
  const db = await databasePath(page);
  await executeSql(page, db, 'INSERT INTO classroom VALUES (?1, ?2, 2025, false)', [classroomId, 'Grande section A']);
  await executeSql(page, db, "INSERT INTO student VALUES (?1, ?2, 'Zoé', '<p>Très bien</p>')", [studentId, classroomId]);
  for (const cover of covers) copyFileSync(path.join(repositoryRoot, 'public', cover), path.join(program.appConfigDir, 'pictures', cover));
  await page.reload();
  await expect.poll(async () => (await readStore(page)).students.map((student) => student.name)).toEqual(['Zoé']);
  return page;
}

async function openAdvanced(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
  const dialog = page.locator('.q-dialog .settings-dialog');
  await dialog.waitFor();
  await dialog.locator('.q-tab').filter({ hasText: 'Avancée' }).click();
}

const confirmation = (page: Page) => page.locator('.q-dialog .confirm-dialog');

test('a move carries the database, the settings and the pictures over; the restart works from the new folder', async () => {
  const page = await startWithData();
  const source = program!.appConfigDir;
  const target = newFolder();
  // An import cut off once the database had taken it, its photo still staged (as an earlier
  // version left it): the staging folder does not move, so the photo goes in first.
  const staged = '9a1b2c3d-4e5f-4a6b-8c7d-0e1f2a3b4c5d.jpg';
  mkdirSync(path.join(source, '.notebook-import-cut001', 'pictures'), { recursive: true });
  copyFileSync(path.join(repositoryRoot, 'public', covers[0]), path.join(source, '.notebook-import-cut001', 'pictures', staged));
  await executeSql(page, await databasePath(page), 'INSERT INTO student_skill VALUES (?1, ?2, NULL, ?3, 2, ?4, 0)', [
    '5b0e7c6d-0c6f-4b1d-9c5a-8ecfd18c9daf',
    studentId,
    'Dire son prénom',
    JSON.stringify({ comment: '', obtainingMonth: 'Mars', valid: true, picture: `pictures/${staged}` }),
  ]);
  await openAdvanced(page);

  // Cancelling the picker, or picking the data folder itself, does nothing.
  for (const picked of [null, source, source.replace(/\/?$/, '/')]) {
    await answerPicker(program!, picked);
    await page.getByRole('button', { name: 'Déplacer les données' }).click();
    await page.waitForTimeout(300);
    expect(await confirmation(page).count()).toBe(0);
  }

  await answerPicker(program!, target);
  await page.getByRole('button', { name: 'Déplacer les données' }).click();
  await confirmation(page).waitFor();
  expect(await confirmation(page).locator('.confirm-content').textContent()).toBe(
    `Attention, toutes les données vont être déplacées vers le répertoire ${programSidePath(target)}. Voulez-vous déplacer l'ensemble des fichiers ?`,
  );
  await page.screenshot({ path: path.join(artifactsFolder('settings'), 'data-folder-move-confirmation-1366x768.png') });
  await confirmation(page).getByRole('button', { name: 'Déplacer' }).click();

  successor = await followRelaunch(program!);
  expect(JSON.parse(readFileSync(path.join(source, 'config.json'), 'utf8'))).toEqual({ dataPath: programSidePath(target) });
  for (const entry of ['data.sqlite', 'settings.json', 'pictures']) {
    expect(existsSync(path.join(source, entry)), entry).toBe(false);
    expect(existsSync(path.join(target, entry)), entry).toBe(true);
  }
  expect(readdirSync(path.join(target, 'pictures')).sort()).toEqual([...covers, staged].sort());
  expect(readdirSync(source).filter((name) => name.startsWith('.notebook-import-'))).toEqual([]);
  for (const cover of covers)
    expect(readFileSync(path.join(target, 'pictures', cover)).equals(readFileSync(path.join(repositoryRoot, 'public', cover)))).toBe(true);

  const { page: after } = await openMainWindow(context, successor);
  await expect.poll(async () => (await readStore(after)).students.map((student) => student.name)).toEqual(['Zoé']);
  const store = await readStore(after);
  expect(testSidePath(store.dataPath).replace(/\/$/, '')).toBe(target);
  expect(store.classrooms.map((classroom) => classroom.name)).toEqual(['Grande section A']);
  // A picture of the new folder reaches the page through the host.
  const loaded = await after.evaluate(async (file) => {
    const response = await fetch(window.pivoineHost!.convertFileSrc(file));
    return response.ok ? (await response.arrayBuffer()).byteLength : -1;
  }, programSidePath(path.join(target, 'pictures', 'pencils.jpg')));
  expect(loaded).toBe(readFileSync(path.join(repositoryRoot, 'public', 'pencils.jpg')).length);
});

test('"Utiliser" on a folder holding data.json restarts on its legacy data and leaves the old folder alone', async () => {
  const page = await startWithData();
  const source = program!.appConfigDir;
  const before = readdirSync(source).sort();
  const target = newFolder();
  const legacy = {
    settings: { schoolName: 'École du Moulin', password: '', help: {} },
    classrooms: {
      a: {
        name: 'Petite section Moulin',
        startYear: 2022,
        skills: { skills: [{ uuid: '5abe7b6d-ac6f-4b1d-8c5a-7ecfd18c9dae', title: 'Langage', color: '#FF0000', icon: 'fa-solid fa-comment', skills: [] }] },
        students: { s: { name: 'Léon', evaluation: '', skills: { skills: [] } } },
      },
    },
  };
  writeFileSync(path.join(target, 'data.json'), JSON.stringify(legacy));
  await openAdvanced(page);
  await answerPicker(program!, target);
  await page.getByRole('button', { name: 'Déplacer les données' }).click();
  await confirmation(page).waitFor();
  expect(await confirmation(page).locator('.confirm-content').textContent()).toBe(
    `Attention, des données sont déjà présentes dans le répertoire ${programSidePath(target)}. Voulez-vous déplacer les écraser ou les utiliser ?`,
  );
  expect((await confirmation(page).locator('.q-btn').allTextContents()).map((text) => text.trim())).toEqual([
    'Annuler',
    'Écraser',
    'Utiliser',
  ]);
  await confirmation(page).getByRole('button', { name: 'Utiliser' }).click();

  successor = await followRelaunch(program!);
  expect(JSON.parse(readFileSync(path.join(source, 'config.json'), 'utf8'))).toEqual({ dataPath: programSidePath(target) });
  const { page: after } = await openMainWindow(context, successor);
  await expect.poll(async () => (await readStore(after)).classrooms.map((classroom) => classroom.name)).toEqual(['Petite section Moulin']);
  await expect.poll(async () => (await readStore(after)).students.map((student) => student.name)).toEqual(['Léon']);
  expect((await readStore(after)).settings.schoolName).toBe('École du Moulin');
  // The former folder keeps everything it had (the log folder may have grown, nothing left).
  expect(readdirSync(source).sort()).toEqual(expect.arrayContaining(before));
  expect(readdirSync(path.join(source, 'pictures')).sort()).toEqual([...covers].sort());
});

test('a folder holding a current data set is offered to be used, and "Écraser" keeps its data aside', async () => {
  const page = await startWithData();
  const target = newFolder();
  const olderDatabase = readFileSync(path.join(program!.appConfigDir, 'data.sqlite'));
  writeFileSync(path.join(target, 'data.sqlite'), olderDatabase);
  mkdirSync(path.join(target, 'pictures'));
  writeFileSync(path.join(target, 'pictures', 'photo.jpg'), 'photo of the older copy');
  await openAdvanced(page);
  await answerPicker(program!, target);
  await page.getByRole('button', { name: 'Déplacer les données' }).click();
  await confirmation(page).waitFor();
  expect(await confirmation(page).locator('.confirm-content').textContent()).toBe(
    `Attention, des données sont déjà présentes dans le répertoire ${programSidePath(target)}. Voulez-vous déplacer les écraser ou les utiliser ?`,
  );
  await confirmation(page).getByRole('button', { name: 'Écraser' }).click();

  // Before the restart, the teacher reads where the folder's own data went.
  const restart = confirmation(page).getByRole('button', { name: 'Redémarrer Pivoine' });
  await restart.waitFor();
  const kept = readdirSync(target).filter((entry) => entry.startsWith('Pivoine-anciennes-donnees-'));
  expect(kept).toHaveLength(1);
  // The question's dialog may still be on its way out when the notice comes.
  const movedNotice = confirmation(page).locator('.confirm-content').filter({ hasText: 'Les données ont été déplacées' });
  expect(await movedNotice.textContent()).toBe(
    `Les données ont été déplacées. Celles qui se trouvaient déjà dans ${programSidePath(target)} ont été mises de côté dans le dossier ${programSidePath(path.join(target, kept[0]))}.`,
  );
  await page.screenshot({ path: path.join(artifactsFolder('settings'), 'data-folder-kept-aside-1366x768.png') });
  await restart.click();

  successor = await followRelaunch(program!);
  expect(JSON.parse(readFileSync(path.join(program!.appConfigDir, 'config.json'), 'utf8'))).toEqual({ dataPath: programSidePath(target) });
  expect(readdirSync(path.join(target, 'pictures')).sort()).toEqual([...covers].sort());
  expect(readFileSync(path.join(target, kept[0], 'data.sqlite')).equals(olderDatabase)).toBe(true);
  expect(readFileSync(path.join(target, kept[0], 'pictures', 'photo.jpg'), 'utf8')).toBe('photo of the older copy');
});

test('a move that fails shows why and the program goes on with the old folder', async () => {
  const page = await startWithData();
  const source = program!.appConfigDir;
  const target = newFolder();
  // The first entry to move is missing: the move fails after the database was released
  // (tests run as root, whom no folder's mode stops).
  rmSync(path.join(source, 'settings.json'));
  await page.evaluate(keepShownErrors);
  await openAdvanced(page);
  await answerPicker(program!, target);
  await page.getByRole('button', { name: 'Déplacer les données' }).click();
  await confirmation(page).getByRole('button', { name: 'Déplacer' }).click();

  await expect
    .poll(() => shownErrors(page))
    .toEqual([expect.stringContaining(`Le déplacement des données a échoué, elles restent dans ${programSidePath(source)}`)]);
  await page.locator('.data-folder-busy').waitFor({ state: 'detached' });
  expect(program!.exited()).toBe(false);
  for (const entry of ['data.sqlite', 'pictures']) expect(existsSync(path.join(source, entry)), entry).toBe(true);
  expect(readdirSync(target)).toEqual([]);
  expect(testSidePath(JSON.parse(readFileSync(path.join(source, 'config.json'), 'utf8')).dataPath)).toBe(source + '/');

  // The database still answers from the old folder, and settings are still saved there.
  const db = await databasePath(page);
  expect(testSidePath(db)).toBe(path.join(source, 'data.sqlite'));
  await executeSql(page, db, "UPDATE classroom SET name = 'Grande section B' WHERE id = ?1", [classroomId]);
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
  const dialog = page.locator('.q-dialog .settings-dialog');
  await dialog.locator('.q-tab').filter({ hasText: 'École' }).click();
  await dialog.locator('textarea').first().fill('École après échec');
  await dialog.getByRole('button', { name: 'Sauvegarder', exact: true }).click();
  await expect
    .poll(() => JSON.parse(readFileSync(path.join(source, 'settings.json'), 'utf8')).schoolName)
    .toBe('École après échec');
});
