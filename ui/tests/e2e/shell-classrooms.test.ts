// The main window from its first start: the creation dialog that cannot be dismissed while
// no classroom exists, its three steps, the classroom tabs from two classrooms, the step
// after a removal, and a help banner dismissed for good across a restart.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import {
  creationDialog,
  type MainPage,
  openMainWindow,
  pathOf,
  readStore,
  settingsFile,
  uuidPath,
  waitForRoute,
} from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;
let main: MainPage;
let profileRoot = '';

const shots = () => artifactsFolder('main-window');

beforeAll(async () => {
  program = await launchProgram();
  profileRoot = program.root;
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(10000);
});

afterAll(async () => {
  await browser?.close();
  await program?.stop({ keepProfile: true });
  if (profileRoot) (await import('node:fs')).rmSync(profileRoot, { recursive: true, force: true });
});

function dialogButton(page: Page, label: string) {
  return creationDialog(page).getByRole('button', { name: label, exact: true });
}

async function stepShown(page: Page, title: string): Promise<void> {
  await creationDialog(page).locator('.q-stepper__tab--active', { hasText: title }).waitFor();
}

describe('main window shell', () => {
  let first = '';
  let second = '';

  test('a first start shows the empty home page under a creation dialog that Escape and outside clicks leave open', async () => {
    main = await openMainWindow(context, program);
    const { page } = main;
    const dialog = creationDialog(page);
    await dialog.waitFor();
    await expect.poll(() => dialog.locator('.q-stepper__tab--active').textContent()).toContain('Nom de la classe');
    expect(pathOf(page)).toBe('/');
    await page.waitForTimeout(400); // let the stepper and tab animations settle
    await page.screenshot({ path: path.join(shots(), 'create-step-1.png') });

    await page.keyboard.press('Escape');
    await page.mouse.click(10, 750);
    await page.waitForTimeout(500);
    expect(await dialog.isVisible()).toBe(true);
    // The spinner is gone: the start-up passed the loading state.
    expect(await page.locator('.shell-loading').count()).toBe(0);
    const store = await readStore(page);
    expect(store.classrooms).toEqual([]);
    expect(store.dataPath).not.toBe('');
  });

  test('the name step: an empty name shows its error and Enter waits for a name; Enter inserts no line break', async () => {
    const { page } = main;
    const input = creationDialog(page).getByRole('textbox', { name: 'Nom de la classe' });
    expect(await input.inputValue()).toBe('Ma classe');
    await input.fill('');
    await expect.poll(() => creationDialog(page).getByText('Le nom ne peut pas être vide').isVisible()).toBe(true);
    await input.press('Enter');
    await page.waitForTimeout(400);
    await stepShown(page, 'Nom de la classe');
    await input.fill('Grande section A');
    // Read as the key comes up: the name step's field leaves the page once the next step has
    // slid in, which under load may come before a read afterwards.
    await input.evaluate((field: HTMLInputElement | HTMLTextAreaElement) => {
      field.addEventListener('keyup', () => ((window as unknown as { nameAfterEnter: string }).nameAfterEnter = field.value), { once: true });
    });
    await input.press('Enter');
    await stepShown(page, 'Année scolaire');
    expect(await page.evaluate(() => (window as unknown as { nameAfterEnter?: string }).nameAfterEnter)).toBe('Grande section A');
  });

  test('the school-year step offers four years around the current one, the current one selected', async () => {
    const { page } = main;
    const year = new Date().getFullYear();
    const select = creationDialog(page).getByRole('combobox', { name: 'Année scolaire' });
    await expect.poll(() => creationDialog(page).locator('.q-select').textContent()).toContain(`Année ${year}/${year + 1}`);
    await page.waitForTimeout(400); // let the stepper and tab animations settle
    await page.screenshot({ path: path.join(shots(), 'create-step-2.png') });
    await select.click();
    const options = page.locator('.q-menu .q-item');
    await options.first().waitFor();
    expect(await options.allTextContents()).toEqual(
      [-1, 0, 1, 2].map((offset) => `Année ${year + offset}/${year + offset + 1}`),
    );
    await options.nth(2).click();
    await expect.poll(() => creationDialog(page).locator('.q-select').textContent()).toContain(`Année ${year + 1}/${year + 2}`);
    await dialogButton(page, 'Retour').click();
    await stepShown(page, 'Nom de la classe');
    await dialogButton(page, 'Suivant').click();
    await stepShown(page, 'Année scolaire');
    await dialogButton(page, 'Suivant').click();
    await stepShown(page, 'Modèle des compétences');
  });

  test('the model step shows the chosen model expanded, with no checkbox while no classroom exists', async () => {
    const { page } = main;
    const dialog = creationDialog(page);
    expect(await dialog.getByText("Utiliser l'arbre des compétences d'une classe existante.").count()).toBe(0);
    await expect.poll(() => dialog.locator('.q-tree').textContent()).toContain('Petite section');
    await dialog.getByRole('combobox', { name: 'Modèle des compétences' }).click();
    await page.locator('.q-menu .q-item', { hasText: /^Grande section$/ }).click();
    // The root opens by itself shortly after the choice, showing the domains.
    await dialog.getByText('Mobiliser le langage dans toutes ses dimensions').waitFor();
    await expect.poll(() => dialog.locator('.q-tree').textContent()).toContain('Explorer le monde');
    await page.waitForTimeout(400); // let the stepper and tab animations settle
    await page.screenshot({ path: path.join(shots(), 'create-step-3.png') });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(shots(), 'create-step-3-1920.png') });
    await page.setViewportSize({ width: 1366, height: 768 });
  });

  test('"Créer" makes the classroom and opens its page in place of the current history entry', async () => {
    const { page } = main;
    const entriesBefore = await page.evaluate(() => history.length);
    await dialogButton(page, 'Créer').click();
    await creationDialog(page).waitFor({ state: 'hidden' });
    await waitForRoute(page, uuidPath);
    first = pathOf(page).slice(1);
    const store = await readStore(page);
    expect(store.classrooms).toEqual([{ id: first, name: 'Grande section A', startYear: new Date().getFullYear() + 1, archived: 0 }]);
    // One classroom: no tabs yet.
    expect(await page.locator('.classroom-tabs').count()).toBe(0);
    // The classroom page replaced the home page's history entry.
    expect(await page.evaluate(() => history.length)).toBe(entriesBefore);
  });

  test('the dialog opens again from the menu as it was left, and Escape now closes it', async () => {
    const { page } = main;
    await page.getByRole('button', { name: 'Menu' }).click();
    const entries = page.locator('.q-menu .q-item');
    expect(await entries.allTextContents()).toEqual(
      ['group_addAjouter une classe', 'settingsParamètres', 'syncVérifier la mise à jour', 'infoA propos'],
    );
    await entries.first().click();
    const dialog = creationDialog(page);
    await dialog.waitFor();
    await stepShown(page, 'Nom de la classe');
    expect(await dialog.getByRole('textbox', { name: 'Nom de la classe' }).inputValue()).toBe('Grande section A');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });
  });

  test('a second classroom made from the first one\'s tree brings the tabs, in the store\'s order', async () => {
    const { page } = main;
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.locator('.q-menu .q-item', { hasText: 'Ajouter une classe' }).click();
    const dialog = creationDialog(page);
    await dialog.getByRole('textbox', { name: 'Nom de la classe' }).fill('Moyenne section B');
    await dialogButton(page, 'Suivant').click();
    await dialogButton(page, 'Suivant').click();
    await stepShown(page, 'Modèle des compétences');
    await dialog.getByText("Utiliser l'arbre des compétences d'une classe existante.").click();
    await expect.poll(() => dialog.locator('.q-select').last().textContent()).toContain('Grande section A');
    await dialog.locator('.q-tree').getByText('Explorer le monde').waitFor();
    await dialogButton(page, 'Créer').click();
    await dialog.waitFor({ state: 'hidden' });
    await waitForRoute(page, (route) => route !== `/${first}` && uuidPath.test(route));
    second = pathOf(page).slice(1);

    const tabs = page.locator('.classroom-tabs .q-tab');
    await tabs.nth(1).waitFor();
    const store = await readStore(page);
    expect(await tabs.allTextContents()).toEqual(store.classrooms.map((room) => room.name));
    expect(store.classrooms.map((room) => room.name).sort()).toEqual(['Grande section A', 'Moyenne section B']);
    await expect.poll(() => page.locator('.classroom-tabs .q-tab--active').textContent()).toBe('Moyenne section B');
    await page.waitForTimeout(400);
    await page.locator('header').screenshot({ path: path.join(shots(), 'header-two-tabs.png') });

    await tabs.filter({ hasText: 'Grande section A' }).click();
    await waitForRoute(page, `/${first}`);
    await expect.poll(() => page.locator('.classroom-tabs .q-tab--active').textContent()).toBe('Grande section A');
    await page.waitForTimeout(400); // let the stepper and tab animations settle
    await page.screenshot({ path: path.join(shots(), 'classroom-with-tabs.png') });
  });

  test('after archiving one of two classrooms the other opens; after the last, the creation dialog', async () => {
    const { page } = main;
    await page.getByRole('button', { name: 'Archiver la classe' }).click();
    await page.locator('.q-dialog').getByRole('button', { name: 'Confirmer' }).click();
    await waitForRoute(page, `/${second}`);
    await page.waitForFunction(() => document.querySelectorAll('.classroom-tabs').length === 0);
    expect((await readStore(page)).classrooms.map((room) => room.id)).toEqual([second]);

    await page.getByRole('button', { name: 'Archiver la classe' }).click();
    await page.locator('.q-dialog').getByRole('button', { name: 'Confirmer' }).click();
    const dialog = creationDialog(page);
    await dialog.waitFor();
    expect((await readStore(page)).classrooms).toEqual([]);
    await page.keyboard.press('Escape');
    await page.waitForTimeout(400);
    expect(await dialog.isVisible()).toBe(true);
    // The close button still closes it.
    await dialog.getByRole('button', { name: 'Fermer' }).click();
    await dialog.waitFor({ state: 'hidden' });
    expect(main.problems).toEqual([]);
  });

  test('a dismissed help banner is written to settings.json and stays hidden after a restart', async () => {
    const { page } = main;
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.locator('.q-menu .q-item', { hasText: 'Ajouter une classe' }).click();
    const dialog = creationDialog(page);
    const banner = dialog.locator('[data-help="createClassroom"]');
    await banner.waitFor();
    await expect.poll(() => banner.textContent()).toContain('Les classes à plusieurs niveaux doivent être séparées en plusieurs classes.');
    await banner.getByText('Ne plus afficher').click();
    await banner.waitFor({ state: 'detached' });
    await expect.poll(() => (settingsFile(program).help as Record<string, boolean> | undefined)?.createClassroom).toBe(false);

    await page.close();
    await program.stop({ keepProfile: true });
    program = await launchProgram({ root: profileRoot });
    main = await openMainWindow(context, program);
    const again = creationDialog(main.page);
    await again.waitFor();
    await main.page.waitForTimeout(300);
    expect(await again.locator('[data-help="createClassroom"]').count()).toBe(0);
    // Only the dismissed banner is gone: the model step still has its own.
    await again.getByRole('textbox', { name: 'Nom de la classe' }).fill('Petite section C');
    await dialogButton(main.page, 'Suivant').click();
    await dialogButton(main.page, 'Suivant').click();
    await again.locator('[data-help="createClassroomModel"]').waitFor();
    expect(main.problems).toEqual([]);
  });
});
