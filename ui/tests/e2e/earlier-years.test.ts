// The child's earlier school years in the pupil page, in Chromium against the real program:
// Ada's Petite section with results, a comment, a photo and an assessment, carried into
// Moyenne section; Zoé, met this year, has no earlier year.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { schoolMonthOf } from '../../main/student/earlier-years';
import { rows, stopHost } from '../support/data-layer';
import { jpegWithOrientation } from '../support/jpeg-fixture';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder } from '../support/program';
import { openWindow, repositoryHost } from './repository-window';

let host: NodeHost;
let db: Database;
let browser: Browser;
let page: Page;
let problems: string[];
let adaPs = '';
let adaMs = '';

const domain = 'Acquérir les premiers outils mathématiques';
const shared = "Je connais la suite des nombres jusqu'à ...";
const picture = 'pictures/5b1f0c3e-8d2a-4c51-9e0b-2f6a7d3c9e11.jpg';
const shots = () => artifactsFolder('earlier-years');

// The row of a skill, found by its domain's title and its own, for one pupil.
async function skillRow(student: string, domainTitle: string, title: string): Promise<{ id: string; data: string }> {
  const [row] = await rows<{ id: string; data: string }>(
    `SELECT skill.id, skill.data FROM student_skill skill
     JOIN student_skill main ON main.student = skill.student AND main.id = skill.parent
     JOIN student_skill domain ON domain.student = skill.student AND domain.id = main.parent
     WHERE skill.student = ?1 AND domain.title = ?2 AND skill.title = ?3`,
    [student, domainTitle, title],
  );
  return row;
}

const sideMenuItem = (name: string): Locator => page.locator('.side-menu [data-student]').filter({ hasText: name });
const panel = (): Locator => page.locator('[data-test="earlier-years"]');
const tree = (): Locator => page.locator('[data-test="pupil-tree"]');

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  const petite = await db.createClassroom('PS Les Coccinelles', 2024, builtInModels.get('Petite section')!);
  [adaPs] = await db.createStudents(petite, ['Ada']);
  const counting = await skillRow(adaPs, domain, shared);
  await db.updateStudentSkillOptions(adaPs, counting.id, { comment: "Compte jusqu'à 5", obtainingMonth: 'Mars', valid: true, picture });
  const [other] = await rows<{ id: string }>('SELECT id FROM student_skill WHERE student = ?1 AND depth = 2 ORDER BY position LIMIT 1', [adaPs]);
  await db.updateStudentSkillOptions(adaPs, other.id, { comment: '', obtainingMonth: 'Octobre', valid: true, picture: '' });
  await db.updateStudentEvaluation(adaPs, '<p>Une belle année de découvertes.</p>');
  const moyenne = await db.startNewSchoolYear({
    from: petite,
    students: [adaPs],
    destination: { kind: 'new', name: 'MS Les Coccinelles', startYear: 2025, model: builtInModels.get('Moyenne section')! },
    archive: true,
  });
  [adaMs] = (await db.getStudents(moyenne)).map((pupil) => pupil.id);
  await db.createStudent(moyenne, 'Zoé');
  ({ browser, page, problems } = await openWindow(host));
  mkdirSync(path.join(host.appConfigDir, 'pictures'), { recursive: true });
  writeFileSync(path.join(host.appConfigDir, picture), await jpegWithOrientation(page, 320, 240, 1));
  await sideMenuItem('Ada').waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

describe('the earlier years of a pupil', { timeout: 90000 }, () => {
  test('are listed, open read-only, and a skill acquired then is validated again only on a click', async () => {
    const psRows = await rows('SELECT * FROM student_skill WHERE student = ?1 ORDER BY rowid', [adaPs]);

    await sideMenuItem('Ada').click();
    // The panel shows before its years have been counted.
    await expect.poll(() => panel().locator('[data-test="earlier-year"]').allInnerTexts()).toEqual([
      expect.stringMatching(/^PS Les Coccinelles\nAnnée 2024\/2025 · 2 compétences acquises/),
    ]);
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.screenshot({ path: path.join(shots(), 'earlier-years-panel-1366.png') });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.screenshot({ path: path.join(shots(), 'earlier-years-panel-1920.png') });
    await page.setViewportSize({ width: 1366, height: 768 });

    // The year, to read only: its results with their months, the comment, the photo, the assessment.
    await panel().locator('[data-test="earlier-year"]').click();
    const year = page.locator('[data-test="earlier-year-dialog"]');
    await year.getByText('Une belle année de découvertes.').waitFor();
    expect(await year.locator('.q-card__section').first().innerText()).toContain('PS Les Coccinelles — 2024/2025');
    const counting = year.locator('[data-test="earlier-skill"]').filter({ hasText: shared });
    await expect.poll(() => counting.innerText()).toContain('mars 2025');
    expect(await counting.locator('[data-test="earlier-comment"]').innerText()).toBe("Compte jusqu'à 5");
    // Photos load as they scroll into sight: a year holds many.
    await counting.scrollIntoViewIfNeeded();
    await expect.poll(() => counting.locator('img').evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(320);
    await expect.poll(() => year.getByText('octobre 2024').count()).toBe(1);
    expect(await year.locator('input, textarea, select, [contenteditable="true"]').count()).toBe(0);
    // Its only buttons close it.
    expect(await year.getByRole('button', { name: 'Fermer' }).count()).toBe(2);
    expect(await year.getByRole('button').count()).toBe(2);
    await page.screenshot({ path: path.join(shots(), 'earlier-year-dialog-1366.png') });
    await year.getByRole('button', { name: 'Fermer' }).last().click();
    await year.waitFor({ state: 'hidden' });

    // This year's tree tells which skill was acquired then; showing it writes nothing.
    await page.locator('input[data-test="tree-filter"]').fill('suite des nombres');
    const hint = tree().locator('[data-test="acquired-before"]');
    await expect.poll(() => hint.allInnerTexts()).toEqual([expect.stringContaining("Acquise en Petite section, mars 2025 — Compte jusqu'à 5")]);
    await tree().locator('.q-tree__node-header').filter({ hasText: shared }).click();
    const card = page.locator('[data-test="skill-form-card"]');
    await card.locator('[data-test="acquired-before-card"]').getByText('Acquise en Petite section, mars 2025').waitFor();
    expect(await card.locator('[data-test="acquired-before-comment"]').innerText()).toBe("Compte jusqu'à 5");
    await page.screenshot({ path: path.join(shots(), 'earlier-years-card-1366.png') });
    const before = await skillRow(adaMs, domain, shared);
    expect(JSON.parse(before.data)).toMatchObject({ valid: false, obtainingMonth: '' });
    expect((await db.getStudents((await db.getStudent(adaMs)).classroom)).find((p) => p.id === adaMs)?.valid).toBe(0);

    // One click validates it for this year, in the current month, with the level noted then;
    // last year stays as it was.
    const month = schoolMonthOf(new Date());
    await card.locator('[data-test="revalidate"]').click();
    await expect
      .poll(async () => JSON.parse((await skillRow(adaMs, domain, shared)).data))
      .toMatchObject({ valid: true, obtainingMonth: month, comment: "Compte jusqu'à 5" });
    expect(await card.locator('[data-test="result-comment"]').inputValue()).toBe("Compte jusqu'à 5");
    await card.locator('[data-test="result-cancel"]').waitFor();
    await expect.poll(() => card.locator('[data-test="revalidate"]').count()).toBe(0);
    await expect.poll(() => hint.count()).toBe(0);
    expect(await rows('SELECT * FROM student_skill WHERE student = ?1 ORDER BY rowid', [adaPs])).toEqual(psRows);

    // A child met this year: no panel, and Ada's is not left on screen.
    await sideMenuItem('Zoé').click();
    await page.locator('.q-breadcrumbs').getByText('Zoé').waitFor();
    await tree().waitFor();
    await panel().waitFor({ state: 'detached' });
    expect(problems).toEqual([]);
  });
});
