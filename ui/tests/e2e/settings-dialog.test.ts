// The settings dialog in Chromium against the real program: the working copy and its save
// rules with the three password fields, the prompt that a stored password brings at the
// next start, and bringing archived classrooms back.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, repositoryRoot, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import {
  answerPicker,
  databasePath,
  executeSql,
  holdAnswers,
  openMainWindow,
  passwordDialog,
  readStore,
  settingsFile,
  waitForRoute,
} from './shell-helpers';

let browser: Browser;
let context: BrowserContext;
let program: RunningProgram;
let page: Page;
let problems: string[];

const shots = () => artifactsFolder('settings');
const digest = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex').toUpperCase();
const firstPassword = 'Pivoine été 2025';
const schoolName = 'École des Pins';

const active = '0b6f2c1e-5d1a-4c6e-9d0b-2f7a8e3c4d5e';
const archivedA = '1c7a3d2f-6e2b-4d7f-8e1c-3a8b9f4d5e6f';
const archivedB = '2d8b4e3a-7f3c-4e8a-9f2d-4b9cafe5f6a7';

beforeAll(async () => {
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(10000);
  program = await launchProgram({ args: ['--test-pickers'] });
  ({ page, problems } = await openMainWindow(context, program));
  await page.locator('.q-dialog .create-classroom-dialog').waitFor();
  const db = await databasePath(page);
  await executeSql(page, db, 'INSERT INTO classroom VALUES (?1, ?2, 2025, false), (?3, ?4, 2023, true), (?5, ?6, 2024, true)', [
    active,
    'Moyenne section B',
    archivedA,
    'Petite section 2023',
    archivedB,
    'Grande section 2024',
  ]);
  await page.reload();
  // The classroom page opens once the start-up has listed the active classroom.
  await waitForRoute(page, `/${active}`);
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

const cover = (name: string) => path.join(repositoryRoot, 'public', name);
const picturePath = /^pictures\/[0-9a-f-]{36}\.jpg$/;

const dialog = () => page.locator('.q-dialog .settings-dialog');
const field = (label: string): Locator =>
  dialog()
    .locator('.q-field')
    .filter({ has: page.locator('.q-field__label', { hasText: new RegExp(`^${label.replace(/[()]/g, '\\$&')}$`) }) })
    .first();
const entry = (label: string): Locator => field(label).locator('input, textarea');

async function openSettings(tab?: string): Promise<void> {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
  await dialog().waitFor();
  if (tab) await dialog().locator('.q-tab').filter({ hasText: tab }).click();
}

async function saveSettings(): Promise<void> {
  await dialog().getByRole('button', { name: 'Sauvegarder', exact: true }).click();
}

async function tabLabels(): Promise<string[]> {
  return (await dialog().locator('.q-tab .q-tab__label').allTextContents()).map((text) => text.trim());
}

describe('the picture choosers', () => {
  test('choosing the school picture saves every change of the working copy and closes the dialog', async () => {
    await openSettings('Signature');
    await entry("Nom de l'enseignant(e)").fill('Mme Durand');
    await entry('Nom de la direction').fill('M. Martin');
    await dialog().locator('.q-checkbox').filter({ hasText: 'Filtrer noir et blanc' }).click();
    await dialog().locator('.q-tab').filter({ hasText: 'École' }).click();
    await entry("Nom de l'école").fill(schoolName);
    await answerPicker(program, cover('classroom.jpg'));
    await dialog().locator('[data-test="school-picture"] [data-test="picture-add"]').click();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => settingsFile(program).schoolPicture).toMatch(picturePath);
    expect(settingsFile(program)).toMatchObject({
      schoolName,
      teacherName: 'Mme Durand',
      directionName: 'M. Martin',
      signatureGrayFilter: true,
      password: '',
    });
    expect(existsSync(path.join(program.appConfigDir, settingsFile(program).schoolPicture as string))).toBe(true);
  });

  test('signatures show in grey under the filter; adding or removing one saves at once', async () => {
    for (const [chooser, file] of [
      ['direction-signature', 'pencils.jpg'],
      ['teacher-signature', 'papers.jpg'],
    ]) {
      await openSettings('Signature');
      await answerPicker(program, cover(file));
      await dialog().locator(`[data-test="${chooser}"] [data-test="picture-add"]`).click();
      await dialog().waitFor({ state: 'hidden' });
    }
    await expect.poll(() => settingsFile(program).signatureTeacher).toMatch(picturePath);
    expect(settingsFile(program).signatureDirection).toMatch(picturePath);

    await openSettings('Signature');
    const picture = dialog().locator('[data-test="direction-signature"] img');
    expect(await picture.evaluate((node) => getComputedStyle(node).filter)).toBe('grayscale(1)');
    await dialog().locator('[data-test="teacher-signature"] .picture-card').hover();
    await dialog().locator('[data-test="teacher-signature"] [data-test="picture-remove"]').click();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => settingsFile(program).signatureTeacher).toBe('');
    expect(settingsFile(program).signatureDirection).toMatch(picturePath);
  });

  test('a picture whose import ends after the dialog has closed is removed: nothing refers to it', async () => {
    const folder = path.join(program.appConfigDir, 'pictures');
    const had = readdirSync(folder).sort();
    const settings = settingsFile(program);
    await openSettings('Signature');
    const copy = await holdAnswers(page, (call) => call.name === 'copy_picture');
    await answerPicker(program, cover('classroom.jpg'));
    await dialog().locator('[data-test="teacher-signature"] [data-test="picture-add"]').click();
    await expect.poll(copy.held).toBe(1);
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    // Written by the host meanwhile.
    await expect.poll(() => readdirSync(folder).length).toBe(had.length + 1);
    await copy.release();
    await expect.poll(() => readdirSync(folder).sort()).toEqual(had);
    expect(settingsFile(program)).toEqual(settings);
  });
});

describe('the tabs', () => {
  test('show "Archives" while a classroom is archived; each tab as the teacher sees it', async () => {
    // The tab chosen last comes back at the next opening.
    await openSettings();
    await expect.poll(() => dialog().locator('.q-tab--active').textContent()).toContain('Signature');
    await dialog().locator('.q-tab').filter({ hasText: 'École' }).click();
    expect(await tabLabels()).toEqual(['École', 'Signature', 'Archives', 'Avancée', 'Sécurité']);
    expect(await entry("Nom de l'école").inputValue()).toBe(schoolName);
    for (const [tab, name] of [
      ['École', 'school'],
      ['Signature', 'signature'],
      ['Archives', 'archives'],
      ['Avancée', 'advanced'],
      ['Sécurité', 'security'],
    ]) {
      await dialog().locator('.q-tab').filter({ hasText: tab }).click();
      await dialog().locator(`[data-test="tab-${name}"]`).waitFor();
      if (name === 'archives')
        expect(await dialog().locator('[data-test="tab-archives"] .q-item__label').allTextContents()).toEqual([
          'Petite section 2023',
          'Année 2023/2024',
          'Grande section 2024',
          'Année 2024/2025',
        ]);
      for (const [width, height] of [
        [1366, 768],
        [1920, 1080],
      ]) {
        await page.setViewportSize({ width, height });
        await page.waitForTimeout(400);
        await page.screenshot({ path: path.join(shots(), `settings-${name}-${width}x${height}.png`) });
      }
    }
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'hidden' });
  });

  test('"Annuler", Escape and a click outside drop every change; the next opening starts afresh', async () => {
    for (const close of ['Annuler', 'Escape', 'outside']) {
      await openSettings('École');
      await entry("Nom de l'école").fill('');
      expect(await field("Nom de l'école").textContent()).toContain('Le nom ne peut pas être vide');
      await entry("Nom de l'école").fill(`Nom perdu (${close})`);
      if (close === 'Annuler') await dialog().getByRole('button', { name: 'Annuler' }).click();
      else if (close === 'Escape') await page.keyboard.press('Escape');
      else await page.mouse.click(3, 400);
      await dialog().waitFor({ state: 'hidden' });
      expect((await readStore(page)).settings.schoolName).toBe(schoolName);
    }
    await openSettings();
    expect(await entry("Nom de l'école").inputValue()).toBe(schoolName);
    await page.keyboard.press('Escape');
    expect(settingsFile(program).schoolName).toBe(schoolName);
  });
});

describe('the password', () => {
  test('a "Validation" that differs neither saves nor closes', async () => {
    await openSettings('Sécurité');
    expect(await dialog().locator('[data-test="tab-security"]').textContent()).toContain('Définir un mot de passe');
    expect(await field('Ancien mot de passe').count()).toBe(0);
    await entry('Mot de passe').fill(firstPassword);
    await entry('Validation').fill('Pivoine ete 2025');
    await expect.poll(() => field('Validation').evaluate((node) => node.classList.contains('q-field--error'))).toBe(true);
    await saveSettings();
    await page.waitForTimeout(300);
    expect(await dialog().isVisible()).toBe(true);
    expect(settingsFile(program).password).toBe('');
  });

  test('the same text twice stores its SHA-256; the next start asks for exactly that text', async () => {
    await entry('Validation').fill(firstPassword);
    await saveSettings();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => settingsFile(program).password).toBe(digest(firstPassword));

    await program.stop({ keepProfile: true });
    program = await launchProgram({ root: program.root, args: ['--test-pickers'] });
    ({ page, problems } = await openMainWindow(context, program));
    const prompt = passwordDialog(page);
    await prompt.waitFor();
    const input = prompt.locator('input');
    for (const wrong of ['pivoine été 2025', 'Pivoine été 2025 ', '']) {
      await input.fill(wrong);
      await input.press('Enter');
      await expect.poll(() => prompt.locator('.q-field').evaluate((node) => node.classList.contains('q-field--error'))).toBe(true);
      expect(await prompt.isVisible()).toBe(true);
    }
    await input.fill(firstPassword);
    await input.press('Enter');
    await prompt.waitFor({ state: 'hidden' });
    await expect.poll(async () => (await readStore(page)).classrooms.length).toBe(1);
  });

  test('a wrong old password saves nothing and keeps the dialog open', async () => {
    await openSettings('Sécurité');
    expect(await dialog().locator('[data-test="tab-security"]').textContent()).toContain('Changer de mot de passe');
    await dialog().locator('.q-tab').filter({ hasText: 'École' }).click();
    await entry("Nom de l'école").fill('École des Lilas');
    await dialog().locator('.q-tab').filter({ hasText: 'Sécurité' }).click();
    await entry('Ancien mot de passe').fill('pas le bon');
    await entry('Mot de passe').fill('Nouveau secret');
    await entry('Validation').fill('Nouveau secret');
    await saveSettings();
    await expect
      .poll(() => field('Ancien mot de passe').evaluate((node) => node.classList.contains('q-field--error')))
      .toBe(true);
    expect(await dialog().isVisible()).toBe(true);
    expect(settingsFile(program)).toMatchObject({ password: digest(firstPassword), schoolName });
  });

  test('with both new fields empty the password stays, whatever the old field holds', async () => {
    await entry('Mot de passe').fill('');
    await entry('Validation').fill('');
    await entry('Ancien mot de passe').fill('toujours faux');
    await saveSettings();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => settingsFile(program).schoolName).toBe('École des Lilas');
    expect(settingsFile(program).password).toBe(digest(firstPassword));
  });

  test('the right old password replaces it', async () => {
    await openSettings('Sécurité');
    await entry('Ancien mot de passe').fill(firstPassword);
    await entry('Mot de passe').fill('Nouveau secret');
    await entry('Validation').fill('Nouveau secret');
    await saveSettings();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => settingsFile(program).password).toBe(digest('Nouveau secret'));
    // The fields do not keep a password that is now stored: the next save goes through.
    await openSettings('Sécurité');
    expect(await entry('Mot de passe').inputValue()).toBe('');
    await saveSettings();
    await dialog().waitFor({ state: 'hidden' });
  });
});

describe('the archives', () => {
  test('bringing back the last archived classroom gives it a tab and removes "Archives"', async () => {
    await openSettings('Archives');
    const rows = dialog().locator('[data-test="tab-archives"] .q-item');
    await expect.poll(() => rows.count()).toBe(2);
    await rows.filter({ hasText: 'Petite section 2023' }).getByRole('button', { name: 'Désarchiver' }).click();
    await expect.poll(() => rows.count()).toBe(1);
    await expect.poll(() => page.locator('.classroom-tabs .q-tab').allTextContents()).toHaveLength(2);
    await rows.getByRole('button', { name: 'Désarchiver' }).click();
    await expect.poll(() => tabLabels()).toEqual(['École', 'Signature', 'Avancée', 'Sécurité']);
    await expect
      .poll(async () => (await page.locator('.classroom-tabs .q-tab .q-tab__label').allTextContents()).sort())
      .toEqual(['Grande section 2024', 'Moyenne section B', 'Petite section 2023']);
    const store = await readStore(page);
    expect(store.classrooms.every((classroom) => !classroom.archived)).toBe(true);
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});

describe('the print choices', () => {
  test('made in the print window while the dialog is open stay when it saves', async () => {
    await openSettings('École');
    await entry("Nom de l'école").fill('École des Pins maritimes');
    // The print window sends its whole record after each change of its control bar, the
    // dialog's fields as they stood before the opening included.
    const printed = { ...(await readStore(page)).settings, printModel: 'tiles-by-date', startPeriod: 'Mars', endPeriod: 'Mai', showCover: false };
    await page.evaluate((record) => window.pivoineHost?.emit('save-settings', record), printed);
    await expect.poll(() => settingsFile(program).printModel).toBe('tiles-by-date');
    await saveSettings();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => settingsFile(program).schoolName).toBe('École des Pins maritimes');
    expect(settingsFile(program)).toMatchObject({ printModel: 'tiles-by-date', startPeriod: 'Mars', endPeriod: 'Mai', showCover: false });
    expect(problems).toEqual([]);
  });
});
