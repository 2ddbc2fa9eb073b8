// The pupil page end to end, in Chromium against the real program: the tree and its filter,
// results saved as they are edited (in the order of the edits), validation, pictures imported
// through the file picker (a JPEG, and a phone's HEIC written as JPEG), a pupil-only skill,
// moving between pupils, the assessment and its sanitising, and deleting the pupil.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import grandeSection from '../../shared/models/grande-section.json';
import { artifactsFolder, launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';
import { jpegSize, jpegWithOrientation } from '../support/jpeg-fixture';
import { addPupilList, answerPicker, createClassroomFromModel } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let problems: string[];
let classroomId = '';
const pupils: Record<string, string> = {};

const shots = () => artifactsFolder('pupil-view');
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
  await addPupilList(page, ['Alice Martin', 'Bruno Petit', 'Chloé Durand']);
  for (const row of await select<{ id: string; name: string }>('SELECT id, name FROM student')) pupils[row.name] = row.id;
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

async function execute(query: string, params: unknown[] = []): Promise<void> {
  await page.evaluate(
    ({ dbPath, query, params }) => window.pivoineHost!.invoke('plugin:sqlite-store|execute', { dbPath, query, params }),
    { dbPath: dbPath(), query, params },
  );
}

/** The stored result text of one pupil's skill, found by its title. */
async function storedResult(pupil: string, title: string): Promise<string> {
  const rows = await select<{ data: string }>('SELECT data FROM student_skill WHERE student=?1 AND title=?2', [pupils[pupil], title]);
  return rows[0]?.data ?? '';
}

async function skillId(title: string): Promise<string> {
  const rows = await select<{ id: string }>('SELECT id FROM classroom_skill WHERE title=?1', [title]);
  return rows[0].id;
}

const dialog = (title: string): Locator => page.locator('.q-dialog').filter({ hasText: title });
const tree = (): Locator => page.locator('[data-test="pupil-tree"]');
const card = (): Locator => page.locator('[data-test="skill-form-card"]');
const sideMenuItem = (name: string): Locator => page.locator('.side-menu [data-student]').filter({ hasText: name });
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const treeNode = (title: string): Locator =>
  tree()
    .locator('.q-tree__node-header')
    .filter({ has: page.locator('.node-title', { hasText: new RegExp(`^${escape(title)}$`) }) })
    .first();
/** Opens a branch by its arrow, which does not select it. */
async function expand(title: string): Promise<void> {
  const header = treeNode(title);
  if ((await header.getAttribute('aria-expanded')) !== 'true') await header.locator('.q-tree__arrow').click();
  await expect.poll(() => header.getAttribute('aria-expanded')).toBe('true');
}
const visibleRootTitles = (): Promise<string[]> =>
  tree().locator(':scope > .q-tree__node:visible > .q-tree__node-header .node-title').allTextContents();

async function openPupil(name: string): Promise<void> {
  await sideMenuItem(name).click();
  await page.waitForURL(`**/${classroomId}/${pupils[name]}`);
  await expect.poll(() => page.locator('.student-view .text-h3').textContent()).toContain(name);
  await tree().waitFor();
}

async function chooseMonth(month: string): Promise<void> {
  await card().locator('[data-test="result-month"]').click();
  await page.getByRole('option', { name: month, exact: true }).click();
}

/** The colours of a shown picture 20 pixels below its top and above its bottom, at x 149. */
function topAndBottomColours(picture: Locator): Promise<number[][]> {
  return picture.evaluate((img: HTMLImageElement) => {
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const drawing = canvas.getContext('2d')!;
    drawing.drawImage(img, 0, 0);
    const at = (y: number) => Array.from(drawing.getImageData(149, y, 1, 1).data.slice(0, 3));
    return [at(20), at(canvas.height - 20)];
  });
}

async function expectNotification(text: string): Promise<void> {
  await expect.poll(() => page.locator('.q-notification').filter({ hasText: text }).count()).toBeGreaterThan(0);
}

async function screenshots(name: string): Promise<void> {
  await page.screenshot({ path: path.join(shots(), `${name}-1366.png`) });
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.screenshot({ path: path.join(shots(), `${name}-1920.png`) });
  await page.setViewportSize({ width: 1366, height: 768 });
}

const physical = "Agir, s'exprimer, comprendre à travers l'activité physique";
const slalom = 'Je cours en slalomant.';

describe('pupil page', () => {
  test('the side menu opens a pupil: breadcrumbs, title, the four buttons and the collapsed tree', async () => {
    await openPupil('Alice Martin');
    expect(await page.locator('.q-breadcrumbs').innerText()).toMatch(/Grande section[\s\S]*Alice Martin/);
    for (const label of ['Ajouter une compétence rapide', 'Imprimer', "Statistiques de l'élève", 'Supprimer', 'Autres actions']) {
      expect(await page.getByRole('button', { name: label }).count()).toBe(1);
    }
    // On one line at 1366 × 768, the year's end actions behind "Autres actions".
    const tops = await page.locator('.button-row > .q-btn').evaluateAll((buttons) => buttons.map((b) => b.getBoundingClientRect().top));
    expect(new Set(tops).size).toBe(1);
    await page.locator('[data-test="more-actions"]').click();
    expect(await page.locator('.q-menu .q-item').allInnerTexts()).toEqual(['assignment\nSynthèse de fin de cycle', 'ios_share\nExporter le carnet…']);
    await page.screenshot({ path: path.join(artifactsFolder('pupil-view'), 'pupil-page-more-actions-1366x768.png') });
    await page.keyboard.press('Escape');
    await page.locator('.q-menu').waitFor({ state: 'detached' });
    expect(await visibleRootTitles()).toEqual(grandeSection.skills.map((domain) => domain.title));
    // The domains' icons are Font Awesome's, whose sheet the window reads after its first screen.
    const drawnIcons = () =>
      tree()
        .locator('.domain-icon')
        .evaluateAll((icons) => icons.filter((icon) => getComputedStyle(icon).fontFamily.includes('Font Awesome') && getComputedStyle(icon, '::before').content.length === 3).length);
    await expect.poll(drawnIcons).toBe(grandeSection.skills.length);
    // Nothing valid yet: no knob anywhere.
    expect(await tree().locator('[data-test="progress-knob"]').count()).toBe(0);
    expect(await page.getByText('Bilan', { exact: true }).count()).toBe(1);
  });

  test('the filter filters from the first character and expands the tree from the fourth', async () => {
    const input = page.locator('input[data-test="tree-filter"]');
    const matching = (text: string) =>
      grandeSection.skills
        .filter((domain) => JSON.stringify(domain).toLowerCase().includes(text.toLowerCase()))
        .map((domain) => domain.title);
    await input.fill('cou');
    await expect.poll(visibleRootTitles).toEqual(matching('cou'));
    expect(matching('cou').length).toBeLessThan(grandeSection.skills.length);
    expect(await treeNode('Courir').isVisible()).toBe(false);
    await input.fill('cour');
    await expect.poll(() => treeNode('Courir').isVisible()).toBe(true);
    expect(await treeNode(slalom).isVisible()).toBe(true);
    // A main skill that matches shows only its matching skills.
    expect(await treeNode('Je participe à une course de relais.').isVisible()).toBe(true);
    expect(await treeNode('Je saute haut.').isVisible()).toBe(false);

    await input.fill('zzzz');
    await page.getByText('Aucun nœud trouvé').waitFor();
    await screenshots('pupil-filter-no-match');
    await page.getByLabel('Effacer le filtre').click();
    expect(await input.inputValue()).toBe('');
    await expect.poll(() => input.evaluate((element) => element === document.activeElement)).toBe(true);
    await expect.poll(visibleRootTitles).toEqual(grandeSection.skills.map((domain) => domain.title));
  });

  test('a month chosen on a skill that is not valid is stored at once, still not valid; "Valider" then validates', async () => {
    // Selecting a domain toggles it open or closed, and offers a pupil-only main skill.
    const wasOpen = await treeNode(physical).getAttribute('aria-expanded');
    await treeNode(physical).click();
    await page.locator('[data-test="pupil-skill-creation"]').waitFor();
    await expect.poll(() => treeNode(physical).getAttribute('aria-expanded')).not.toBe(wasOpen);
    await expand(physical);
    await expand('Courir');
    await treeNode(slalom).click();
    await card().waitFor();
    expect(await card().locator('.text-h6').textContent()).toBe(slalom);
    const valid = card().getByRole('button', { name: 'Valider' });
    expect(await valid.isDisabled()).toBe(true);

    await chooseMonth('Octobre');
    const id = await skillId(slalom);
    await expect
      .poll(() => storedResult('Alice Martin', slalom))
      .toBe(`{"valid":false,"obtainingMonth":"Octobre","comment":"","skillId":"${id}","picture":""}`);
    expect(await treeNode(slalom).locator('[data-test="valid-mark"]').count()).toBe(0);
    expect(await sideMenuItem('Alice Martin').locator('.q-chip').count()).toBe(0);

    expect(await valid.isDisabled()).toBe(false);
    await valid.click();
    await card().getByRole('button', { name: 'Annuler' }).waitFor();
    expect(await storedResult('Alice Martin', slalom)).toContain('"valid":true');
    await treeNode(slalom).locator('[data-test="valid-mark"]').waitFor();
    await expect.poll(() => sideMenuItem('Alice Martin').locator('.q-chip').textContent()).toBe('1');
  });

  test('a comment typed as fast as the browser allows ends stored equal to the last edit', async () => {
    const comment = 'Slalome entre les plots sans en toucher un seul, très vite !';
    expect(comment).toHaveLength(60);
    const field = card().locator('textarea[data-test="result-comment"]');
    await field.click();
    await page.keyboard.type(comment, { delay: 0 });
    const id = await skillId(slalom);
    const expected = `{"valid":true,"obtainingMonth":"Octobre","comment":"${comment}","skillId":"${id}","picture":""}`;
    await expect.poll(() => storedResult('Alice Martin', slalom)).toBe(expected);
    // Nothing older lands afterwards.
    await page.waitForTimeout(300);
    expect(await storedResult('Alice Martin', slalom)).toBe(expected);
  });

  test('a picture with an EXIF turn is imported upright under a new name keeping ".JPG", previewed, and "Annuler" keeps it', async () => {
    // 1000 × 600, red on its left half, stored with orientation 8: upright it is 600 wide,
    // and the left half becomes the bottom.
    const source = path.join(program.root, 'Photo Élève.JPG');
    writeFileSync(source, await jpegWithOrientation(page, 1000, 600, 8));
    await answerPicker(program, source);
    await card().getByRole('button', { name: 'Ajouter une image' }).click();
    const picture = card().locator('img[data-test="picture"]');
    await picture.waitFor();

    const stored = JSON.parse(await storedResult('Alice Martin', slalom)) as { picture: string };
    expect(stored.picture).toMatch(/^pictures\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.JPG$/);
    const file = path.join(program.appConfigDir, stored.picture);
    expect(jpegSize(readFileSync(file))).toEqual({ width: 298, height: 496 });
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(298);
    const [top, bottom] = await topAndBottomColours(picture);
    expect(top[2]).toBeGreaterThan(200); // blue
    expect(bottom[0]).toBeGreaterThan(200); // red
    await screenshots('pupil-result-card-with-picture');

    await card().getByRole('button', { name: "Agrandir l'image" }).click();
    const preview = page.locator('[data-test="picture-preview-dialog"]');
    await preview.waitFor();
    await screenshots('pupil-picture-preview');
    await preview.locator('img').click();
    await preview.waitFor({ state: 'hidden' });

    // "Annuler" clears the flag only.
    await card().getByRole('button', { name: 'Annuler' }).click();
    await card().getByRole('button', { name: 'Valider' }).waitFor();
    const cancelled = JSON.parse(await storedResult('Alice Martin', slalom)) as Record<string, unknown>;
    expect(cancelled).toMatchObject({ valid: false, obtainingMonth: 'Octobre', picture: stored.picture });
    expect(cancelled.comment).toHaveLength(60);
    expect(await treeNode(slalom).locator('[data-test="valid-mark"]').count()).toBe(0);
    await expect.poll(() => sideMenuItem('Alice Martin').locator('.q-chip').count()).toBe(0);

    // Removing forgets the path and keeps the file. The overlays show while the pointer is over the picture.
    await picture.hover();
    await card().getByRole('button', { name: "Retirer l'image" }).click();
    await card().getByRole('button', { name: 'Ajouter une image' }).waitFor();
    await expect.poll(async () => JSON.parse(await storedResult('Alice Martin', slalom)).picture).toBe('');
    expect(existsSync(file)).toBe(true);
  });

  test('a HEIC photo from a phone is imported as a JPEG under a ".jpg" name and shown upright', async () => {
    // 1000 × 600, red on its left half, with orientation 6: upright it is 600 wide, red on top.
    const jpeg = path.join(program.root, 'phone.jpg');
    writeFileSync(jpeg, await jpegWithOrientation(page, 1000, 600, 6));
    const source = path.join(program.root, 'IMG_0042.HEIC');
    execFileSync('heif-enc', ['-q', '80', jpeg, '-o', source], { stdio: 'ignore' });
    await answerPicker(program, source);
    await card().getByRole('button', { name: 'Ajouter une image' }).click();
    const picture = card().locator('img[data-test="picture"]');
    await picture.waitFor();

    const stored = JSON.parse(await storedResult('Alice Martin', slalom)) as { picture: string };
    expect(stored.picture).toMatch(/^pictures\/[0-9a-f-]{36}\.jpg$/);
    expect(jpegSize(readFileSync(path.join(program.appConfigDir, stored.picture)))).toEqual({ width: 298, height: 496 });
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(298);
    const [top, bottom] = await topAndBottomColours(picture);
    expect(top[0]).toBeGreaterThan(200); // red
    expect(bottom[2]).toBeGreaterThan(200); // blue
    await screenshots('pupil-result-card-with-heic-picture');

    await picture.hover();
    await card().getByRole('button', { name: "Retirer l'image" }).click();
    await card().getByRole('button', { name: 'Ajouter une image' }).waitFor();
  });

  test('a cancelled picker reports "Problème dans la sélection" and leaves the value as it was', async () => {
    const before = await storedResult('Alice Martin', slalom);
    await answerPicker(program, null);
    await card().getByRole('button', { name: 'Ajouter une image' }).click();
    await expectNotification('Problème dans la sélection');
    expect(await card().getByRole('button', { name: 'Ajouter une image' }).isVisible()).toBe(true);
    expect(await storedResult('Alice Martin', slalom)).toBe(before);
  });

  test('a pupil-only skill is added under a main skill for this pupil only', async () => {
    await treeNode('Courir').click(); // collapses it and shows the creation block
    const creation = page.locator('[data-test="pupil-skill-creation"]');
    await creation.waitFor();
    const name = creation.locator('input[data-test="pupil-skill-name"]');
    expect(await name.inputValue()).toBe('Compétence');
    await name.fill('');
    await creation.getByText('Le nom ne peut pas être vide').waitFor();
    expect(await creation.getByRole('button', { name: 'Créer' }).isDisabled()).toBe(true);
    await name.fill('Je cours à cloche-pied.');
    await creation.getByRole('button', { name: 'Créer' }).click();
    await treeNode('Je cours à cloche-pied.').waitFor();
    await creation.waitFor({ state: 'hidden' });

    const rows = await select<{ student: string; data: string; depth: number }>(
      "SELECT student, data, depth FROM student_skill WHERE title='Je cours à cloche-pied.'",
    );
    expect(rows).toEqual([
      { student: pupils['Alice Martin'], depth: 2, data: '{"comment":"","obtainingMonth":"","valid":false,"picture":""}' },
    ]);
    expect(await select("SELECT id FROM classroom_skill WHERE title='Je cours à cloche-pied.'")).toEqual([]);
  });

  test('moving to another pupil with a skill selected shows the same skill for the new pupil', async () => {
    await treeNode(slalom).click();
    await card().waitFor();
    await openPupil('Bruno Petit');
    await expect.poll(() => card().locator('.text-h6').textContent()).toBe(slalom);
    expect(await card().locator('textarea[data-test="result-comment"]').inputValue()).toBe('');
    await chooseMonth('Mars');
    await expect.poll(async () => JSON.parse(await storedResult('Bruno Petit', slalom)).obtainingMonth).toBe('Mars');
    expect(JSON.parse(await storedResult('Alice Martin', slalom)).obtainingMonth).toBe('Octobre');
    // Alice's own skill is not in Bruno's tree.
    expect(await treeNode('Je cours à cloche-pied.').count()).toBe(0);
  });

  test('knobs show validated skills per domain and main skill, and follow "showProgression"', async () => {
    await card().getByRole('button', { name: 'Valider' }).click();
    await card().getByRole('button', { name: 'Annuler' }).waitFor();
    // Counters are computed when the tree is read: coming back reads it again.
    await openPupil('Chloé Durand');
    await openPupil('Bruno Petit');
    await expect.poll(() => tree().locator('[data-test="progress-knob"]:visible').count()).toBe(2);
    await card().waitFor();
    for (const domain of grandeSection.skills) {
      const header = treeNode(domain.title);
      if (domain.title !== physical && (await header.getAttribute('aria-expanded')) === 'true') await header.locator('.q-tree__arrow').click();
    }
    await page.evaluate(() => window.scrollTo(0, 0));
    await screenshots('pupil-tree-with-knobs');

    await page.evaluate(() => {
      type Holder = { __vue_app__?: { config: { globalProperties: { $pinia: { state: { value: { pivoine: { settings: Record<string, unknown> } } } } } } } };
      const app = (document.querySelector('#app') as unknown as Holder).__vue_app__!;
      app.config.globalProperties.$pinia.state.value.pivoine.settings.showProgression = false;
    });
    await expect.poll(() => tree().locator('[data-test="progress-knob"]').count()).toBe(0);
  });

  test('the assessment is stored as the editor\'s HTML, with bold text', async () => {
    const editor = page.locator('[data-test="assessment-editor"]');
    await editor.click();
    await page.keyboard.press('Control+B');
    await page.keyboard.type('Très bien');
    await expect
      .poll(async () => (await select<{ evaluation: string }>('SELECT evaluation FROM student WHERE id=?1', [pupils['Bruno Petit']]))[0].evaluation)
      .toMatch(/<b>Très bien<\/b>/);
  });

  test('a stored assessment with an event handler is shown without it', async () => {
    await execute('UPDATE student SET evaluation=?1 WHERE id=?2', [
      '<p>Bien <b>joué</b></p><img src=x onerror="window.pwned=1"><p onclick="window.pwned=2">Suite</p>',
      pupils['Chloé Durand'],
    ]);
    const before = problems.length;
    await openPupil('Chloé Durand');
    const editor = page.locator('[data-test="assessment-editor"]');
    await expect.poll(() => editor.innerText()).toContain('Suite');
    const html = await editor.innerHTML();
    expect(html).toContain('<b>joué</b>');
    expect(html).not.toMatch(/onerror|onclick|<img/i);
    expect(await page.evaluate(() => (window as unknown as { pwned?: number }).pwned)).toBeUndefined();
    // Chromium reports the policy's refusal of inline handlers as soon as markup holding one
    // is parsed, even into the sanitiser's inert document where nothing can run: those
    // reports are the planted handlers', and nothing else may have been reported.
    const reports = problems.splice(before);
    expect(reports.filter((text) => !/inline event handler|script-src-attr inline/.test(text))).toEqual([]);
  });

  test('the quick skill dialog of a pupil validates a new skill with a month, a comment and a picture', async () => {
    await page.getByRole('button', { name: 'Ajouter une compétence rapide' }).click();
    const quick = dialog('Ajout de compétence rapide');
    await quick.locator('.q-field').filter({ hasText: 'Domaine' }).click();
    await page.getByRole('option', { name: physical, exact: true }).click();
    await quick.locator('.q-field').filter({ hasText: 'Compétence principale' }).click();
    await page.getByRole('option', { name: 'Sauter', exact: true }).click();
    await quick.locator('[data-test="quick-skill-name"]').fill('Je saute à pieds joints.');
    await quick.getByRole('button', { name: 'Valider la compétence directement' }).click();
    await quick.locator('.q-field').filter({ hasText: 'Obtention' }).click();
    await page.getByRole('option', { name: 'Mai', exact: true }).click();
    const source = path.join(program.root, 'saut.JPG');
    writeFileSync(source, await jpegWithOrientation(page, 400, 300, 1));
    await answerPicker(program, source);
    await quick.getByRole('button', { name: 'Ajouter une image' }).click();
    await quick.locator('img[data-test="picture"]').waitFor();
    await quick.getByRole('button', { name: 'Ajouter', exact: true }).click();
    await treeNode('Je saute à pieds joints.').waitFor({ state: 'attached' });
    const record = JSON.parse(await storedResult('Chloé Durand', 'Je saute à pieds joints.')) as Record<string, unknown>;
    expect(record).toMatchObject({ valid: true, obtainingMonth: 'Mai' });
    expect(record.picture).toMatch(/^pictures\/[0-9a-f-]{36}\.JPG$/);
    expect(existsSync(path.join(program.appConfigDir, record.picture as string))).toBe(true);
  });

  test('deleting the pupil returns to the classroom and the side menu no longer lists the pupil', async () => {
    await page.getByRole('button', { name: 'Supprimer' }).click();
    const confirm = dialog("Supprimer l'utilisateur ?");
    await confirm.getByRole('button', { name: 'Confirmer' }).click();
    await page.waitForURL(new RegExp(`/${classroomId}$`));
    await expect.poll(() => page.locator('.side-menu [data-student] .q-item__label').allTextContents()).toEqual(['Alice Martin', 'Bruno Petit']);
    expect(await select('SELECT id FROM student_skill WHERE student=?1', [pupils['Chloé Durand']])).toEqual([]);
    expect(problems).toEqual([]);
  });
});
