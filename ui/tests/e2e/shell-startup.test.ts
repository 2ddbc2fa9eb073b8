// Starts of the main window with a prepared profile: the password prompt that locks it, a
// password that is an empty text, the side menu of a classroom with pupils, and the events
// that cross windows (print data, settings sent back, errors).
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import {
  creationDialog,
  databasePath,
  executeSql,
  notificationTexts,
  openMainWindow,
  passwordDialog,
  readStore,
  settingsFile,
  waitForRoute,
} from './shell-helpers';

let browser: Browser;
let context: BrowserContext;
const roots: string[] = [];
const running: RunningProgram[] = [];

beforeAll(async () => {
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(10000);
});

afterAll(async () => {
  await browser?.close();
  for (const program of running) await program.stop({ keepProfile: true });
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

/** A profile whose data folder already holds a settings.json with the given members. */
async function startWithSettings(settings: Record<string, unknown>): Promise<RunningProgram> {
  const root = mkdtempSync(path.join(tmpdir(), 'pivoine-shell-'));
  roots.push(root);
  const configDir = path.join(root, 'config', 'fr.pivoine-app');
  mkdirSync(path.join(configDir, 'pictures'), { recursive: true });
  writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: programSidePath(configDir) }));
  writeFileSync(path.join(configDir, 'settings.json'), JSON.stringify({ schoolName: 'École des Tilleuls', help: {}, ...settings }));
  const program = await launchProgram({ root });
  running.push(program);
  return program;
}

const digest = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex').toUpperCase();

describe('a start with a password set', () => {
  let page: Page;
  let problems: string[];

  test('shows the prompt before any classroom is listed, and Escape or a click outside leave it', async () => {
    const program = await startWithSettings({ password: digest('Pivoine 2025') });
    ({ page, problems } = await openMainWindow(context, program));
    const dialog = passwordDialog(page);
    await dialog.waitFor();
    await expect.poll(() => dialog.textContent()).toContain('Connexion');
    // The input has the keyboard focus shortly after the prompt opens.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Mot de passe');
    await page.keyboard.press('Escape');
    await page.mouse.click(10, 750);
    await page.waitForTimeout(400);
    expect(await dialog.isVisible()).toBe(true);
    expect(await dialog.getByRole('button', { name: /close|Fermer/ }).count()).toBe(0);
    // Still loading behind the prompt: nothing listed, the spinner shown.
    expect((await readStore(page)).classrooms).toEqual([]);
    expect(await page.locator('.shell-loading .q-spinner').count()).toBeGreaterThan(0);
    await page.screenshot({ path: path.join(artifactsFolder('main-window'), 'password-prompt.png') });
  });

  test('a wrong password puts the input in error and keeps the window locked', async () => {
    const dialog = passwordDialog(page);
    const input = dialog.getByLabel('Mot de passe');
    await input.fill('pivoine 2025');
    await input.press('Enter');
    await dialog.locator('.q-field--error').waitFor();
    expect(await input.inputValue()).toBe('pivoine 2025');
    await dialog.getByRole('button', { name: 'Valider' }).click();
    await page.waitForTimeout(300);
    expect(await dialog.isVisible()).toBe(true);
    expect(await creationDialog(page).count()).toBe(0);
    await page.screenshot({ path: path.join(artifactsFolder('main-window'), 'password-wrong.png') });
  });

  test('the right password closes the prompt and the start goes on', async () => {
    const dialog = passwordDialog(page);
    await dialog.getByLabel('Mot de passe').fill('Pivoine 2025');
    await dialog.getByRole('button', { name: 'Valider' }).click();
    await dialog.waitFor({ state: 'detached' });
    // No classroom in this profile: the start ends on the creation dialog.
    await creationDialog(page).waitFor();
    expect(await page.locator('.shell-loading .q-spinner').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});

describe('a start with an empty password and a classroom with pupils', () => {
  let program: RunningProgram;
  let page: Page;
  let problems: string[];
  const classroom = '2f0c8b6e-1d4a-4c3b-9a5e-7b6d5c4e3f21';
  const other = '5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c10';
  const alice = 'a1a1a1a1-0000-4000-8000-000000000001';
  const bruno = 'b2b2b2b2-0000-4000-8000-000000000002';
  const domain = 'd0d0d0d0-0000-4000-8000-000000000000';
  const mainSkill = 'e0e0e0e0-0000-4000-8000-000000000000';
  const skillId = (n: number) => `c${n}c${n}c${n}c${n}-0000-4000-8000-00000000000${n}`;

  test('opens the first classroom with no prompt, and reads the settings file back once', async () => {
    program = await startWithSettings({ password: '', help: { createClassroom: false }, coverItems: [] });
    ({ page, problems } = await openMainWindow(context, program));
    await creationDialog(page).waitFor();
    expect(await passwordDialog(page).count()).toBe(0);
    // The record read at start was written back, with its members as they were.
    const written = settingsFile(program);
    expect(written.schoolName).toBe('École des Tilleuls');
    expect(written.help).toEqual({ createClassroom: false });

    // Fill the database behind the window's back, then start the page again.
    const db = await databasePath(page);
    await executeSql(page, db, 'INSERT INTO classroom VALUES (?1, ?2, ?3, false), (?4, ?5, ?3, false)', [classroom, 'CP Tilleuls', 2025, other, 'Zèbres']);
    await executeSql(page, db, 'INSERT INTO student VALUES (?1, ?2, ?3, ?4), (?5, ?2, ?6, ?4)', [alice, classroom, 'Alice', '', bruno, 'Bruno']);
    const skill = (n: number, valid: boolean) => [skillId(n), bruno, mainSkill, `Compétence ${n}`, 2, JSON.stringify({ valid })];
    await executeSql(page, db, 'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, -2)', [domain, bruno, null, 'Langage', 0, '{"color":"#4caf50","icon":"fas fa-comments"}']);
    await executeSql(page, db, 'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, -1)', [mainSkill, bruno, domain, 'Oral', 1, null]);
    await executeSql(page, db, 'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0)', skill(1, true));
    await executeSql(page, db, 'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)', skill(2, true));
    await executeSql(page, db, 'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, 2)', skill(3, false));
    await executeSql(page, db, 'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, 3)', skill(4, true));
    await page.reload();
    await waitForRoute(page, `/${classroom}`);
    // The classroom page sets the store's classroom once it has read that classroom.
    await expect.poll(async () => (await readStore(page)).currentClassroom).toBe(classroom);
  });

  test('the side menu lists the pupils by name, with a count chip only for validated skills', async () => {
    const entries = page.locator('.side-menu .q-item');
    await entries.nth(1).waitFor();
    expect(await entries.locator('.q-item__label').allTextContents()).toEqual(['Alice', 'Bruno']);
    expect(await entries.nth(0).locator('.q-chip').count()).toBe(0);
    await expect.poll(() => entries.nth(1).locator('.q-chip').textContent()).toBe('3');
  });

  test('choosing a pupil opens its page and highlights it; the highlight stays back on the classroom', async () => {
    const entries = page.locator('.side-menu .q-item');
    await entries.filter({ hasText: 'Bruno' }).click();
    await waitForRoute(page, `/${classroom}/${bruno}`);
    await page.locator('.side-menu .side-menu__current', { hasText: 'Bruno' }).waitFor();
    await page.locator('.classroom-tabs .q-tab', { hasText: 'CP Tilleuls' }).click();
    await waitForRoute(page, `/${classroom}`);
    expect(await page.locator('.side-menu .side-menu__current').textContent()).toContain('Bruno');
    await page.screenshot({ path: path.join(artifactsFolder('main-window'), 'side-menu.png') });
  });

  test('"get-print-data" is answered with the current pupil, its classroom, its tree, the settings and the data folder', async () => {
    await page.locator('.side-menu .q-item', { hasText: 'Bruno' }).click();
    await waitForRoute(page, `/${classroom}/${bruno}`);
    const answer = await page.evaluate(
      () =>
        new Promise<Record<string, unknown>>((resolve) => {
          void window.pivoineHost!.listen('print-data', (event) => resolve(event.payload as Record<string, unknown>)).then(() =>
            window.pivoineHost!.emit('get-print-data', null),
          );
        }),
    );
    expect(answer.student).toMatchObject({ id: bruno, name: 'Bruno', classroom });
    expect(answer.classroom).toMatchObject({ id: classroom, name: 'CP Tilleuls', startYear: 2025 });
    const skill = (n: number, valid: boolean) => ({ id: skillId(n), title: `Compétence ${n}`, depth: 2, valid });
    expect(answer.skills).toEqual([
      {
        id: domain,
        title: 'Langage',
        depth: 0,
        color: '#4caf50',
        icon: 'fas fa-comments',
        skills: [{ id: mainSkill, title: 'Oral', depth: 1, skills: [skill(1, true), skill(2, true), skill(3, false), skill(4, true)] }],
      },
    ]);
    expect(answer.settings).toMatchObject({ schoolName: 'École des Tilleuls', password: '' });
    expect(answer.dataPath).toBe((await readStore(page)).dataPath);
  });

  test('settings sent back by another window replace the record and reach settings.json', async () => {
    const record = { ...settingsFile(program), printModel: 'tiles-by-date', coverItems: [{ item: 'title', label: 'Titre', show: false }] };
    await page.evaluate((settings) => window.pivoineHost!.emit('save-settings', settings), record);
    await expect.poll(() => settingsFile(program).printModel).toBe('tiles-by-date');
    expect(settingsFile(program)).toEqual(record);
    expect((await readStore(page)).settings).toEqual(record);
    // A record that is not an object is refused, and the file keeps the last good one.
    await page.evaluate(() => window.pivoineHost!.emit('save-settings', 'oops'));
    await page.locator('.q-notification.bg-negative').first().waitFor();
    expect(settingsFile(program)).toEqual(record);
  });

  test('errors from other windows and unhandled failures are shown in "negative"', async () => {
    await page.evaluate(() => window.pivoineHost!.emit('notify-error', "Impossible d'imprimer"));
    await expect.poll(() => notificationTexts(page, 'negative')).toContain("Impossible d'imprimer");
    await page.evaluate(() => {
      void Promise.reject(new Error('lost on the way'));
    });
    await expect.poll(() => notificationTexts(page, 'negative')).toContain('Error: lost on the way');
  });

  test('a classroom address that exists nowhere clears the classroom and hides the side menu', async () => {
    await page.locator('.classroom-tabs .q-tab', { hasText: 'Zèbres' }).click();
    await waitForRoute(page, `/${other}`);
    expect(await page.locator('.side-menu').isVisible()).toBe(true);
    await page.evaluate(() => {
      // Relative: the route lives under the page's base.
      history.pushState({}, '', '00000000-0000-4000-8000-000000000000');
      dispatchEvent(new PopStateEvent('popstate', { state: {} }));
    });
    await expect.poll(async () => (await readStore(page)).currentClassroom).toBeNull();
    await page.locator('.side-menu').waitFor({ state: 'hidden' });
    await expect.poll(() => notificationTexts(page, 'negative')).toContain(
      "La classe avec l'identifiant 00000000-0000-4000-8000-000000000000 n'existe pas.",
    );
    expect(problems).toEqual([]);
  });
});

describe('a start whose damaged settings.json cannot be moved aside', () => {
  test('never writes over it, and tells the teacher the settings will not be saved', async () => {
    const root = mkdtempSync(path.join(tmpdir(), 'pivoine-shell-'));
    roots.push(root);
    const configDir = path.join(root, 'config', 'fr.pivoine-app');
    mkdirSync(path.join(configDir, 'pictures'), { recursive: true });
    writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: programSidePath(configDir) }));
    const damaged = '{"schoolName":"École des Tilleuls","teacherName":"Mme Roux",';
    writeFileSync(path.join(configDir, 'settings.json'), damaged);
    // The copy is named after the second it is made: a folder under every name of the next
    // minutes makes the rename fail, as a read-only folder would for a non-root user.
    const start = Date.now() - 5000;
    for (let t = start; t < start + 180000; t += 1000) {
      const stamp = new Date(t).toISOString().replace(/[-:]/g, '').replace('T', '-').replace(/\..*$/, '');
      mkdirSync(path.join(configDir, `settings.json.damaged-${stamp}`, 'occupied'), { recursive: true });
    }
    const program = await launchProgram({ root });
    running.push(program);
    const { page } = await openMainWindow(context, program);
    await creationDialog(page).waitFor();
    const refused = "Le fichier settings.json est endommagé et n'a pas pu être mis de côté : les réglages ne seront pas enregistrés.";
    await expect.poll(() => notificationTexts(page, 'negative')).toContain(refused);
    expect((await readStore(page)).settings).toMatchObject({ schoolName: 'École Maternelle' });

    // A change made in this run is refused too.
    await page.evaluate(() => window.pivoineHost!.emit('save-settings', { printModel: 'tiles-by-date' }));
    await expect.poll(async () => (await readStore(page)).settings.printModel).toBe('tiles-by-date');
    await page.waitForTimeout(500);
    expect(readFileSync(path.join(configDir, 'settings.json'), 'utf8')).toBe(damaged);
  });
});

describe('a start on the data of a newer Pivoine', () => {
  test('says that they are only read in a banner that stays while the window runs', async () => {
    const program = await startWithSettings({});
    const { page } = await openMainWindow(context, program);
    await creationDialog(page).waitFor();
    const db = await databasePath(page);
    await executeSql(page, db, "INSERT INTO classroom VALUES ('5b1e2f3a-4c5d-4e6f-8a7b-9c0d1e2f3a4b', 'Petite section', 2025, false)");
    await executeSql(page, db, "UPDATE settings SET value = '999' WHERE id = 'version'");
    expect(await page.locator('[data-test="read-only-banner"]').count()).toBe(0);
    await page.reload();
    const banner = page.locator('[data-test="read-only-banner"]');
    await banner.waitFor();
    expect(await banner.textContent()).toContain('Elles sont ouvertes en lecture seule');
    // Still there once the passing notification has gone, on another screen too.
    await expect.poll(() => notificationTexts(page, 'negative'), { timeout: 20000 }).toEqual([]);
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
    await page.locator('.q-dialog .settings-dialog').waitFor();
    expect(await banner.isVisible()).toBe(true);
    await page.screenshot({ path: path.join(artifactsFolder('main-window'), 'read-only-banner-1366x768.png') });
  });
});

describe('a start whose data folder cannot be used', () => {
  test('shows the configuration failure once and stays on the spinner', async () => {
    const root = mkdtempSync(path.join(tmpdir(), 'pivoine-shell-'));
    roots.push(root);
    const configDir = path.join(root, 'config', 'fr.pivoine-app');
    mkdirSync(configDir, { recursive: true });
    // A data folder under a plain file can never be created.
    writeFileSync(path.join(root, 'not-a-folder'), '');
    writeFileSync(path.join(configDir, 'config.json'), JSON.stringify({ dataPath: programSidePath(path.join(root, 'not-a-folder', 'data')) }));
    const program = await launchProgram({ root });
    running.push(program);
    const { page } = await openMainWindow(context, program);
    await expect.poll(() => notificationTexts(page, 'negative')).toEqual(["Impossible d'initialiser la configuration"]);
    await page.waitForTimeout(500);
    expect(await notificationTexts(page, 'negative')).toEqual(["Impossible d'initialiser la configuration"]);
    expect(await page.locator('.shell-loading .q-spinner').count()).toBe(1);
    expect(await creationDialog(page).count()).toBe(0);
  });
});
