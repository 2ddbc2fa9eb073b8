// Every edit on the pupil page lands on the pupil and the skill it was made on, whatever the
// teacher clicks before it completes: a photograph still importing when another skill or
// another pupil is chosen, and a month, a comment or an assessment typed just after a change
// of pupil, before that pupil's record has arrived. Also: a picture import that cannot make
// the pictures folder says so.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { artifactsFolder, launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';
import { jpegWithOrientation } from '../support/jpeg-fixture';
import { addPupilList, answerPicker, createClassroomFromModel, holdAnswers } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let problems: string[];
let classroomId = '';
const pupils: Record<string, string> = {};
let bigHeic = '';

const dbPath = () => programSidePath(path.join(program.appConfigDir, 'data.sqlite'));

beforeAll(async () => {
  program = await launchProgram({ args: ['--test-pickers'] });
  let context;
  ({ browser, context } = await launchChromium());
  page = await context.newPage();
  page.setDefaultTimeout(10000);
  problems = watchProblems(page);
  await page.goto(program.address, { waitUntil: 'networkidle' });
  classroomId = await createClassroomFromModel(page, 'Grande section');
  await addPupilList(page, ['Alice Martin', 'Bruno Petit']);
  for (const row of await select<{ id: string; name: string }>('SELECT id, name FROM student')) pupils[row.name] = row.id;
  // A phone photograph of 6 megapixels: its import takes the host well over a second, time
  // enough to click elsewhere while the spinner turns.
  const jpeg = path.join(program.root, 'big.jpg');
  writeFileSync(jpeg, await jpegWithOrientation(page, 3000, 2000, 1));
  bigHeic = path.join(program.root, 'IMG_1234.HEIC');
  execFileSync('heif-enc', ['-q', '90', jpeg, '-o', bigHeic], { stdio: 'ignore' });
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

async function select<T = Record<string, unknown>>(query: string, params: unknown[] = []): Promise<T[]> {
  return page.evaluate(
    ({ dbPath, query, params }) => window.pivoineHost!.invoke('plugin:sqlite-store|select', { dbPath, query, params }),
    { dbPath: dbPath(), query, params },
  ) as Promise<T[]>;
}

interface ResultData {
  valid: boolean;
  obtainingMonth: string;
  comment: string;
  picture: string;
}

async function stored(pupil: string, title: string): Promise<ResultData> {
  const rows = await select<{ data: string }>('SELECT data FROM student_skill WHERE student=?1 AND title=?2', [pupils[pupil], title]);
  return JSON.parse(rows[0].data) as ResultData;
}

async function assessmentOf(pupil: string): Promise<string> {
  const rows = await select<{ evaluation: string }>('SELECT evaluation FROM student WHERE id=?1', [pupils[pupil]]);
  return rows[0].evaluation;
}

async function skillId(title: string): Promise<string> {
  return (await select<{ id: string }>('SELECT id FROM classroom_skill WHERE title=?1', [title]))[0].id;
}

const tree = (): Locator => page.locator('[data-test="pupil-tree"]');
const card = (): Locator => page.locator('[data-test="skill-form-card"]');
const editor = (): Locator => page.locator('[data-test="assessment-editor"]');
const sideMenuItem = (name: string): Locator => page.locator('.side-menu [data-student]').filter({ hasText: name });
const treeNode = (title: string): Locator =>
  tree()
    .locator('.q-tree__node-header')
    .filter({ has: page.locator('.node-title', { hasText: title }) })
    .first();

async function expand(title: string): Promise<void> {
  const header = treeNode(title);
  if ((await header.getAttribute('aria-expanded')) !== 'true') await header.locator('.q-tree__arrow').click();
  await expect.poll(() => header.getAttribute('aria-expanded')).toBe('true');
}

async function openPupil(name: string): Promise<void> {
  await sideMenuItem(name).click();
  await page.waitForURL(`**/${classroomId}/${pupils[name]}`);
  await expect.poll(() => page.locator('.student-view .text-h3').textContent()).toContain(name);
  await tree().waitFor();
}

/** Selects a skill, unless its card is already shown (selecting it again would close it). */
async function showSkill(title: string): Promise<void> {
  if ((await card().count()) > 0 && (await card().locator('.text-h6').textContent()) === title) return;
  await treeNode(title).click();
  await expect.poll(() => card().locator('.text-h6').textContent()).toBe(title);
}

async function chooseMonth(month: string): Promise<void> {
  await card().locator('[data-test="result-month"]').click();
  await page.getByRole('option', { name: month, exact: true }).click();
}

const physical = "Agir, s'exprimer, comprendre à travers l'activité physique";
const slalom = 'Je cours en slalomant.';
const relay = 'Je participe à une course de relais.';
const picturesNow = (): string[] => {
  const folder = path.join(program.appConfigDir, 'pictures');
  return existsSync(folder) ? readdirSync(folder).sort() : [];
};

describe('edits are bound to the pupil and the skill they were made on', () => {
  test('a photograph still importing when another skill is chosen lands on its own skill; the other keeps its photograph', async () => {
    await openPupil('Alice Martin');
    await expand(physical);
    await expand('Courir');
    // The relay already has a photograph.
    await showSkill(relay);
    const small = path.join(program.root, 'relais.jpg');
    writeFileSync(small, await jpegWithOrientation(page, 400, 300, 1));
    await answerPicker(program, small);
    await card().getByRole('button', { name: 'Ajouter une image' }).click();
    await card().locator('img[data-test="picture"]').waitFor();
    await expect.poll(async () => (await stored('Alice Martin', relay)).picture).not.toBe('');
    const relayPicture = (await stored('Alice Martin', relay)).picture;

    await showSkill(slalom);
    const before = picturesNow();
    // The import's answer comes only once the relay's record is on screen.
    const copy = await holdAnswers(page, (call) => call.name === 'copy_picture');
    await answerPicker(program, bigHeic);
    await card().getByRole('button', { name: 'Ajouter une image' }).click();
    await card().locator('[data-test="picture-busy"]').waitFor();
    await treeNode(relay).click();
    // The host reads the relay's record once the import is done.
    await expect.poll(() => card().locator('.text-h6').textContent(), { timeout: 30000 }).toBe(relay);
    await card().locator('img[data-test="picture"]').waitFor();
    await expect.poll(copy.held).toBe(1);
    await copy.release();

    await expect.poll(async () => (await stored('Alice Martin', slalom)).picture).not.toBe('');
    const slalomPicture = (await stored('Alice Martin', slalom)).picture;
    expect(picturesNow()).toEqual([...before, path.basename(slalomPicture)].sort());
    expect((await stored('Alice Martin', relay)).picture).toBe(relayPicture);
    // Back on the slalom, its card shows the photograph, and a later edit keeps it.
    await showSkill(slalom);
    await card().locator('img[data-test="picture"]').waitFor();
    await chooseMonth('Avril');
    await expect.poll(() => stored('Alice Martin', slalom)).toMatchObject({ obtainingMonth: 'Avril', picture: slalomPicture });
    expect((await stored('Bruno Petit', slalom)).picture).toBe('');
  });

  test('a photograph still importing when another pupil is chosen lands on the first pupil', async () => {
    await openPupil('Bruno Petit');
    await showSkill(slalom);
    const alice = await stored('Alice Martin', relay);
    await treeNode(relay).click();
    await answerPicker(program, bigHeic);
    await card().getByRole('button', { name: 'Ajouter une image' }).click();
    await card().locator('[data-test="picture-busy"]').waitFor();
    const busySince = Date.now();
    await sideMenuItem('Alice Martin').click();
    await page.waitForURL(`**/${classroomId}/${pupils['Alice Martin']}`);
    // The click came while the photograph was being imported.
    expect(Date.now() - busySince).toBeLessThan(1000);
    await expect.poll(async () => (await stored('Bruno Petit', relay)).picture).toMatch(/^pictures\/[0-9a-f-]{36}\.jpg$/);
    // Alice's relay is as it was, and the card shown is hers.
    await expect.poll(() => card().locator('.text-h6').textContent()).toBe(relay);
    expect(await stored('Alice Martin', relay)).toEqual(alice);
    await page.waitForTimeout(300);
    expect(await stored('Alice Martin', relay)).toEqual(alice);
  });

  test('until the new pupil\'s record has arrived nothing is editable, and what is typed then goes nowhere', async () => {
    // On Alice's slalom (month "Avril"), with her assessment written.
    await showSkill(slalom);
    await editor().click();
    await page.keyboard.type('Alice progresse.');
    await expect.poll(() => assessmentOf('Alice Martin')).toContain('Alice progresse.');
    const alice = { result: await stored('Alice Martin', slalom), assessment: await assessmentOf('Alice Martin') };
    const bruno = { result: await stored('Bruno Petit', slalom), assessment: await assessmentOf('Bruno Petit') };

    const slalomId = await skillId(slalom);
    // The page's reads of Bruno (not this test's own, which read single columns).
    const brunoReads = await holdAnswers(page, 
      (call) =>
        call.name === 'plugin:sqlite-store|select' &&
        (call.args.query ?? '').startsWith('SELECT *') &&
        (call.args.params ?? []).includes(pupils['Bruno Petit']),
    );
    await sideMenuItem('Bruno Petit').click();
    await page.waitForURL(`**/${classroomId}/${pupils['Bruno Petit']}`);
    await expect.poll(brunoReads.held).toBeGreaterThan(0);
    // Alice's result card and assessment are no longer open to edits.
    expect(await card().locator('textarea[data-test="result-comment"]').count()).toBe(0);
    expect(await card().locator('[data-test="result-month"]').count()).toBe(0);
    expect(await editor().getAttribute('contenteditable')).not.toBe('true');
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      await page.screenshot({ path: path.join(artifactsFolder('pupil-view'), `pupil-record-on-its-way-${width}.png`) });
    }
    await page.setViewportSize({ width: 1366, height: 768 });
    await editor().click({ force: true });
    await page.keyboard.type('Tapé trop tôt');
    await page.waitForTimeout(300);
    expect(await assessmentOf('Bruno Petit')).toBe(bruno.assessment);
    await brunoReads.release();

    // Bruno's own record arrives: what is now typed is his.
    await expect.poll(() => card().locator('textarea[data-test="result-comment"]').count()).toBe(1);
    await card().locator('textarea[data-test="result-comment"]').fill('Bruno');
    await chooseMonth('Juin');
    await expect
      .poll(() => stored('Bruno Petit', slalom))
      .toEqual({ ...bruno.result, skillId: slalomId, comment: 'Bruno', obtainingMonth: 'Juin' });
    expect(await stored('Alice Martin', slalom)).toEqual(alice.result);
    expect(await assessmentOf('Alice Martin')).toBe(alice.assessment);
    expect(await assessmentOf('Bruno Petit')).toBe(bruno.assessment);
    expect(problems).toEqual([]);
  });
});

describe('picture import failures', () => {
  test('a pictures folder that cannot be made is reported, and the value stays as it was', async () => {
    const folder = path.join(program.appConfigDir, 'pictures');
    const aside = `${folder}.aside`;
    renameSync(folder, aside);
    writeFileSync(folder, 'not a folder');
    try {
      await openPupil('Bruno Petit');
      await expand(physical);
      await expand('Sauter');
      await showSkill('Je saute haut.');
      const before = await stored('Bruno Petit', 'Je saute haut.');
      const source = path.join(program.root, 'saut.jpg');
      writeFileSync(source, await jpegWithOrientation(page, 400, 300, 1));
      await answerPicker(program, source);
      await card().getByRole('button', { name: 'Ajouter une image' }).click();
      await expect
        .poll(() => page.locator('.q-notification').filter({ hasText: "Le dossier des images n'a pas pu être créé" }).count())
        .toBeGreaterThan(0);
      await card().getByRole('button', { name: 'Ajouter une image' }).waitFor();
      expect(await stored('Bruno Petit', 'Je saute haut.')).toEqual(before);
    } finally {
      rmSync(folder);
      renameSync(aside, folder);
    }
    const log = path.join(program.appConfigDir, 'logs', 'Pivoine.log');
    await expect.poll(() => readFileSync(log, 'utf8')).toContain("Le dossier des images n'a pas pu être créé");
    expect(problems.filter((text) => !/Failed to load resource/.test(text))).toEqual([]);
  });
});
