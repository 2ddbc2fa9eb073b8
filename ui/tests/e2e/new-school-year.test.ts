// A new school year end to end, in Chromium against the real program: a Petite section of
// three pupils with results goes on to Moyenne section with two of them.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { rows, stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder } from '../support/program';
import { openWindow, repositoryHost } from './repository-window';
import { notificationTexts, pathOf, uuidPath, waitForRoute } from './shell-helpers';

let host: NodeHost;
let db: Database;
let browser: Browser;
let page: Page;
let problems: string[];
let petite = '';
const pupils = new Map<string, string>();

const shots = () => artifactsFolder('new-school-year');

// Every row of a classroom, to show it unchanged.
const classroomContent = (room: string) =>
  Promise.all([
    rows('SELECT * FROM classroom_skill WHERE classroom = ?1 ORDER BY rowid', [room]),
    rows('SELECT * FROM student WHERE classroom = ?1 ORDER BY rowid', [room]),
    rows(
      `SELECT student_skill.* FROM student_skill JOIN student ON student.id = student_skill.student
       WHERE student.classroom = ?1 ORDER BY student_skill.rowid`,
      [room],
    ),
  ]);

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  petite = await db.createClassroom('PS Les Coccinelles', 2024, builtInModels.get('Petite section')!);
  const names = ['Ada', 'Bruno', 'Chloé'];
  (await db.createStudents(petite, names)).forEach((id, index) => pupils.set(names[index], id));
  const [skill] = await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom = ?1 AND depth = 2', [petite]);
  for (const [name, id] of pupils) {
    await db.updateStudentSkillOptions(id, skill.id, { comment: `Bravo ${name}`, obtainingMonth: 'Mai', valid: true, picture: '' });
  }
  ({ browser, page, problems } = await openWindow(host));
  await page.locator('[data-test="classroom-menu"]').waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

describe('a new school year', { timeout: 90000 }, () => {
  test('takes two of three pupils from Petite to Moyenne section, linked, and archives the old classroom alone', async () => {
    const before = await classroomContent(petite);
    const [oldRow] = await rows('SELECT * FROM classroom WHERE id = ?1', [petite]);

    await page.locator('[data-test="classroom-menu"]').click();
    await page.locator('.q-menu .q-item').filter({ hasText: 'Nouvelle année scolaire…' }).click();
    const dialog = page.locator('[data-test="new-school-year"]');
    await dialog.getByText('Chloé').waitFor();

    // What the dialog proposes: every pupil, the next section, the next year, archiving.
    expect(await dialog.getByRole('checkbox', { checked: true }).allTextContents()).toEqual([
      'Ada',
      'Bruno',
      'Chloé',
      "Archiver l'ancienne classe",
    ]);
    expect(await dialog.getByRole('textbox', { name: 'Nom de la classe' }).inputValue()).toBe('MS Les Coccinelles');
    expect(await dialog.getByRole('textbox', { name: 'Année scolaire' }).inputValue()).toBe('Année 2025/2026');
    await expect.poll(() => dialog.locator('.q-select .q-field__native').first().textContent()).toBe('Moyenne section');

    await dialog.getByRole('checkbox', { name: 'Bruno' }).click();
    await page.screenshot({ path: path.join(shots(), 'new-school-year-1366.png') });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.screenshot({ path: path.join(shots(), 'new-school-year-1920.png') });
    await page.setViewportSize({ width: 1366, height: 768 });

    expect(await dialog.locator('[data-test="new-year-heading"]').innerText()).toBe(
      "Fin de l'année 2024/2025 pour la classe PS Les Coccinelles : ses élèves passent dans une classe de l'année 2025/2026.",
    );
    // The button says what it does: a new classroom is created, an existing one receives them.
    const go = dialog.locator('[data-test="new-year-go"]');
    expect(await go.textContent()).toContain('Créer la classe');
    await go.click();
    await waitForRoute(page, (route) => route !== `/${petite}` && uuidPath.test(route));
    await dialog.waitFor({ state: 'hidden' });
    const moyenne = pathOf(page).slice(1);
    expect(await notificationTexts(page, 'secondary')).toContain(
      "2 élèves inscrits en MS Les Coccinelles. L'ancienne classe « PS Les Coccinelles » est archivée : elle reste consultable dans Paramètres, onglet « Archives ». L'élève non coché y reste.",
    );
    await page.screenshot({ path: path.join(shots(), 'new-school-year-done-1366.png') });

    // The new classroom: the Moyenne section tree, the two pupils, each linked to last year.
    expect(await db.getClassroom(moyenne)).toMatchObject({ name: 'MS Les Coccinelles', startYear: 2025, archived: 0 });
    const tree = await db.getModelFromClassroom(moyenne, 'MS');
    expect(tree.skills.map((domain) => domain.title)).toEqual(builtInModels.get('Moyenne section')!.skills.map((d) => d.title));
    const moved = await db.getStudents(moyenne);
    expect(moved.map((pupil) => [pupil.name, pupil.valid])).toEqual([
      ['Ada', 0],
      ['Chloé', 0],
    ]);
    for (const pupil of moved) {
      expect(await db.getPreviousStudent(pupil.id)).toBe(pupils.get(pupil.name));
      const nodes = await rows<{ id: string }>('SELECT id FROM student_skill WHERE student = ?1 ORDER BY position', [pupil.id]);
      const classroomNodes = await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom = ?1 ORDER BY rowid', [moyenne]);
      expect(nodes).toEqual(classroomNodes);
    }

    // The old classroom: archived, and nothing else changed.
    expect(await rows('SELECT * FROM classroom WHERE id = ?1', [petite])).toEqual([{ ...oldRow, archived: 1 }]);
    expect(await classroomContent(petite)).toEqual(before);
    expect(await page.locator('.q-tab').allTextContents()).not.toContain('PS Les Coccinelles');

    // Where the notification says: its school year written as everywhere else.
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.locator('.q-menu .q-item').filter({ hasText: 'Paramètres' }).click();
    await page.getByRole('tab', { name: 'Archives' }).click();
    const archived = page.locator(`[data-test="tab-archives"] [data-classroom="${petite}"]`);
    expect(await archived.innerText()).toMatch(/^PS Les Coccinelles\nAnnée 2024\/2025/);
    await page.screenshot({ path: path.join(shots(), 'archives-1366.png') });
    await page.keyboard.press('Escape');
    expect(problems).toEqual([]);
  });
});
