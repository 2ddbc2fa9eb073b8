// A child's earlier school years in the print window, in Chromium against the real program:
// Ada went from Petite section (2024) to Moyenne section (2025); Zoé arrived this year. With
// "Années précédentes" off a notebook holds this year only, as it always did; on, Ada's holds
// her Petite section year first, each year under its heading and with its own assessment page,
// in every layout, and so does her notebook when the whole classroom prints.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';
import { classroomBatch, earlierYearBatch, placePictures, pupilBatch, smallTree } from '../../../tests/desktop/notebook-fixture.mjs';
import { databasePath, openMainWindow, readStore, settingsFile } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;
let main: Page;
let print: Page;
let printProblems: string[];

const petite = { id: randomUUID(), name: 'Petite section', startYear: 2024 };
const moyenne = { id: randomUUID(), name: 'Moyenne section', startYear: 2025 };
const petiteTree = smallTree();
const moyenneTree = smallTree();
const adaPs = { id: randomUUID(), name: 'Ada Leroy', evaluation: '<p>Une première année pleine de découvertes.</p>' };
const adaMs = { id: randomUUID(), name: 'Ada Leroy', evaluation: '<p>Ada prend confiance.</p>' };
const zoe = { id: randomUUID(), name: 'Zoé Marchand', evaluation: '<p>Zoé est arrivée en septembre.</p>' };
// Petite section: a photo, and a July result that this year's period (to June) would leave out.
const petiteResults = {
  'Dire une comptine': { valid: true, obtainingMonth: 'Mars', comment: 'La comptine des saisons.', picture: 'photo-0' },
  'Planter une graine': { valid: true, obtainingMonth: 'Juillet', comment: 'Un haricot au jardin.' },
};
const moyenneResults = {
  'Compter jusqu’à dix': { valid: true, obtainingMonth: 'Octobre', comment: 'Sur la bande numérique.' },
  'Peindre avec les doigts': { valid: true, obtainingMonth: 'Décembre', comment: '' },
};
const headings = ['Petite section — année scolaire 2024/2025', 'Moyenne section — année scolaire 2025/2026'];
const shots = () => artifactsFolder('print-earlier-years');

const layouts = [
  ['list-by-domain', 'Liste chronologique'],
  ['array-by-domain', 'Tableau par domaine'],
  ['array-by-date', 'Tableau chronologique'],
  ['tiles-by-date', 'Tuiles chronologique'],
] as const;

const notebookOf = (id: string): Locator => print.locator(`[data-student="${id}"]`);
const yearHeadings = (notebook: Locator) => notebook.locator('[data-test="year-heading"]').allInnerTexts();
/** The notebook's text blocks in page order: year headings, results and assessments. */
const outline = (notebook: Locator) =>
  notebook.evaluate((root) =>
    [...root.querySelectorAll('[data-test="year-heading"], [data-test="evaluation-page"], .notebook-box, .tile')]
      // Not the hidden copy measured to cut the boxes at the sheets' ends.
      .filter((element) => !element.closest('.paper-measure'))
      .map((element) =>
      element.textContent!.replace(/\s+/g, ' ').trim(),
    ),
  );

async function choose(dataTest: string, option: string): Promise<void> {
  await print.locator(`[data-test="${dataTest}"]`).click();
  await print.getByRole('option', { name: option, exact: true }).click();
  await print.locator('.q-menu').waitFor({ state: 'hidden' });
}

const earlierSwitch = () => print.locator('label.print-switch', { hasText: 'Années précédentes' });

// expect.poll belongs to tests; the setup waits with this.
async function until(condition: () => Promise<boolean>): Promise<void> {
  for (let tries = 0; !(await condition()); tries++) {
    if (tries > 100) throw new Error('the main window never got there');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

beforeAll(async () => {
  program = await launchProgram();
  ({ browser, context } = await launchChromium());
  ({ page: main } = await openMainWindow(context, program));
  main.setDefaultTimeout(10000);
  await main.locator('.q-dialog .create-classroom-dialog').waitFor();
  const dbPath = await databasePath(main);
  const queries = [
    ...classroomBatch(petite, petiteTree),
    ...pupilBatch(petite, adaPs, petiteTree, placePictures(program.appConfigDir, petiteResults)),
    ...classroomBatch(moyenne, moyenneTree),
    ...pupilBatch(moyenne, adaMs, moyenneTree, moyenneResults),
    ...pupilBatch(moyenne, zoe, moyenneTree, { 'Dire une comptine': { valid: true, obtainingMonth: 'Novembre', comment: '' } }),
    ...earlierYearBatch(adaMs, adaPs, petite),
  ];
  await main.evaluate(([db, list]) => window.pivoineHost!.invoke('plugin:sqlite-store|batch', { dbPath: db, queries: list }), [dbPath, queries] as const);
  await main.reload();
  await until(async () => (await readStore(main)).currentClassroom === moyenne.id);
  await main.evaluate(
    (route) => {
      type Holder = { __vue_app__: { config: { globalProperties: { $router: { push(path: string): Promise<unknown> } } } } };
      return (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$router.push(route);
    },
    `/${moyenne.id}/${adaMs.id}`,
  );
  await until(async () => (await readStore(main)).currentStudent === adaMs.id);

  const opened = context.waitForEvent('page', { predicate: (page) => page.url().includes('/src-print'), timeout: 20000 });
  await main.evaluate(() => window.pivoineHost!.invoke('print_notebook'));
  print = await opened;
  print.setDefaultTimeout(10000);
  printProblems = watchProblems(print);
  await print.locator('[data-layout]:visible').first().waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

describe('a notebook with the earlier years', { timeout: 60000 }, () => {
  test('off, holds this year only; on, the Petite section year first, each year under its heading with its assessment', async () => {
    const ada = notebookOf(adaMs.id);
    expect(await earlierSwitch().locator('input').isChecked()).toBe(false);
    expect(await yearHeadings(ada)).toEqual([]);
    const thisYearOnly = await outline(ada);
    expect(thisYearOnly.join(' ')).toContain('Compter jusqu’à dix');
    expect(thisYearOnly.join(' ')).not.toMatch(/Dire une comptine|Planter une graine|première année/);
    expect(await ada.locator('[data-test="evaluation-page"]').count()).toBe(1);
    const coverYear = () => ada.locator('.cover-line--year').innerText();
    expect(await coverYear()).toBe('2025/2026');

    await earlierSwitch().click();
    await expect.poll(() => yearHeadings(ada)).toEqual(headings);
    // One cover for the whole notebook, spanning its years.
    expect(await coverYear()).toBe('2024/2025 à 2025/2026');
    await expect.poll(() => settingsFile(program).showEarlierYears).toBe(true);
    // The Petite section year whole (July included), its assessment without this year's
    // signatures; then this year, signed as always.
    const [petiteHeading, ...rest] = await outline(ada);
    expect(petiteHeading).toBe(headings[0]);
    const current = rest.indexOf(headings[1]);
    const petiteYear = rest.slice(0, current).join(' ');
    const moyenneYear = rest.slice(current + 1).join(' ');
    for (const text of ['Dire une comptine', 'La comptine des saisons.', 'Planter une graine', 'Un haricot au jardin.', 'Une première année pleine de découvertes.'])
      expect(petiteYear).toContain(text);
    expect(petiteYear).not.toMatch(/Compter jusqu’à dix|Ada prend confiance|Visa/);
    for (const text of ['Compter jusqu’à dix', 'Peindre avec les doigts', 'Ada prend confiance.', 'Visa des parents'])
      expect(moyenneYear).toContain(text);
    expect(moyenneYear).not.toMatch(/Dire une comptine|première année/);
    const assessments = ada.locator('[data-test="evaluation-page"]');
    expect(await assessments.locator('[data-test="evaluation-year"]').allInnerTexts()).toEqual(headings);

    // The earlier year's photo prints as this year's do: a copy sized for paper.
    const photo = ada.locator('img[src*="pictures"]').first();
    await expect.poll(() => photo.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    expect(await photo.getAttribute('src')).toMatch(/[?&](width|height)=\d+/);

    // On paper, this year opens a sheet of its own after the Petite section's assessment.
    await print.emulateMedia({ media: 'print' });
    expect(await ada.locator('[data-test="year-heading"]').evaluateAll((all) => all.map((h) => getComputedStyle(h).breakBefore))).toEqual(['auto', 'page']);
    await print.emulateMedia({ media: 'screen' });

    await print.evaluate(() => document.fonts.ready);
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await print.setViewportSize({ width, height });
      await print.waitForTimeout(300);
      await print.screenshot({ path: path.join(shots(), `print-window-${width}x${height}.png`) });
    }
    await ada.locator('[data-test="year-heading"]').last().scrollIntoViewIfNeeded();
    await print.screenshot({ path: path.join(shots(), 'print-window-second-year-1920x1080.png') });

    // Off again: this year only, as before.
    await earlierSwitch().click();
    await expect.poll(() => yearHeadings(ada)).toEqual([]);
    expect(await outline(ada)).toEqual(thisYearOnly);
    expect(printProblems).toEqual([]);
  });

  test('prints both years in each of the four layouts', async () => {
    await earlierSwitch().click();
    const ada = notebookOf(adaMs.id);
    for (const [layout, label] of layouts) {
      await choose('print-model', label);
      await expect.poll(() => ada.locator(`[data-layout="${layout}"]:visible`).count()).toBe(2);
      expect(await yearHeadings(ada)).toEqual(headings);
      const [petiteYear, moyenneYear] = await ada.locator('[data-layout]:visible').allInnerTexts();
      expect(petiteYear).toContain('Dire une comptine');
      expect(petiteYear).toContain('Planter une graine');
      expect(petiteYear).not.toContain('Compter jusqu’à dix');
      expect(moyenneYear).toContain('Compter jusqu’à dix');
      expect(moyenneYear).not.toContain('Dire une comptine');
    }
    expect(printProblems).toEqual([]);
  });

  test('the whole classroom: the carried pupil holds her earlier year, the pupil met this year prints as always', async () => {
    await print.evaluate((id) => window.pivoineHost!.emit('get-print-data', { kind: 'classroom', classroomId: id }), moyenne.id);
    await expect.poll(() => print.locator('.pupil-notebook').count()).toBe(2);
    expect(await yearHeadings(notebookOf(adaMs.id))).toEqual(headings);
    expect(await notebookOf(adaMs.id).locator('[data-test="evaluation-page"]').count()).toBe(2);
    const zoeNotebook = notebookOf(zoe.id);
    expect(await yearHeadings(zoeNotebook)).toEqual([]);
    expect(await zoeNotebook.locator('[data-test="evaluation-page"]').count()).toBe(1);
    expect(await zoeNotebook.locator('[data-test="evaluation-year"]').count()).toBe(0);
    expect(await zoeNotebook.innerText()).toContain('Dire une comptine');
    await print.screenshot({ path: path.join(shots(), 'classroom-1920x1080.png') });
    expect(printProblems).toEqual([]);
  });

  // Ada's Petite section emptied: no valid result, no assessment. On paper it is its heading
  // and one line, and this year follows on the same sheet: no sheet holding a heading alone,
  // no blank assessment page.
  test('an earlier year that recorded nothing prints its heading and one line, and no page of its own', async () => {
    const dbPath = await databasePath(main);
    const emptied = [
      ["UPDATE student_skill SET data = json_set(data, '$.valid', json('false')) WHERE student = ?1 AND depth = 2", [adaPs.id]],
      ["UPDATE student SET evaluation = '<p><br></p>' WHERE id = ?1", [adaPs.id]],
    ];
    await main.evaluate(([db, list]) => window.pivoineHost!.invoke('plugin:sqlite-store|batch', { dbPath: db, queries: list }), [dbPath, emptied] as const);
    await print.evaluate((id) => window.pivoineHost!.emit('get-print-data', { kind: 'classroom', classroomId: id }), moyenne.id);
    const ada = notebookOf(adaMs.id);
    await expect.poll(() => ada.locator('[data-test="year-empty"]').allInnerTexts()).toEqual(["Aucun résultat n'a été enregistré cette année-là."]);
    expect(await yearHeadings(ada)).toEqual(headings);
    expect(await ada.locator('[data-test="evaluation-year"]').allInnerTexts()).toEqual([headings[1]]);

    const pdf = path.join(shots(), 'empty-earlier-year.pdf');
    await print.emulateMedia({ media: 'print' });
    await print.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
    await print.emulateMedia({ media: 'screen' });
    execFileSync('pdftoppm', ['-r', '50', '-png', pdf, path.join(shots(), 'empty-earlier-year')]);
    const sheets = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f').slice(0, -1).map((sheet) => sheet.replace(/\s+/g, ' ').trim());
    const petiteSheet = sheets.findIndex((sheet) => sheet.includes(headings[0]));
    expect(sheets[petiteSheet]).toContain("Aucun résultat n'a été enregistré cette année-là.");
    expect(sheets[petiteSheet]).toContain(headings[1]);
    expect(sheets.filter((sheet) => sheet === '')).toEqual([]);
    expect(printProblems).toEqual([]);
  });
});
