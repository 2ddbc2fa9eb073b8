// The data's safety net in Chromium against the real program: a classroom deleted by mistake
// comes back through a snapshot's "Restaurer" (and that restore is undone the same way), a
// backup to a file restores after a deletion, a damaged backup is refused, and a deletion
// whose snapshot fails waits for the teacher's word.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, repositoryRoot, windowsTarget, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import { followRelaunch, type RelaunchedProgram } from '../support/relaunch';
import {
  answerPicker,
  databasePath,
  executeSql,
  keepShownErrors,
  notificationTexts,
  openMainWindow,
  readStore,
  shownErrors,
} from './shell-helpers';

let browser: Browser;
let context: BrowserContext;
let program: RunningProgram | undefined;
const successors: RelaunchedProgram[] = [];
const folders: string[] = [];

const classroomId = '5a0d7b6c-1c6f-4b1d-8c5a-7ecfd18c9dae';
const studentId = '6b1e8c7d-2d7a-4c2e-9d6b-8fdae29dae0f';
const otherId = '7c2f9d8e-3e8b-4d3f-8e7c-9aebf3aebf10';

beforeAll(async () => {
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(15000);
});

afterEach(async () => {
  for (const successor of successors.splice(0)) await successor.stop();
  await program?.stop();
  program = undefined;
});

afterAll(async () => {
  await browser?.close();
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

/**
 * A running program on the page of a classroom with one pupil, one acquired skill and a
 * picture; a second classroom stays when that one is deleted.
 */
async function startWithData(): Promise<Page> {
  program = await launchProgram({ args: ['--test-pickers'] });
  const { page } = await openMainWindow(context, program);
  await page.addInitScript(keepShownErrors);
  await page.locator('.q-dialog .create-classroom-dialog').waitFor();
  const db = await databasePath(page);
  await executeSql(page, db, 'INSERT INTO classroom VALUES (?1, ?2, 2026, false), (?3, ?4, 2026, false)', [
    classroomId,
    'Grande section A',
    otherId,
    'Moyenne section B',
  ]);
  // Every classroom has its skill tree: the classroom page shows it.
  await executeSql(page, db, "INSERT INTO classroom_skill VALUES ('d1', ?1, NULL, 'Langage', 0, ?3), ('d2', ?2, NULL, 'Langage', 0, ?3)", [
    classroomId,
    otherId,
    '{"color":"#FF0000","icon":"fa-solid fa-comment"}',
  ]);
  await executeSql(page, db, "INSERT INTO student VALUES (?1, ?2, 'Zoé', '')", [studentId, classroomId]);
  await executeSql(page, db, "INSERT INTO student_skill VALUES ('k1', ?1, NULL, 'Compter jusqu''à 10', 2, ?2, 0)", [
    studentId,
    '{"comment":"","obtainingMonth":"Octobre","picture":"pictures/work.jpg","valid":true}',
  ]);
  copyFileSync(path.join(repositoryRoot, 'public', 'pencils.jpg'), path.join(program.appConfigDir, 'pictures', 'work.jpg'));
  await page.goto(`${program.base}/${classroomId}`);
  await expect.poll(async () => (await readStore(page)).students.map((student) => student.name)).toEqual(['Zoé']);
  return page;
}

async function deleteClassroom(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Supprimer la classe' }).click();
  await page.locator('.q-dialog').filter({ hasText: 'Supprimer la classe ?' }).getByRole('button', { name: 'Confirmer' }).click();
  await expect.poll(() => classroomNames(page)).toEqual(['Moyenne section B']);
}

async function openAdvanced(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
  const dialog = page.locator('.q-dialog .settings-dialog');
  await dialog.waitFor();
  await dialog.locator('.q-tab').filter({ hasText: 'Avancée' }).click();
  await dialog.locator('[data-test="snapshot-list"]').waitFor();
}

const snapshotRows = (page: Page) => page.locator('[data-test="snapshot"]');
const rowTexts = async (page: Page) => (await snapshotRows(page).allTextContents()).map((text) => text.replace(/\s+/g, ' ').trim());
const confirmation = (page: Page) => page.locator('.q-dialog .confirm-dialog');

async function screens(page: Page, name: string): Promise<void> {
  for (const [width, height] of [
    [1366, 768],
    [1920, 1080],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(artifactsFolder('safety-net'), `${name}-${width}x${height}.png`) });
  }
}

async function classroomNames(page: Page): Promise<string[]> {
  await expect.poll(async () => (await readStore(page)).dataPath).not.toBe('');
  return (await readStore(page)).classrooms.map((classroom) => classroom.name).sort();
}

test('a classroom deleted by mistake comes back through "Restaurer", and that restore is undone the same way', async () => {
  const page = await startWithData();
  await deleteClassroom(page);

  await openAdvanced(page);
  await expect.poll(() => rowTexts(page)).toHaveLength(2);
  const [deletion, start] = await rowTexts(page);
  expect(deletion).toContain("Avant la suppression d'une classe · 2 classes, 1 élève, 1 compétence validée");
  expect(start).toContain('Au démarrage de Pivoine · 0 classe, 0 élève, 0 compétence validée');
  await screens(page, 'advanced-tab-snapshots');

  await snapshotRows(page).first().getByRole('button', { name: 'Restaurer' }).click();
  await confirmation(page).waitFor();
  const question = await confirmation(page).locator('.confirm-content').textContent();
  expect(question).toMatch(
    /^Les classes, les élèves, les résultats et les paramètres actuels \(1 classe, 0 élève, 0 compétence validée\) seront remplacés par la copie du .+ \(2 classes, 1 élève, 1 compétence validée\)\. Les données actuelles seront d’abord gardées dans une copie de sécurité/,
  );
  await screens(page, 'snapshot-restore-confirmation');
  await confirmation(page).getByRole('button', { name: 'Restaurer' }).click();

  const first = await followRelaunch(program!);
  successors.push(first);
  const { page: restored } = await openMainWindow(context, first);
  await expect.poll(() => classroomNames(restored)).toEqual(['Grande section A', 'Moyenne section B']);
  await expect.poll(async () => (await readStore(restored)).students.map((student) => student.name)).toEqual(['Zoé']);

  // The state before the restore heads the list: restoring it undoes the restore.
  await openAdvanced(restored);
  await expect.poll(async () => (await rowTexts(restored))[0]).toContain('Avant une restauration · 1 classe, 0 élève');
  await snapshotRows(restored).first().getByRole('button', { name: 'Restaurer' }).click();
  await confirmation(restored).getByRole('button', { name: 'Restaurer' }).click();
  const second = await followRelaunch(program!, first);
  successors.push(second);
  const { page: undone } = await openMainWindow(context, second);
  await expect.poll(() => classroomNames(undone)).toEqual(['Moyenne section B']);
});

// Only Linux has such names: a Windows file name cannot hold a backslash (Wine shows the file under
// a short name of its own).
test.skipIf(windowsTarget)('a backup leaves out a picture whose name could not be restored, and says so', async () => {
  const page = await startWithData();
  writeFileSync(path.join(program!.appConfigDir, 'pictures', 'dessin\\maison.jpg'), 'from another program');
  const usb = mkdtempSync(path.join(tmpdir(), 'pivoine-usb-'));
  folders.push(usb);
  await openAdvanced(page);
  await answerPicker(program!, usb);
  await page.getByRole('button', { name: 'Sauvegarder les données…' }).click();
  await expect
    .poll(() => notificationTexts(page, 'negative'))
    .toEqual([expect.stringContaining("mais 1 image(s) du dossier pictures n'y sont pas : leur nom contient une barre oblique inverse (\\)")]);
  await screens(page, 'backup-skipped-pictures');
  const archive = path.join(usb, readdirSync(usb)[0]);
  const listing = execFileSync('unzip', ['-l', archive], { encoding: 'utf8' });
  expect(listing).toContain('pictures/work.jpg');
  expect(listing).not.toContain('maison');
});

test('a backup file restores the data after a deletion; a damaged one is refused and changes nothing', async () => {
  const page = await startWithData();
  const usb = mkdtempSync(path.join(tmpdir(), 'pivoine-usb-'));
  folders.push(usb);

  await openAdvanced(page);
  await answerPicker(program!, usb);
  await page.getByRole('button', { name: 'Sauvegarder les données…' }).click();
  await expect.poll(() => notificationTexts(page, 'secondary')).toEqual([expect.stringContaining('La sauvegarde est enregistrée')]);
  const archives = readdirSync(usb);
  expect(archives).toEqual([expect.stringMatching(/^Pivoine-sauvegarde-\d{4}-\d{2}-\d{2}\.zip$/)]);
  const archive = path.join(usb, archives[0]);
  // The system's archive tool opens it and finds the picture.
  expect(execFileSync('unzip', ['-l', archive], { encoding: 'utf8' })).toContain('pictures/work.jpg');

  await page.keyboard.press('Escape');
  await page.locator('.q-dialog .settings-dialog').waitFor({ state: 'hidden' });
  await deleteClassroom(page);

  // A damaged copy is refused with a French message; the data stay as they are.
  const damaged = path.join(usb, 'abîmée.zip');
  copyFileSync(archive, damaged);
  truncateSync(damaged, Math.floor(statSync(damaged).size / 2));
  const db = path.join(program!.appConfigDir, 'data.sqlite');
  const before = readFileSync(db);
  await openAdvanced(page);
  await answerPicker(program!, damaged);
  await page.getByRole('button', { name: 'Restaurer une sauvegarde…' }).click();
  await confirmation(page).waitFor();
  expect(await confirmation(page).locator('.confirm-content').textContent()).toContain('« abîmée.zip »');
  await screens(page, 'backup-restore-confirmation');
  await confirmation(page).getByRole('button', { name: 'Restaurer' }).click();
  await expect
    .poll(() => shownErrors(page))
    .toEqual(["Cette sauvegarde est incomplète ou endommagée : elle n'a pas été restaurée et vos données n'ont pas changé."]);
  expect(readFileSync(db).equals(before)).toBe(true);
  expect(existsSync(path.join(program!.appConfigDir, '.restore-staging'))).toBe(false);

  await answerPicker(program!, archive);
  await page.getByRole('button', { name: 'Restaurer une sauvegarde…' }).click();
  await confirmation(page).getByRole('button', { name: 'Restaurer' }).click();
  const successor = await followRelaunch(program!);
  successors.push(successor);
  const { page: after } = await openMainWindow(context, successor);
  await expect.poll(() => classroomNames(after)).toEqual(['Grande section A', 'Moyenne section B']);
  expect(readFileSync(path.join(program!.appConfigDir, 'pictures', 'work.jpg')).equals(
    readFileSync(path.join(repositoryRoot, 'public', 'pencils.jpg')),
  )).toBe(true);
});

test('when the snapshot before a deletion fails, the teacher is told why and chooses', async () => {
  const page = await startWithData();
  // A file where the snapshots folder should be: no snapshot can be written.
  const snapshots = path.join(program!.appConfigDir, 'snapshots');
  rmSync(snapshots, { recursive: true, force: true });
  writeFileSync(snapshots, '');
  await page.locator('.side-menu [data-student]').filter({ hasText: 'Zoé' }).click();
  await expect.poll(() => new URL(page.url()).pathname.endsWith(`/${studentId}`)).toBe(true);
  const refusal = page.locator('.q-dialog .confirm-dialog').filter({ hasText: "n'a pas pu être faite" });

  for (const answer of ['Annuler', 'Supprimer quand même']) {
    await page.getByRole('button', { name: 'Supprimer', exact: true }).click();
    await page.locator('.q-dialog').filter({ hasText: "Supprimer l'utilisateur ?" }).getByRole('button', { name: 'Confirmer' }).click();
    await refusal.waitFor();
    expect(await refusal.locator('.confirm-content').textContent()).toMatch(
      /^La copie de sécurité des données n'a pas pu être faite \(.+\)\. Sans elle, cette action ne pourra pas être annulée\. Supprimer quand même \?$/,
    );
    if (answer === 'Annuler') await screens(page, 'snapshot-failed-question');
    await refusal.getByRole('button', { name: answer }).click();
    await refusal.waitFor({ state: 'hidden' });
  }
  // Only the second answer deleted the pupil.
  await expect.poll(async () => (await readStore(page)).students.map((student) => student.name)).toEqual([]);
  await expect.poll(() => new URL(page.url()).pathname.endsWith(`/${classroomId}`)).toBe(true);
});
