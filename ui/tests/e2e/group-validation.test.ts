// Group validation end to end, in Chromium against the real program: the classroom and its
// pupils are made by the real repository from Node, then the teacher works in the page.
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder, repositoryRoot } from '../support/program';
import { openWindow, repositoryHost } from './repository-window';
import { answerPicker, holdAnswers, notificationTexts, readStore } from './shell-helpers';

let host: NodeHost;
let db: Database;
let browser: Browser;
let page: Page;
let problems: string[];
let classroomId = '';
const pupils = new Map<string, string>();
const names = ['Ada', 'Bruno', 'Chloé', 'David', 'Emma'];

interface Skill {
  id: string;
  title: string;
  mainSkill: string;
  domain: string;
}
let skills: Skill[] = [];

const shots = () => artifactsFolder('group-validation');

beforeAll(async () => {
  // The test answers the file picker of "Ajouter une image".
  ({ host, db } = await repositoryHost({ args: ['--test-pickers'] }));
  classroomId = await db.createClassroom('Grande section', 2024, builtInModels.get('Grande section')!);
  for (const name of names) pupils.set(name, await db.createStudent(classroomId, name));
  skills = await db
    .getConnector()
    .select<Skill>(
      `SELECT skill.id AS id, skill.title AS title, main.title AS mainSkill, domain.title AS domain
       FROM classroom_skill AS skill JOIN classroom_skill AS main ON main.id = skill.parent
       JOIN classroom_skill AS domain ON domain.id = main.parent
       WHERE skill.classroom = ?1 AND skill.depth = 2 ORDER BY skill.rowid`,
      [classroomId],
    );
  // Bruno already has the first skill, with his own comment and picture.
  await db.updateStudentSkillOptions(pupils.get('Bruno')!, skills[0].id, {
    valid: true,
    obtainingMonth: 'Octobre',
    comment: 'Son propre commentaire',
    skillId: skills[0].id,
    picture: 'pictures/bruno.jpg',
  });

  ({ browser, page, problems } = await openWindow(host));
  await page.getByRole('button', { name: 'Valider une compétence de groupe' }).waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

const dialog = (): Locator => page.locator('.q-dialog [data-test="valid-group-skill-dialog"]');
const pupilsButton = (): Locator => dialog().locator('[data-test="pupils-toggle"]');
const picker = (): Locator => dialog().locator('.students-select-form');

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

const field = (label: string): Locator =>
  dialog()
    .locator('.q-field')
    .filter({ has: page.locator('.q-field__label', { hasText: new RegExp(`^${escape(label)}$`) }) })
    .first();

async function choose(label: string, option: string): Promise<void> {
  await field(label).click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

async function open(): Promise<void> {
  await page.getByRole('button', { name: 'Valider une compétence de groupe' }).click();
  await dialog().waitFor();
  // The tree has arrived once the first list is offered.
  await field('Domaine').waitFor();
}

async function chooseSkill(skill: Skill): Promise<void> {
  await choose('Domaine', skill.domain);
  await choose('Compétence principale', skill.mainSkill);
  await choose('Compétence', skill.title);
}

async function showPupils(): Promise<void> {
  if ((await picker().isVisible()) === false) await pupilsButton().click();
  await picker().waitFor();
}

const ticked = (): Promise<string[]> =>
  picker()
    .locator('.q-checkbox[aria-checked="true"]')
    .evaluateAll((boxes) => boxes.map((box) => box.textContent?.trim() ?? ''));

async function setPupils(chosen: string[]): Promise<void> {
  await showPupils();
  await picker().getByRole('button', { name: 'Aucun' }).click();
  for (const name of chosen) await picker().getByRole('checkbox', { name, exact: true }).click();
}

/** The stored result of a pupil's skill, parsed. */
async function resultOf(pupil: string, skillId: string): Promise<Record<string, unknown>> {
  const [row] = await db
    .getConnector()
    .select<{ data: string }>('SELECT data FROM student_skill WHERE student = ?1 AND id = ?2', [pupils.get(pupil)!, skillId]);
  return JSON.parse(row.data) as Record<string, unknown>;
}

async function validCounts(): Promise<Record<string, number>> {
  return Object.fromEntries((await readStore(page)).students.map((student) => [student.name, student.valid]));
}

const sideMenuChips = (): Promise<string[]> => page.locator('.side-menu [data-student] .q-chip').allTextContents();

async function clearNotifications(): Promise<void> {
  await page.evaluate(() => document.querySelectorAll('.q-notification').forEach((note) => note.remove()));
}

describe('group validation', () => {
  test('an opening starts with every pupil and no skill; "Tous", "Aucun" and "Inverse" both ways', async () => {
    await open();
    expect(await pupilsButton().textContent()).toContain('5 élèves sélectionnés');
    expect(await field('Compétence principale').count()).toBe(0);
    await showPupils();
    expect(await ticked()).toEqual(names);

    await picker().getByRole('button', { name: 'Inverse' }).click();
    expect(await ticked()).toEqual([]);
    expect(await pupilsButton().textContent()).toContain('Aucun élève sélectionné');
    await picker().getByRole('button', { name: 'Inverse' }).click();
    expect(await ticked()).toEqual(names);

    await setPupils(['David']);
    expect(await pupilsButton().textContent()).toContain('1 élève sélectionné');
    await picker().getByRole('button', { name: 'Inverse' }).click();
    expect(await ticked()).toEqual(['Ada', 'Bruno', 'Chloé', 'Emma']);
    await picker().getByRole('button', { name: 'Tous' }).click();
    expect(await ticked()).toEqual(names);

    // A skill chosen, fewer pupils, then closed without validating...
    await chooseSkill(skills[1]);
    await choose('Obtention', 'Mai');
    await setPupils(['Ada']);
    await dialog().getByRole('button', { name: 'Annuler' }).click();
    await dialog().waitFor({ state: 'hidden' });
    // ...and the next opening starts again with everyone and no skill.
    await open();
    expect(await pupilsButton().textContent()).toContain('5 élèves sélectionnés');
    expect(await field('Compétence principale').count()).toBe(0);
    expect(await dialog().getByRole('button', { name: 'Valider' }).count()).toBe(0);
    await showPupils();
    expect(await ticked()).toEqual(names);
    await dialog().getByRole('button', { name: 'Annuler' }).click();
    await dialog().waitFor({ state: 'hidden' });
    expect(await resultOf('Ada', skills[1].id)).toMatchObject({ valid: false, obtainingMonth: '' });
  });

  test('"Valider" waits for a month; with every pupil unticked it closes and writes nothing', async () => {
    await open();
    await chooseSkill(skills[2]);
    const validate = dialog().getByRole('button', { name: 'Valider' });
    expect(await validate.isDisabled()).toBe(true);
    await choose('Obtention', 'Juin');
    expect(await validate.isDisabled()).toBe(false);
    await setPupils([]);
    await clearNotifications();
    await validate.click();
    await dialog().waitFor({ state: 'hidden' });
    // Give a wrongly started write time to land before looking.
    await page.waitForTimeout(500);
    for (const name of names) expect(await resultOf(name, skills[2].id)).toMatchObject({ valid: false, obtainingMonth: '' });
    expect(await notificationTexts(page, 'secondary')).toEqual([]);
  });

  test('three of five pupils get the same result, one after the other in the order they were ticked', async () => {
    // A log of writes, in the order SQLite received them.
    const connector = db.getConnector();
    await connector.execute('CREATE TABLE write_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, student TEXT)');
    await connector.execute(
      'CREATE TRIGGER log_writes AFTER UPDATE OF data ON student_skill BEGIN INSERT INTO write_log (student) VALUES (NEW.student); END',
    );
    const before = await validCounts();
    await open();
    await chooseSkill(skills[0]);
    await dialog().getByLabel('Commentaire').fill('Atelier pâte à sel');
    await choose('Obtention', 'Mars');
    // A real photograph of the work: the page itself, as a JPEG.
    const photo = path.join(host.root, 'atelier.jpg');
    await page.screenshot({ path: photo, type: 'jpeg' });
    await answerPicker(host, photo);
    await dialog().locator('[data-test="picture-add"]').click();
    await dialog().locator('[data-test="picture"]').waitFor();
    await setPupils(['Emma', 'Bruno', 'Chloé']);
    expect(await pupilsButton().textContent()).toContain('3 élèves sélectionnés');
    await dialog().screenshot({ path: path.join(shots(), 'group-dialog-1366.png') });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await dialog().screenshot({ path: path.join(shots(), 'group-dialog-1920.png') });
    await page.setViewportSize({ width: 1366, height: 768 });
    await clearNotifications();
    await dialog().getByRole('button', { name: 'Valider' }).click();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => notificationTexts(page, 'secondary')).toEqual(['La compétence a été validée pour 3 élèves.']);

    const log = await connector.select<{ student: string }>('SELECT student FROM write_log ORDER BY seq');
    expect(log.map((row) => row.student)).toEqual(['Emma', 'Bruno', 'Chloé'].map((name) => pupils.get(name)));
    const picture = String((await resultOf('Emma', skills[0].id)).picture);
    expect(picture).toMatch(/^pictures\/[0-9a-f-]{36}\.jpg$/);
    // One imported file, shared by every pupil who received the result.
    expect(existsSync(path.join(host.appConfigDir, picture))).toBe(true);
    const expected = { skillId: skills[0].id, comment: 'Atelier pâte à sel', obtainingMonth: 'Mars', valid: true, picture };
    for (const name of ['Emma', 'Bruno', 'Chloé']) expect(await resultOf(name, skills[0].id)).toEqual(expected);
    // Bruno's own comment and picture are replaced; the others are untouched.
    for (const name of ['Ada', 'David']) expect(await resultOf(name, skills[0].id)).toMatchObject({ valid: false, comment: '' });
    const [row] = await connector.select<{ data: string }>('SELECT data FROM student_skill WHERE student = ?1 AND id = ?2', [
      pupils.get('Chloé')!,
      skills[0].id,
    ]);
    expect(row.data).toBe(JSON.stringify(expected));

    // The side menu counts the new results (Bruno had this one already).
    const after = await validCounts();
    expect(after).toEqual({ ...before, Chloé: before.Chloé + 1, Emma: before.Emma + 1 });
    await expect.poll(sideMenuChips).toEqual(names.map((name) => after[name]).filter((n) => n > 0).map(String));
    await connector.execute('DROP TRIGGER log_writes');
    await connector.execute('DROP TABLE write_log');
  });

  test('a photograph still importing when the dialog is left is removed once imported', async () => {
    const folder = path.join(host.appConfigDir, 'pictures');
    const had = readdirSync(folder).sort();
    await open();
    await chooseSkill(skills[4]);
    const copy = await holdAnswers(page, (call) => call.name === 'copy_picture');
    await answerPicker(host, path.join(repositoryRoot, 'public', 'pencils.jpg'));
    await dialog().locator('[data-test="picture-add"]').click();
    await expect.poll(copy.held).toBe(1);
    await dialog().getByRole('button', { name: 'Annuler' }).click();
    await dialog().waitFor({ state: 'detached' });
    // Written by the host meanwhile.
    await expect.poll(() => readdirSync(folder).length).toBe(had.length + 1);
    await copy.release();
    await expect.poll(() => readdirSync(folder).sort()).toEqual(had);
    for (const name of names) expect(await resultOf(name, skills[4].id)).toMatchObject({ valid: false, picture: '' });
  });

  test('a write the database refuses stops the pupils after it; those before keep their result', async () => {
    const connector = db.getConnector();
    await connector.execute(
      `CREATE TRIGGER refuse_david BEFORE UPDATE OF data ON student_skill WHEN NEW.student = '${pupils.get('David')}'
       BEGIN SELECT RAISE(ABORT, 'écriture refusée'); END`,
    );
    const skill = skills[3];
    await open();
    await chooseSkill(skill);
    await choose('Obtention', 'Avril');
    await clearNotifications();
    await dialog().getByRole('button', { name: 'Valider' }).click();
    await dialog().waitFor({ state: 'hidden' });
    await expect.poll(() => notificationTexts(page, 'negative')).toEqual([expect.stringContaining('écriture refusée')]);
    expect(await notificationTexts(page, 'secondary')).toEqual([]);
    for (const name of ['Ada', 'Bruno', 'Chloé']) expect(await resultOf(name, skill.id)).toMatchObject({ valid: true, obtainingMonth: 'Avril' });
    for (const name of ['David', 'Emma']) expect(await resultOf(name, skill.id)).toMatchObject({ valid: false, obtainingMonth: '' });
    // The side menu follows what was written.
    await expect.poll(async () => (await validCounts()).Ada).toBe(1);
    await connector.execute('DROP TRIGGER refuse_david');
    expect(problems.filter((problem) => !problem.includes('écriture refusée'))).toEqual([]);
  });
});
