// "Observations de la classe" end to end, in Chromium against the real program: a classroom
// whose results were recorded in several months by the real repository; the table's counts and
// marks, the period kept in settings.json, a cell opening the pupil on its domain, the ticked
// pupils handed to the group validation, an archived year read only, and the printed sheet.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { currentSchoolStartYear } from '../../shared/observations-table';
import { stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder } from '../support/program';
import { watchProblems } from '../support/browser';
import { openWindow, repositoryHost } from './repository-window';
import { readStore } from './shell-helpers';

let host: NodeHost;
let db: Database;
let browser: Browser;
let page: Page;
let problems: string[];
let classroomId = '';
const pupils = new Map<string, string>();
const names = ['Ada', 'Bruno', 'Chloé', 'David', 'Emma', 'Farid'];

interface Skill {
  id: string;
  title: string;
  mainSkill: string;
  domain: string;
  domainId: string;
}
let skills: Skill[] = [];
let domainIds: string[] = [];

const shots = () => artifactsFolder('observations');

/** The first `count` skills of a domain, by its place in the tree. */
const skillsOf = (domain: number, count: number): Skill[] => skills.filter((skill) => skill.domainId === domainIds[domain]).slice(0, count);

async function record(pupil: string, skill: Skill, obtainingMonth: string, valid = true): Promise<void> {
  await db.updateStudentSkillOptions(pupils.get(pupil)!, skill.id, { comment: '', obtainingMonth, valid, picture: '' });
}

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  // This school year's classroom: its table can be worked from.
  classroomId = await db.createClassroom('Grande section', currentSchoolStartYear(), builtInModels.get('Grande section')!);
  for (const name of names) pupils.set(name, await db.createStudent(classroomId, name));
  domainIds = (await db.getConnector().select<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=0', [classroomId])).map(
    (row) => row.id,
  );
  skills = await db.getConnector().select<Skill>(
    `SELECT skill.id AS id, skill.title AS title, main.title AS mainSkill, domain.title AS domain, domain.id AS domainId
     FROM classroom_skill AS skill JOIN classroom_skill AS main ON main.id = skill.parent
     JOIN classroom_skill AS domain ON domain.id = main.parent
     WHERE skill.classroom = ?1 AND skill.depth = 2 ORDER BY skill.rowid`,
    [classroomId],
  );
  // Language (first domain): three results each in Octobre and Janvier, but Chloé none and
  // David one. Second domain: two each in Novembre, David none.
  for (const name of names) {
    const language = name === 'Chloé' ? [] : skillsOf(0, name === 'David' ? 1 : 3);
    for (const [index, skill] of language.entries()) await record(name, skill, index === 0 ? 'Octobre' : 'Janvier');
    if (name !== 'David') for (const skill of skillsOf(1, 2)) await record(name, skill, 'Novembre', false);
  }

  ({ browser, page, problems } = await openWindow(host));
  await page.getByRole('button', { name: 'Observations de la classe' }).waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

const panel = (): Locator => page.locator('[data-test="classroom-observations"]');
const row = (name: string): Locator => panel().locator(`tr[data-pupil="${pupils.get(name)}"]`);
const cell = (name: string, domain: number): Locator => row(name).locator(`td[data-domain="${domainIds[domain]}"]`);

/** Per pupil, in the table's order: the counts of the first two domains and the total. */
async function shownCounts(): Promise<Array<[string, string, string, string]>> {
  return panel()
    .locator('tbody tr')
    .evaluateAll((rows) =>
      rows.map((tr) => {
        const cells = [...tr.querySelectorAll('td.count-cell .count')].map((count) => count.textContent?.trim() ?? '');
        return [tr.querySelector('.pupil-name')?.textContent?.trim() ?? '', cells[0], cells[1], cells[cells.length - 1]] as [string, string, string, string];
      }),
    );
}

const lowCells = (): Promise<string[]> =>
  panel()
    .locator('tbody tr')
    .evaluateAll((rows) =>
      rows.flatMap((tr) =>
        [...tr.querySelectorAll('td[data-low]')].map((td) => `${tr.querySelector('.pupil-name')?.textContent?.trim()}:${td.getAttribute('data-domain') ?? 'total'}`),
      ),
    );

function settingsFile(): Record<string, unknown> {
  return JSON.parse(readFileSync(path.join(host.appConfigDir, 'settings.json'), 'utf8')) as Record<string, unknown>;
}

async function choosePeriod(kind: string, selects: Array<[string, string]> = []): Promise<void> {
  await panel().locator('[data-test="observations-period"]').getByRole('button', { name: kind }).click();
  for (const [label, month] of selects) {
    await panel().locator('.q-field', { has: page.locator('.q-field__label', { hasText: label }) }).click();
    await page.locator('.q-menu').getByRole('option', { name: month, exact: true }).click();
    await page.locator('.q-menu').waitFor({ state: 'hidden' });
  }
}

describe('Observations de la classe', () => {
  test('counts each pupil\'s results by domain over the chosen period, marks the unobserved, keeps the period', async () => {
    await page.getByRole('button', { name: 'Observations de la classe' }).click();
    await panel().locator('[data-test="observations-table"]').waitFor();
    expect(await shownCounts()).toEqual([
      ['Ada', '3', '2', '5'],
      ['Bruno', '3', '2', '5'],
      ['Chloé', '0', '2', '2'],
      ['David', '1', '0', '1'],
      ['Emma', '3', '2', '5'],
      ['Farid', '3', '2', '5'],
    ]);
    // Language: median 3, so 1 and 0 are at or below 1; second domain: David's 0; totals:
    // median 5, so Chloé's 2 and David's 1 mark their whole rows.
    expect(await lowCells()).toEqual([`Chloé:${domainIds[0]}`, 'Chloé:total', `David:${domainIds[0]}`, `David:${domainIds[1]}`, 'David:total']);
    expect(await row('David').locator('[data-test="row-low"]').textContent()).toBe('Peu observé');
    expect(await row('David').locator('td.latest-column').textContent()).toBe('Octobre');
    expect(await row('Ada').locator('td.latest-column').textContent()).toBe('Janvier');
    expect(await panel().locator('[data-test="observations-rule"]').textContent()).toContain('« Peu observé »');

    // December to January: the calendar's turn inside the school year.
    await choosePeriod('Plusieurs mois', [
      ['Début de la période', 'Décembre'],
      ['Fin de la période', 'Janvier'],
    ]);
    expect((await shownCounts()).map(([name, language, , total]) => [name, language, total])).toEqual([
      ['Ada', '2', '2'],
      ['Bruno', '2', '2'],
      ['Chloé', '0', '0'],
      ['David', '0', '0'],
      ['Emma', '2', '2'],
      ['Farid', '2', '2'],
    ]);
    await expect.poll(() => settingsFile().observationsPeriod).toEqual({ kind: 'months', start: 'Décembre', end: 'Janvier' });

    await choosePeriod('Un mois', [['Mois', 'Novembre']]);
    expect((await shownCounts()).map(([, language, second]) => language + second).join(' ')).toBe('02 02 02 00 02 02');
    await expect.poll(() => settingsFile().observationsPeriod).toEqual({ kind: 'month', month: 'Novembre' });

    await choosePeriod("Toute l'année");
    await panel().locator('[data-test="observations-sort"]').getByRole('button', { name: 'Les moins observés d’abord' }).click();
    expect((await shownCounts()).map(([name]) => name)).toEqual(['David', 'Chloé', 'Ada', 'Bruno', 'Emma', 'Farid']);

    await page.setViewportSize({ width: 1366, height: 768 });
    await panel().scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots(), 'observations-1366x768.png'), fullPage: false });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await panel().scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots(), 'observations-1920x1080.png'), fullPage: false });
    await page.setViewportSize({ width: 1366, height: 768 });
    await panel().locator('[data-test="observations-sort"]').getByRole('button', { name: 'Par nom' }).click();
  });

  test('a click on a count opens that pupil at that domain', async () => {
    await cell('Chloé', 0).locator('a').click();
    await expect.poll(() => new URL(page.url()).pathname.endsWith(`/${classroomId}/${pupils.get('Chloé')}`)).toBe(true);
    expect(new URL(page.url()).searchParams.get('domaine')).toBe(domainIds[0]);
    // The domain's main skills are shown: the branch is open, the others stay closed.
    const first = skillsOf(0, 1)[0];
    await page.locator('[data-test="pupil-tree"] .node-title', { hasText: first.mainSkill }).first().waitFor();
    expect(await page.locator('[data-test="pupil-tree"] .node-title', { hasText: skillsOf(1, 1)[0].mainSkill }).count()).toBe(0);
    await page.goBack();
    await page.getByRole('button', { name: 'Observations de la classe' }).click();
    await panel().locator('[data-test="observations-table"]').waitFor();
  });

  test('the unobserved pupils, ticked, start a group validation with them chosen', async () => {
    await panel().getByRole('button', { name: 'Sélectionner les peu observés' }).click();
    const group = panel().locator('[data-test="observations-group-validation"]');
    expect(await group.textContent()).toContain('(2)');
    await group.click();
    const dialog = page.locator('.q-dialog [data-test="valid-group-skill-dialog"]');
    await dialog.waitFor();
    expect(await dialog.locator('[data-test="pupils-toggle"]').textContent()).toContain('2 élèves sélectionnés');
    const ticked = await dialog
      .locator('.students-select-form .q-checkbox[aria-checked="true"]')
      .evaluateAll((boxes) => boxes.map((box) => box.textContent?.trim()));
    expect(ticked).toEqual(['Chloé', 'David']);

    const skill = skillsOf(0, 5)[4];
    const choose = async (label: string, option: string) => {
      await dialog.locator('.q-field', { has: page.locator('.q-field__label', { hasText: new RegExp(`^${label}$`) }) }).first().click();
      await page.getByRole('option', { name: option, exact: true }).click();
    };
    await choose('Domaine', skill.domain);
    await choose('Compétence principale', skill.mainSkill);
    await choose('Compétence', skill.title);
    await choose('Obtention', 'Mars');
    await dialog.getByRole('button', { name: 'Valider' }).click();
    await page.locator('.q-notification', { hasText: 'La compétence a été validée pour 2 élèves.' }).waitFor();
    // Written for those two only, and the table follows.
    const written = await db.getConnector().select<{ student: string }>(
      "SELECT student FROM student_skill WHERE id = ?1 AND data LIKE '%\"obtainingMonth\":\"Mars\"%'",
      [skill.id],
    );
    expect(written.map((entry) => entry.student).sort()).toEqual([pupils.get('Chloé'), pupils.get('David')].sort());
    await expect.poll(async () => (await shownCounts()).find(([name]) => name === 'Chloé')?.[1]).toBe('1');
    expect((await readStore(page)).currentClassroom).toBe(classroomId);
  });

  test('prints on one A4 landscape sheet through the print window', async () => {
    const context = page.context();
    const opened = context.waitForEvent('page', { predicate: (candidate) => candidate.url().includes('/src-print'), timeout: 20000 });
    await panel().getByRole('button', { name: 'Imprimer le tableau' }).click();
    const print = await opened;
    const printProblems = watchProblems(print);
    const sheet = print.locator('[data-test="observations-sheet"]');
    await sheet.waitFor();
    expect(await sheet.locator('h1').textContent()).toContain('Grande section');
    expect(await sheet.locator('tbody tr').count()).toBe(names.length);
    // No notebook, no export of pupils' notebooks beside it.
    expect(await print.locator('.pupil-notebook').count()).toBe(0);
    expect(await print.locator('[data-test="export-pdf"]').count()).toBe(0);
    await print.evaluate(() => document.fonts.ready);
    const pdf = path.join(shots(), 'observations-sheet.pdf');
    await print.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    expect(info).toMatch(/Pages:\s+1\n/);
    // A4 landscape: 842 by 595 points.
    expect(info).toMatch(/Page size:\s+841\.\d+ x 59[45]\.\d+ pts/);
    execFileSync('pdftoppm', ['-png', '-r', '80', '-singlefile', pdf, path.join(shots(), 'observations-sheet')]);
    expect(printProblems).toEqual([]);
    await print.close();
  });

  test('an archived classroom of an earlier year shows its own table, read only', async () => {
    const earlier = await db.createClassroom('Petite section', 2019, builtInModels.get('Petite section')!);
    const pupil = await db.createStudent(earlier, 'Zoé');
    const [skill] = await db.getConnector().select<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=2 LIMIT 1', [earlier]);
    await db.updateStudentSkillOptions(pupil, skill.id, { comment: '', obtainingMonth: 'Mai', valid: true, picture: '' });
    await db.setClassroomArchiveState(earlier, true);

    await openSettings();
    await page.locator('.q-dialog .q-tab').filter({ hasText: 'Archives' }).click();
    await page.locator('[data-test="archived-observations"]').click();
    const dialog = page.locator('[data-test="observations-dialog"]');
    await dialog.locator('[data-test="observations-table"]').waitFor();
    expect(await dialog.locator('[data-test="observations-read-only"]').textContent()).toContain('Classe archivée');
    expect(await dialog.locator('tbody tr').count()).toBe(1);
    expect(await dialog.locator('tbody td.count-cell .count').last().textContent()).toBe('1');
    // Nothing to tick, nothing to open, no group validation.
    expect(await dialog.locator('.q-checkbox').count()).toBe(0);
    expect(await dialog.locator('a').count()).toBe(0);
    expect(await dialog.locator('[data-test="observations-group-validation"]').count()).toBe(0);
    expect(problems).toEqual([]);
  });
});

/** Opens the settings dialog as the header's menu does. */
async function openSettings(): Promise<void> {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
  await page.locator('.q-dialog .q-tab').filter({ hasText: 'Archives' }).waitFor();
}
