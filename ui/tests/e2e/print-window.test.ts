// The print window end to end, in Chromium against the real program: it shows the main
// window's current pupil with the saved choices, every control change reaches settings.json
// at once through the main window, "Mise à jour" follows the main window's pupil, and a
// change made in the main window meanwhile is not undone by the print window's older copy.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';
import { classroomBatch, placePictures, pupilBatch, smallResults, smallTree } from '../../../tests/desktop/notebook-fixture.mjs';
import { jpegWithOrientation } from '../support/jpeg-fixture';
import { databasePath, executeSql, openMainWindow, readStore, settingsFile } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;
let main: Page;
let mainProblems: string[];
let print: Page;
let printProblems: string[];

const tree = smallTree();
const classroom = { id: randomUUID(), name: 'Moyenne section', startYear: 2024 };
const lea = { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Très bonne période.</p>' };
const tom = { id: randomUUID(), name: 'Tom Bernard', evaluation: '' };
const shots = () => artifactsFolder('print-window');

/** Changes the main window's settings as its own screens do: in its store. */
function changeMainSettings(patch: Record<string, unknown>): Promise<void> {
  return main.evaluate((values) => {
    type Holder = { __vue_app__: { config: { globalProperties: { $pinia: { state: { value: { pivoine: { settings: object } } } } } } } };
    const app = (document.querySelector('#app') as unknown as Holder).__vue_app__;
    Object.assign(app.config.globalProperties.$pinia.state.value.pivoine.settings, values);
  }, patch);
}

async function openPupil(id: string): Promise<void> {
  await main.evaluate(
    ([classroomId, pupilId]) => {
      type Holder = { __vue_app__: { config: { globalProperties: { $router: { push(path: string): Promise<unknown> } } } } };
      return (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$router.push(`/${classroomId}/${pupilId}`);
    },
    [classroom.id, id] as const,
  );
  await expect.poll(async () => (await readStore(main)).currentStudent).toBe(id);
}

async function openPrintWindow(): Promise<Page> {
  const opened = context.waitForEvent('page', { predicate: (page) => page.url().includes('/src-print'), timeout: 20000 });
  await expect
    .poll(() => main.evaluate(() => window.pivoineHost!.invoke('print_notebook').then(() => 'opened', (error: unknown) => error)))
    .toBe('opened');
  const page = await opened;
  page.setDefaultTimeout(10000);
  printProblems = watchProblems(page);
  await page.waitForFunction(() => window.pivoineHost?.label === 'print-window');
  await page.locator('[data-test="print-controls"]').waitFor();
  return page;
}

async function closePrintWindow(): Promise<void> {
  await print.close();
  // The label is free again once the host has seen the tab go.
  await new Promise((resolve) => setTimeout(resolve, 300));
}

async function choose(dataTest: string, option: string): Promise<void> {
  await print.locator(`[data-test="${dataTest}"]`).click();
  await print.getByRole('option', { name: option, exact: true }).click();
  await print.locator('.q-menu').waitFor({ state: 'hidden' });
}

const toggle = (label: string) => print.locator('label.print-switch', { hasText: label });
// The notebook's hidden copy, measured to cut the boxes at the sheets' ends, is not what is shown.
const layoutShown = () => print.locator('[data-layout]:visible').getAttribute('data-layout');
const coverLines = () => print.locator('.cover-line').evaluateAll((lines) => lines.map((l) => l.textContent?.trim() || l.tagName));
// QSelect puts the attributes on its focus target, whose value is the chosen label.
const selected = (dataTest: string) => print.locator(`[data-test="${dataTest}"]`).inputValue();

beforeAll(async () => {
  // No browser to print PDF files with: the export is refused, as on a machine without one.
  program = await launchProgram({ args: ['--browser', '/nonexistent/chromium'] });
  ({ browser, context } = await launchChromium());
  ({ page: main, problems: mainProblems } = await openMainWindow(context, program));
  main.setDefaultTimeout(10000);
  await main.locator('.q-dialog .create-classroom-dialog').waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('the print window', () => {
  test('before any print data it shows only the control bar and sends nothing back', async () => {
    // No pupil is open in the main window: no print data comes.
    const before = readFileSync(path.join(program.appConfigDir, 'settings.json'), 'utf8');
    print = await openPrintWindow();
    await toggle('Légende').click();
    await choose('print-model', 'Tuiles chronologique');
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(await print.locator('main').innerText()).toBe('');
    expect(readFileSync(path.join(program.appConfigDir, 'settings.json'), 'utf8')).toBe(before);
    // The main window says why, in words a teacher reads, rather than naming an "undefined" pupil.
    await main.locator('.q-notification', { hasText: "Aucun élève n'est ouvert : ouvrez la page d'un élève pour imprimer son cahier." }).waitFor();
    expect(await main.locator('.q-notification', { hasText: 'undefined' }).count()).toBe(0);
    expect(printProblems).toEqual([]);
    await closePrintWindow();
  });

  test('opens on the current pupil with the saved layout, period and pages', async () => {
    const dbPath = await databasePath(main);
    const queries = [
      ...classroomBatch(classroom, tree),
      ...pupilBatch(classroom, lea, tree, placePictures(program.appConfigDir, smallResults())),
      ...pupilBatch(classroom, tom, tree, { 'Planter une graine': { valid: true, obtainingMonth: 'Avril', comment: 'Un haricot.' } }),
    ];
    await main.evaluate(([db, list]) => window.pivoineHost!.invoke('plugin:sqlite-store|batch', { dbPath: db, queries: list }), [dbPath, queries] as const);
    await changeMainSettings({ printModel: 'array-by-domain', startPeriod: 'Octobre', endPeriod: 'Février', showLegend: false });
    await expect.poll(() => settingsFile(program).startPeriod).toBe('Octobre');
    await main.reload();
    await expect.poll(async () => (await readStore(main)).currentClassroom).toBe(classroom.id);
    await openPupil(lea.id);

    print = await openPrintWindow();
    await print.locator('[data-layout]:visible').waitFor();
    expect(await layoutShown()).toBe('array-by-domain');
    expect(await selected('start-period')).toBe('Octobre');
    expect(await selected('end-period')).toBe('Février');
    expect(await selected('print-model')).toBe('Tableau par domaine');
    expect(await print.locator('[data-test="legend"]:visible').count()).toBe(0);
    expect(await coverLines()).toEqual(['Carnet de suivi des apprentissages', 'École Maternelle', 'Moyenne section', 'Léa Martin', '2024/2025']);
    const skills = await print.locator('.skill-table__title:visible').allTextContents();
    // October to February only: not September's "Écrire son prénom en capitales" nor June's skill.
    expect(skills).toEqual(['Oser entrer en communication', 'Raconter une histoire entendue', 'Reconnaître le carré et le triangle', 'Dénombrer une collection', 'Compter jusqu’à dix']);
    expect(await print.locator('[data-test="evaluation-page"]').innerText()).toContain('Très bonne période.');
    await print.evaluate(() => document.fonts.ready);
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await print.setViewportSize({ width, height });
      await print.waitForTimeout(300);
      await print.screenshot({ path: path.join(shots(), `print-window-${width}x${height}.png`) });
      await print.screenshot({ path: path.join(shots(), `print-window-${width}x${height}-full.png`), fullPage: true });
    }
    await print.setViewportSize({ width: 1366, height: 768 });
  });

  test('every control change is in settings.json at once', async () => {
    await choose('start-period', 'Mars');
    await expect.poll(() => [settingsFile(program).startPeriod, settingsFile(program).endPeriod]).toEqual(['Mars', 'Mars']);
    await print.locator('[data-test="end-period"]').click();
    const disabled = await print.locator('.q-menu [role="option"][aria-disabled="true"]').allTextContents();
    expect(disabled).toEqual(['Septembre', 'Octobre', 'Novembre', 'Décembre', 'Janvier', 'Février']);
    await print.getByRole('option', { name: 'Juin', exact: true }).click();
    await expect.poll(() => settingsFile(program).endPeriod).toBe('Juin');

    await toggle('Légende').click();
    await expect.poll(() => settingsFile(program).showLegend).toBe(true);
    expect(await print.locator('[data-test="legend"] tr:visible').count()).toBe(4);

    await choose('print-model', 'Tuiles chronologique');
    await expect.poll(() => settingsFile(program).printModel).toBe('tiles-by-date');
    expect(await layoutShown()).toBe('tiles-by-date');

    await toggle('Page de bilan').click();
    await expect.poll(() => settingsFile(program).showEvaluation).toBe(false);
    expect(await print.locator('[data-test="evaluation-page"]').count()).toBe(0);

    await toggle('Page de garde').click();
    await expect.poll(() => settingsFile(program).showCover).toBe(false);
    expect(await print.locator('[data-test="cover-settings"]').count()).toBe(0);
    expect(await print.locator('h1.student-heading:visible').textContent()).toBe('Léa Martin');
    await toggle('Page de garde').click();
    await expect.poll(() => settingsFile(program).showCover).toBe(true);
  });

  test('the cover dialog changes the decoration and the order and shown items of the cover', async () => {
    await print.locator('[data-test="cover-settings"]').click();
    const dialog = print.locator('.q-dialog .cover-dialog');
    await dialog.waitFor();
    const items = dialog.locator('[data-cover-item]');
    // The first item can only move down.
    expect(await items.nth(0).locator('[data-action]').evaluateAll((b) => b.map((e) => e.getAttribute('data-action')))).toEqual(['down']);
    expect(await items.nth(5).locator('[data-action]').evaluateAll((b) => b.map((e) => e.getAttribute('data-action')))).toEqual(['show', 'up']);

    await dialog.locator('.q-select').click();
    await print.getByRole('option', { name: 'Image - Crayons', exact: true }).click();
    await expect.poll(() => settingsFile(program).coverDecoration).toBe('pict_pencils');
    await expect.poll(() => print.locator('.cover-sheet__decoration').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1200);

    for (let step = 0; step < 4; step++) await items.nth(4 - step).locator('[data-action="up"]').click();
    await items.nth(1).locator('[data-action="show"]').click();
    await expect
      .poll(() => (settingsFile(program).coverItems as Array<{ item: string; show: boolean }>).map((i) => `${i.item}${i.show ? '' : '-'}`))
      .toEqual(['student', 'title-', 'school', 'school_picture', 'classroom', 'year']);
    expect(await coverLines()).toEqual(['Léa Martin', 'École Maternelle', 'Moyenne section', '2024/2025']);
    await print.screenshot({ path: path.join(shots(), 'cover-dialog.png') });
    await dialog.getByRole('button', { name: 'Fermer', exact: true }).last().click();
    await dialog.waitFor({ state: 'hidden' });
  });

  test('the choices are still there when the window is opened again', async () => {
    await closePrintWindow();
    print = await openPrintWindow();
    await print.locator('[data-layout]:visible').waitFor();
    expect(await layoutShown()).toBe('tiles-by-date');
    expect([await selected('start-period'), await selected('end-period')]).toEqual(['Mars', 'Juin']);
    expect(await print.locator('[data-test="legend"]:visible').count()).toBe(1);
    expect(await print.locator('[data-test="evaluation-page"]').count()).toBe(0);
    expect(await coverLines()).toEqual(['Léa Martin', 'École Maternelle', 'Moyenne section', '2024/2025']);
    expect(await print.locator('.tile:visible').count()).toBe(2);
  });

  test('"Mise à jour" shows the pupil opened meanwhile in the main window', async () => {
    await openPupil(tom.id);
    expect(await coverLines()).toContain('Léa Martin');
    await print.getByRole('button', { name: 'Mise à jour' }).click();
    await expect.poll(() => coverLines()).toContain('Tom Bernard');
    expect(await print.locator('.tile:visible').allInnerTexts()).toEqual([expect.stringContaining('Planter une graine')]);
  });

  test('a school name changed in the main window survives a later change in the print window', async () => {
    await changeMainSettings({ schoolName: 'École des Lilas', teacherName: 'Mme Roux' });
    await expect.poll(() => settingsFile(program).schoolName).toBe('École des Lilas');
    await choose('print-model', 'Tableau chronologique');
    await expect.poll(() => settingsFile(program).printModel).toBe('array-by-date');
    expect(settingsFile(program)).toMatchObject({ schoolName: 'École des Lilas', teacherName: 'Mme Roux' });
    expect((await readStore(main)).settings).toMatchObject({ schoolName: 'École des Lilas', printModel: 'array-by-date' });
    // "Mise à jour" brings the new name to the cover.
    await print.getByRole('button', { name: 'Mise à jour' }).click();
    await expect.poll(() => coverLines()).toContain('École des Lilas');
    expect(printProblems).toEqual([]);
    expect(mainProblems).toEqual([]);
  });
});

describe('the whole classroom', () => {
  // Sorted by name in the side menu: Adam, who has no skill at all, comes first.
  const adam = { id: randomUUID(), name: 'Adam Roux', evaluation: '<p>Arrivé en mai.</p>' };

  test('"Imprimer la classe" shows every notebook in the side menu\'s order, each starting a sheet', async () => {
    await closePrintWindow();
    const dbPath = await databasePath(main);
    await executeSql(main, dbPath, 'INSERT INTO student VALUES (?1, ?2, ?3, ?4)', [adam.id, classroom.id, adam.name, adam.evaluation]);
    await changeMainSettings({ showEvaluation: true, showCover: true, printModel: 'array-by-date', startPeriod: 'Septembre', endPeriod: 'Juin' });
    await main.evaluate((id) => {
      type Holder = { __vue_app__: { config: { globalProperties: { $router: { push(path: string): Promise<unknown> } } } } };
      return (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$router.push(`/${id}`);
    }, classroom.id);
    const opened = context.waitForEvent('page', { predicate: (page) => page.url().includes('/src-print'), timeout: 30000 });
    // The host frees the closed window's label once it has seen the tab go: until then the
    // button sends the notebooks to the window still known as open, and a later press opens it.
    await expect
      .poll(
        async () => {
          await main.locator('[data-test="print-classroom"]').click();
          return Promise.race([opened.then(() => true), new Promise((resolve) => setTimeout(() => resolve(false), 2000))]);
        },
        { timeout: 30000 },
      )
      .toBe(true);
    print = await opened;
    print.setDefaultTimeout(10000);
    printProblems = watchProblems(print);
    await expect.poll(() => print.locator('.pupil-notebook').count()).toBe(3);

    const covers = () => print.locator('.pupil-notebook').evaluateAll((sections) => sections.map((s) => s.querySelector('[data-test="cover-sheet"]')?.textContent ?? ''));
    const names = (await covers()).map((text) => ['Adam Roux', 'Léa Martin', 'Tom Bernard'].find((name) => text.includes(name)));
    expect(names).toEqual(['Adam Roux', 'Léa Martin', 'Tom Bernard']);
    // A pupil without any skill still has a cover and an assessment page.
    expect(await print.locator('.pupil-notebook').first().locator('[data-test="evaluation-page"]').innerText()).toContain('Arrivé en mai.');

    await print.evaluate(() => document.fonts.ready);
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await print.setViewportSize({ width, height });
      await print.waitForTimeout(300);
      await print.screenshot({ path: path.join(shots(), `classroom-${width}x${height}.png`) });
    }

    // On paper: every pupil's notebook begins on a sheet of its own, with its cover.
    await print.emulateMedia({ media: 'print' });
    const breaks = await print.locator('.pupil-notebook').evaluateAll((sections) =>
      sections.map((s) => [getComputedStyle(s).breakBefore, s.firstElementChild?.getAttribute('data-test')]),
    );
    expect(breaks).toEqual([
      ['auto', 'cover-sheet'],
      ['page', 'cover-sheet'],
      ['page', 'cover-sheet'],
    ]);
    const pdf = path.join(shots(), 'classroom.pdf');
    writeFileSync(pdf, await print.pdf({ format: 'A4', preferCSSPageSize: true }));
    await print.emulateMedia({ media: 'screen' });
    const pages = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f').map((page) => page.replace(/\s+/g, ' ').trim());
    // The cover shows the pupil's name first since the cover dialog test moved it up.
    const pupilNames = ['Adam Roux', 'Léa Martin', 'Tom Bernard'];
    const coverPages = pages.flatMap((text, index) => (pupilNames.some((name) => text.startsWith(name)) ? [index] : []));
    expect(coverPages.map((index) => pupilNames.find((name) => pages[index]!.startsWith(name)))).toEqual(pupilNames);
    // The sheet before each later cover is the previous pupil's assessment page.
    for (const index of coverPages.slice(1)) expect(pages[index - 1]).toMatch(/^Bilan Observation/);
    expect(coverPages[0]).toBe(0);
  });

  test('"Mise à jour" reloads the classroom, and browser mode without a browser to print with refuses the PDF export in plain French', async () => {
    await openPupil(lea.id);
    await print.getByRole('button', { name: 'Mise à jour' }).click();
    await print.waitForTimeout(500);
    expect(await print.locator('.pupil-notebook').count()).toBe(3);

    await print.locator('[data-test="export-pdf"]').click();
    await print.locator('.q-notification', { hasText: "L'export en PDF n'est possible que dans l'application Pivoine installée" }).waitFor();
    expect(printProblems).toEqual([]);
  });
});


describe('long words, narrow windows and paper', () => {
  // Addresses and names without a blank or a hyphen to break at.
  const address = 'ce.0131234x.ecolematernellelestilleulsdesaintremydeprovence@acaixmarseille.fr';
  const zoe = { id: randomUUID(), name: 'Zoé Dupontdelacroixbeaumarchaismontmorencydesaintremydeprovence', evaluation: '' };
  const zoeNotebook = () => print.locator(`[data-student="${zoe.id}"]`);

  /** The texts of Zoé's notebook that reach out of their line or their box. */
  const overflowing = () =>
    zoeNotebook().evaluate((notebook) => {
      const boxes: Record<string, string> = {
        '.skill__comment': '.notebook-box',
        '.tile__text': '.tile',
        '.cover-line': '.cover-sheet',
        // Its box hides what overflows it: the boxes themselves must stay in their row.
        '.signature-box__text': '.signatures',
      };
      return Object.entries(boxes).flatMap(([text, box]) =>
        [...notebook.querySelectorAll<HTMLElement>(text)].filter((element) => !element.closest('.paper-measure')).flatMap((element) => {
          const outer = element.closest(box)!.getBoundingClientRect();
          const inner = element.getBoundingClientRect();
          const fits = element.scrollWidth <= element.clientWidth + 1 && inner.left >= outer.left - 1 && inner.right <= outer.right + 1;
          return fits ? [] : [`${text}: ${element.textContent?.trim().slice(0, 40)}`];
        }),
      );
    });

  test('long words and addresses wrap inside their boxes, on screen and on paper', async () => {
    const dbPath = await databasePath(main);
    // A share link ends in a token longer than the list's whole width.
    const token = 'aB3dE5fG7hJ9kL2mN4pQ6rS8tU0vW1xY3zA5bC7dE9fG2hJ4kL6mN8pQ0rS2tU4vW6xY8zA1bC3dE5'.repeat(2);
    const comment = `Album de la fresque : https://partage.ecolematernellelestilleuls.fr/s/${token}`;
    const results = { 'Peindre avec les doigts': { valid: true, obtainingMonth: 'Mars', comment }, 'Planter une graine': { valid: true, obtainingMonth: 'Avril', comment } };
    await main.evaluate(([db, list]) => window.pivoineHost!.invoke('plugin:sqlite-store|batch', { dbPath: db, queries: list }), [
      dbPath,
      pupilBatch(classroom, zoe, tree, placePictures(program.appConfigDir, results)),
    ] as const);
    await changeMainSettings({ schoolName: address, teacherName: address, directionName: address, printModel: 'list-by-domain' });
    await print.getByRole('button', { name: 'Mise à jour' }).click();
    await expect.poll(() => zoeNotebook().locator('[data-layout="list-by-domain"]:visible').count()).toBe(1);
    for (const layout of ['list-by-domain', 'tiles-by-date']) {
      await changeMainSettings({ printModel: layout });
      await print.getByRole('button', { name: 'Mise à jour' }).click();
      await zoeNotebook().locator(`[data-layout="${layout}"]:visible`).waitFor();
      for (const media of ['screen', 'print'] as const) {
        await print.emulateMedia({ media });
        expect(await overflowing(), `${layout} on ${media}`).toEqual([]);
      }
      await print.emulateMedia({ media: 'screen' });
      for (const [width, height] of [[1366, 768], [1920, 1080]] as const) {
        await print.setViewportSize({ width, height });
        await print.waitForTimeout(300);
        await zoeNotebook().screenshot({ path: path.join(shots(), `long-words-${layout}-${width}x${height}.png`) });
      }
    }
    await print.setViewportSize({ width: 1366, height: 768 });
  });

  test('the school picture keeps its width limit on paper, stacked signature boxes their height, the switch knob its track', async () => {
    // A panorama: its height allows 64rem of width, the cover's limit is 30rem.
    mkdirSync(path.join(program.appConfigDir, 'pictures'), { recursive: true });
    writeFileSync(path.join(program.appConfigDir, 'pictures', 'panorama.jpg'), await jpegWithOrientation(print, 1600, 400, 1));
    await changeMainSettings({ schoolPicture: 'pictures/panorama.jpg' });
    await print.getByRole('button', { name: 'Mise à jour' }).click();
    const picture = zoeNotebook().locator('.cover-line--picture');
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBe(1600);
    const rem = await print.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
    await print.setViewportSize({ width: 1920, height: 1080 });
    for (const media of ['screen', 'print'] as const) {
      await print.emulateMedia({ media });
      expect((await picture.boundingBox())!.width / rem, media).toBeLessThanOrEqual(30.01);
    }
    await print.emulateMedia({ media: 'screen' });

    // Under 1024 pixels the boxes stand one below the other, each 5 cm high.
    await print.setViewportSize({ width: 900, height: 800 });
    await print.waitForTimeout(300);
    const boxes = await zoeNotebook().locator('.signature-box').evaluateAll((list) => list.map((box) => box.getBoundingClientRect().toJSON() as DOMRect));
    const cm = 96 / 2.54;
    expect(boxes.map((box) => Math.round(box.height / cm))).toEqual([5, 5, 5]);
    expect(boxes[1]!.top).toBeGreaterThanOrEqual(boxes[0]!.bottom - 1);
    await zoeNotebook().locator('.signatures').screenshot({ path: path.join(shots(), 'signatures-900x800.png') });
    await print.setViewportSize({ width: 1366, height: 768 });

    // The knob, ticked or not, inside the track's border.
    const knobOutside = () =>
      print.locator('.print-switch__track').evaluateAll((tracks) =>
        tracks.flatMap((track) => {
          const outer = track.getBoundingClientRect();
          const inside = { left: outer.left + track.clientLeft, top: outer.top + track.clientTop };
          const knob = track.querySelector('.print-switch__knob')!.getBoundingClientRect();
          const fits = knob.left >= inside.left - 0.5 && knob.top >= inside.top - 0.5 &&
            knob.right <= inside.left + track.clientWidth + 0.5 && knob.bottom <= inside.top + track.clientHeight + 0.5;
          return fits ? [] : [track.closest('label')!.textContent!.trim()];
        }),
      );
    for (const state of ['as saved', 'toggled']) {
      if (state === 'toggled') await toggle('Légende').click();
      await print.waitForTimeout(300);
      expect(await knobOutside(), state).toEqual([]);
    }
    await print.locator('[data-test="print-controls"]').screenshot({ path: path.join(shots(), 'print-controls.png') });
    await toggle('Légende').click();
    expect(printProblems).toEqual([]);
  });
});
