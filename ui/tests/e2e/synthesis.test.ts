// The end-of-cycle synthesis in Chromium against the real program: Léa's Moyenne section
// carried into Grande section with the new school year, results in both years and a synthesis
// written in Moyenne section; the form shows what the two years suggest and the earlier
// synthesis, the teacher ticks and writes, and everything is there when the form is reopened.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Locator, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { rows, stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder } from '../support/program';
import { openWindow, repositoryHost } from './repository-window';
import { pathOf, uuidPath, waitForRoute } from './shell-helpers';

let host: NodeHost;
let db: Database;
let browser: Browser;
let page: Page;
let problems: string[];
let grande = '';
let lea = '';
let tom = '';

const shots = () => artifactsFolder('synthesis');

// Marks every skill under one main skill of a pupil acquired, or only the first `count`.
async function acquire(student: string, main: string, count = Infinity): Promise<void> {
  const skills = await rows<{ id: string }>(
    `SELECT skill.id FROM student_skill skill JOIN student_skill main ON main.student = skill.student AND main.id = skill.parent
     WHERE skill.student = ?1 AND main.title = ?2 ORDER BY skill.position`,
    [student, main],
  );
  for (const { id } of skills.slice(0, count)) {
    await db.updateStudentSkillOptions(student, id, { comment: '', obtainingMonth: 'Mai', valid: true, picture: '' });
  }
}

const sideMenuItem = (name: string): Locator => page.locator('.side-menu [data-student]').filter({ hasText: name });
const item = (id: string): Locator => page.locator(`[data-test="synthesis-item"][data-item="${id}"]`);
const levelButton = (id: string, level: string): Locator => item(id).locator(`[data-test="level"][data-level="${level}"]`);
const ticked = (id: string): Promise<string | null> =>
  item(id).evaluate((row) => row.querySelector('[data-test="level"][aria-pressed="true"]')?.getAttribute('data-level') ?? null);

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  const moyenne = await db.createClassroom('MS Les Hérissons', 2024, builtInModels.get('Moyenne section')!);
  const [leaMs] = await db.createStudents(moyenne, ['Léa Martin', 'Tom Bernard']);
  // Moyenne section: both time skills acquired; the one cooperation skill not; a synthesis
  // written that year.
  await acquire(leaMs, 'Se repérer dans le temps');
  await db.saveSynthesis(leaMs, {
    model: 'fin-maternelle-2015',
    levels: { espace: 'on-the-way', cooperation: 'not-yet' },
    texts: { 'explorer-monde': 'Se repère bien dans la cour.', langage: 'Parle peu en groupe.' },
    date: '2025-06-20',
  });
  ({ browser, page, problems } = await openWindow(host));

  // The new school year, carried over as the teacher does it: both pupils into Grande section.
  await page.locator('[data-test="classroom-menu"]').click();
  await page.locator('.q-menu .q-item').filter({ hasText: 'Nouvelle année scolaire…' }).click();
  const dialog = page.locator('[data-test="new-school-year"]');
  await dialog.getByText('Tom Bernard').waitFor();
  await dialog.locator('.q-select .q-field__native').filter({ hasText: 'Grande section' }).waitFor();
  await dialog.getByRole('button', { name: 'Créer' }).click();
  await waitForRoute(page, (route) => route !== `/${moyenne}` && uuidPath.test(route));
  await dialog.waitFor({ state: 'hidden' });
  grande = pathOf(page).slice(1);
  const pupils = new Map((await db.getStudents(grande)).map((pupil) => [pupil.name, pupil.id]));
  lea = pupils.get('Léa Martin')!;
  tom = pupils.get('Tom Bernard')!;
  if ((await db.getPreviousStudent(lea)) !== leaMs) throw new Error('Léa was not carried over');

  // Grande section: the four cooperation skills and one time skill of six.
  await acquire(lea, "Collaborer, coopérer, s'opposer");
  await acquire(lea, 'Se repérer dans le temps', 1);
  await sideMenuItem('Léa Martin').waitFor();
}, 60000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

describe('the end-of-cycle synthesis', { timeout: 90000 }, () => {
  test('suggests from both years, keeps what the teacher ticks and writes, and moves on to the next pupil', async () => {
    await sideMenuItem('Léa Martin').click();
    await page.locator('[data-test="more-actions"]').click();
    await page.locator('[data-test="open-synthesis"]').click();
    await waitForRoute(page, `/${grande}/${lea}/synthese`);
    await item('temps').waitFor();

    expect(await page.locator('[data-test="synthesis-title"]').innerText()).toBe("Synthèse des acquis scolaires à la fin de l'école maternelle");
    expect(await page.locator('[data-test="synthesis-introduction"]').innerText()).toMatch(/^Pour faciliter la continuité du parcours scolaire.*tout au long du cycle\.$/);
    expect(await page.locator('[data-test="school-pupil-line"]').innerText()).toBe('École Maternelle - Léa Martin');
    expect(await page.locator('[data-test="suggestion-rule"]').innerText()).toContain('ne suggère jamais « ne réussit pas encore »');
    expect(await page.locator('.level-heading').allInnerTexts()).toEqual([
      'Léa ne réussit pas encore',
      'Léa est en voie de réussite',
      'Léa réussit souvent',
      "D'après le cahier",
      'Points forts et besoins à prendre en compte',
    ]);
    // Every item of the form, in order.
    expect(await page.locator('[data-test="synthesis-item"]').evaluateAll((found) => found.map((row) => row.getAttribute('data-item')))).toEqual([
      'langage-oral', 'comprehension-oral', 'decouverte-ecrit', 'geste-graphique', 'memorisation',
      'engagement-physique', 'cooperation', 'productions-plastiques', 'productions-sonores',
      'utilisation-nombres', 'comprehension-nombres', 'petits-problemes', 'tris-classements',
      'temps', 'espace', 'vivant', 'objets', 'securite-hygiene',
    ]);
    expect(await page.locator('.domain-row').allInnerTexts()).toEqual([
      '1. Mobiliser le langage dans toutes ses dimensions',
      "2. Agir, s'exprimer, comprendre à travers l'activité physique",
      "3. Agir, s'exprimer, comprendre à travers les activités artistiques",
      '4. Construire les premiers outils pour structurer sa pensée',
      '5. Explorer le monde',
    ]);

    // Time: two skills acquired in Moyenne section and one in Grande section, of eight: too
    // few recorded to suggest a level, and never « ne réussit pas encore ».
    expect(await item('temps').locator('[data-test="suggestion"]').innerText()).toBe('3 acquises sur 8');
    expect(await item('temps').locator('.level-cell--suggested').count()).toBe(0);
    expect(await page.locator('[data-test="level"][data-level="not-yet"]').evaluateAll((found) => found.filter((b) => b.closest('.level-cell--suggested')).length)).toBe(0);
    // Cooperation: the four of this year, not the one of last year.
    expect(await item('cooperation').locator('[data-test="suggestion"]').innerText()).toBe('4 acquises sur 5');
    expect(await item('cooperation').locator('.level-cell--suggested [data-test="level"]').getAttribute('data-level')).toBe('often');
    await item('temps').locator('.suggestion-text').hover();
    const tooltip = page.locator('.q-tooltip');
    await expect.poll(() => tooltip.innerText()).toContain("✓ Je dis les jours de la semaine dans l'ordre.");
    expect(await tooltip.innerText()).toContain('Trop peu de compétences notées acquises pour suggérer un niveau.');
    // Nothing is ticked by Pivoine.
    expect(await page.locator('[data-test="level"][aria-pressed="true"]').count()).toBe(0);

    await page.mouse.move(0, 0);
    await tooltip.waitFor({ state: 'detached' });
    // From the keyboard too: the count takes the focus, Enter shows what it counted and
    // describes it, Escape hides it.
    const count = item('temps').locator('.suggestion-text');
    await count.focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => tooltip.innerText()).toContain("✓ Je dis les jours de la semaine dans l'ordre.");
    expect(await count.getAttribute('aria-expanded')).toBe('true');
    expect(await page.locator(`[id="${await count.getAttribute('aria-describedby')}"]`).innerText()).toContain('Je dis les jours de la semaine');
    await page.keyboard.press('Escape');
    await tooltip.waitFor({ state: 'detached' });
    expect(await count.getAttribute('aria-expanded')).toBe('false');
    // The notice of the new school year stays until closed: closed before the picture is taken.
    await page.locator('.q-notification').first().getByRole('button', { name: 'Fermer' }).click();
    await page.locator('.q-notification').first().waitFor({ state: 'detached' });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(shots(), 'synthesis-form-1366.png') });

    // The teacher disagrees on time, agrees elsewhere, and writes.
    await levelButton('temps', 'on-the-way').click();
    await page.locator('textarea[data-test="strengths-langage"]').fill('Raconte volontiers ; aide pour le geste d’écriture.');
    await page.locator('[data-test="take-suggestions"]').click();
    expect(await ticked('temps')).toBe('on-the-way');
    expect(await ticked('cooperation')).toBe('often');
    // Time as the teacher ticked it, and cooperation, the only line the notebook says enough about.
    const filled = await page.locator('[data-test="level"][aria-pressed="true"]').count();
    expect(filled).toBe(2);
    // Nothing is ticked where nothing was suggested.
    expect(await ticked('espace')).toBeNull();
    // A second click on the ticked level clears it.
    await levelButton('securite-hygiene', 'often').click();
    await levelButton('securite-hygiene', 'often').click();
    expect(await ticked('securite-hygiene')).toBeNull();

    // The synthesis written in Moyenne section, to read beside the form and to take over
    // where the form is still empty.
    const earlier = page.locator('[data-test="earlier-synthesis"]');
    expect(await earlier.locator('.q-item__label').first().innerText()).toBe('Synthèse de « MS Les Hérissons », 2024/2025');
    await earlier.locator('.q-item').first().click();
    await earlier.locator('[data-test="synthesis-summary"]').getByText('Se repère bien dans la cour.').waitFor();
    expect(await earlier.locator('[data-item="espace"] [data-test="summary-level"]').innerText()).toBe('Léa est en voie de réussite');
    await earlier.locator('[data-test="take-earlier"]').click();
    await expect.poll(() => ticked('espace')).toBe('on-the-way');
    // What the teacher ticked or wrote stays.
    expect(await ticked('cooperation')).toBe('often');
    expect(await page.locator('textarea[data-test="strengths-explorer-monde"]').inputValue()).toBe('Se repère bien dans la cour.');
    expect(await page.locator('textarea[data-test="strengths-langage"]').inputValue()).toBe('Raconte volontiers ; aide pour le geste d’écriture.');
    await earlier.locator('.q-item').first().click();

    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(shots(), 'synthesis-form-1920.png') });
    await page.setViewportSize({ width: 1366, height: 768 });

    // Left and reopened: everything is as the teacher left it.
    await expect
      .poll(async () => (await rows<{ data: string }>('SELECT data FROM student_synthesis WHERE student = ?1', [lea]))[0]?.data ?? '')
      .toContain('aide pour le geste');
    await sideMenuItem('Léa Martin').click();
    await waitForRoute(page, `/${grande}/${lea}`);
    await item('temps').waitFor({ state: 'detached' });
    await page.locator('[data-test="more-actions"]').click();
    await page.locator('[data-test="open-synthesis"]').click();
    await item('temps').waitFor();
    await expect.poll(() => ticked('temps')).toBe('on-the-way');
    expect(await ticked('cooperation')).toBe('often');
    expect(await ticked('securite-hygiene')).toBeNull();
    expect(await ticked('espace')).toBe('on-the-way');
    expect(await page.locator('[data-test="level"][aria-pressed="true"]').count()).toBe(filled + 1);
    expect(await page.locator('textarea[data-test="strengths-langage"]').inputValue()).toBe('Raconte volontiers ; aide pour le geste d’écriture.');
    // The day of the first write, shown the French way.
    const today = new Date();
    const day = `${String(today.getDate()).padStart(2, '0')}/${String(today.getMonth() + 1).padStart(2, '0')}/${today.getFullYear()}`;
    expect(await page.locator('input[data-test="synthesis-date"]').inputValue()).toBe(day);
    // Another day picked in the calendar is the one stored.
    const picked = today.getDate() === 15 ? 16 : 15;
    await page.locator('[data-test="synthesis-date-pick"]').click();
    await page.locator('.q-date__calendar-item--in button').filter({ hasText: new RegExp(`^${picked}$`) }).click();
    await expect
      .poll(async () => JSON.parse((await rows<{ data: string }>('SELECT data FROM student_synthesis WHERE student = ?1', [lea]))[0].data).date)
      .toMatch(new RegExp(`-${picked}$`));
    await page.keyboard.press('Escape');

    // The next pupil without going back to the list; Léa's synthesis is not his.
    await page.locator('[data-test="next-pupil"]').click();
    await waitForRoute(page, `/${grande}/${tom}/synthese`);
    await expect.poll(() => page.locator('[data-test="school-pupil-line"]').innerText()).toBe('École Maternelle - Tom Bernard');
    expect(await page.locator('[data-test="level"][aria-pressed="true"]').count()).toBe(0);
    expect(await page.locator('textarea[data-test="strengths-langage"]').inputValue()).toBe('');
    expect(await page.locator('[data-test="earlier-synthesis"]').count()).toBe(0);
    // The first name of the columns, corrected on the form, is kept with the synthesis.
    await page.locator('input[data-test="synthesis-first-name"]').fill('Tommy');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.level-heading').first().innerText()).toBe('Tommy ne réussit pas encore');
    await expect
      .poll(async () => (await rows<{ data: string }>('SELECT data FROM student_synthesis WHERE student = ?1', [tom]))[0]?.data ?? '')
      .toContain('"firstName":"Tommy"');
    await page.locator('[data-test="previous-pupil"]').click();
    await waitForRoute(page, `/${grande}/${lea}/synthese`);
    expect(problems).toEqual([]);
  });

  test('the classroom lists how far each synthesis is filled and opens one', async () => {
    await page.locator('.q-breadcrumbs').getByText('GS Les Hérissons').click();
    await waitForRoute(page, `/${grande}`);
    await page.locator('[data-test="class-syntheses-button"]').click();
    const dialog = page.locator('[data-test="class-syntheses"]');
    await dialog.locator(`[data-student="${tom}"]`).waitFor();
    const count = (id: string) => dialog.locator(`[data-student="${id}"] [data-test="filled"]`).innerText();
    const leaFilled = (await rows<{ n: number }>("SELECT COUNT(*) AS n FROM student_synthesis, json_each(student_synthesis.data, '$.levels') WHERE student = ?1", [lea]))[0].n;
    expect(await count(lea)).toBe(`${leaFilled} / 18 lignes`);
    expect(await count(tom)).toBe('0 / 18 lignes');
    await dialog.locator(`[data-student="${tom}"]`).click();
    await waitForRoute(page, `/${grande}/${tom}/synthese`);
    expect(pathOf(page)).toBe(`/${grande}/${tom}/synthese`);
    expect(problems).toEqual([]);
  });

  test("the earlier year's view shows the synthesis written that year", async () => {
    await sideMenuItem('Léa Martin').click();
    await waitForRoute(page, `/${grande}/${lea}`);
    await page.locator('[data-test="earlier-years"] [data-test="earlier-year"]').click();
    const year = page.locator('[data-test="earlier-year-dialog"]');
    await year.getByText('Se repère bien dans la cour.').waitFor();
    expect(await year.locator('[data-item="cooperation"] [data-test="summary-level"]').innerText()).toBe('Léa ne réussit pas encore');
    expect(await year.locator('[data-item="temps"] [data-test="summary-level"]').innerText()).toBe('—');
    await year.getByText('Synthèse de fin de cycle').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(shots(), 'earlier-year-synthesis-1366.png') });
    await year.getByRole('button', { name: 'Fermer' }).last().click();
    await year.waitFor({ state: 'hidden' });
    expect(problems).toEqual([]);
  });

  test('prints the level headings on each sheet, leaves an unset school blank, and says so of a later form', async () => {
    // Texts at their longest take a second sheet.
    const long = (word: string) => `${word} `.repeat(400).slice(0, 800);
    await db.saveSynthesis(lea, {
      model: 'fin-maternelle-2015',
      levels: { temps: 'often' },
      texts: Object.fromEntries(['langage', 'activite-physique', 'activites-artistiques', 'outils-pensee', 'explorer-monde'].map((id) => [id, long(id)])),
      date: '2026-06-19',
    });
    await db.getConnector().execute('INSERT OR REPLACE INTO student_synthesis (student, data) VALUES (?1, ?2)', [
      tom,
      JSON.stringify({ model: 'fin-maternelle-2031', levels: { oral: 'often' } }),
    ]);
    await page.evaluate((classroomId) => {
      type Holder = { __vue_app__: { config: { globalProperties: { $router: { push(path: string): Promise<unknown> } } } } };
      return (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$router.push(`/${classroomId}`);
    }, grande);
    await waitForRoute(page, `/${grande}`);
    // No school name: the sheet leaves it blank for the teacher's hand.
    await page.evaluate(() => {
      type Holder = { __vue_app__: { config: { globalProperties: { $pinia: { state: { value: { pivoine: { settings: { schoolName: string } } } } } } } } };
      (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$pinia.state.value.pivoine.settings.schoolName = '';
    });
    await page.locator('[data-test="class-syntheses-button"]').click();
    const dialog = page.locator('[data-test="class-syntheses"]');
    await dialog.locator(`[data-student="${tom}"]`).waitFor();
    const opened = page.context().waitForEvent('page', { predicate: (other) => other.url().includes('/src-print'), timeout: 20000 });
    await dialog.getByRole('button', { name: 'Imprimer les synthèses' }).click();
    const print = await opened;
    await print.locator(`[data-student="${tom}"] [data-test="sheet-later-form"]`).waitFor();
    await print.locator(`[data-student="${lea}"] [data-test="sheet-page"]`).nth(1).waitFor();
    await print.evaluate(() => document.fonts.ready.then(() => undefined));

    const pdf = path.join(shots(), 'class-syntheses.pdf');
    writeFileSync(pdf, await print.pdf({ format: 'A4', preferCSSPageSize: true }));
    execFileSync('pdftoppm', ['-png', '-r', '60', pdf, path.join(shots(), 'class-syntheses')]);
    // In reading order, so that a heading wrapped over three lines of its cell reads whole.
    const pages = execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' })
      .split('\f')
      .map((text) => text.replace(/\s+/g, ' ').trim())
      .filter(Boolean);
    const leaPages = pages.filter((text) => !text.includes('Tom Bernard'));
    expect(leaPages).toHaveLength(2);
    for (const sheet of leaPages) {
      for (const heading of ['Léa ne réussit pas encore', 'Léa est en voie de réussite', 'Léa réussit souvent']) expect(sheet).toContain(heading);
    }
    expect(leaPages[0]).toMatch(/École : - Léa Martin/);
    expect(leaPages[0]).not.toContain('École Maternelle');
    // Tom's synthesis, of a form this version does not know: one line, not an empty grid.
    const tomPages = pages.filter((text) => text.includes('Tom Bernard'));
    expect(tomPages).toHaveLength(1);
    expect(tomPages[0]).toContain('La synthèse de Tom Bernard a été écrite avec une version plus récente de Pivoine');
    expect(tomPages[0]).not.toContain('Signature des enseignants');
    await print.close();
    expect(problems).toEqual([]);
  });
});
