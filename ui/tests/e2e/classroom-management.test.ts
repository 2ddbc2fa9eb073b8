// The classroom page end to end, in Chromium against the real program: a classroom made
// through the creation dialog, a list of pupils, the skills editor's changes reaching the
// pupils' copies in data.sqlite, quick skill entry, the pupil dialogs, archiving and deleting.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Locator, Page, Route } from 'playwright-core';
import { artifactsFolder, launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';
import { createClassroomFromModel, keepShownErrors, pathOf, shownErrors, waitForRoute } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let problems: string[];
let classroomId = '';

const shots = () => artifactsFolder('main-window');

beforeAll(async () => {
  program = await launchProgram();
  ({ browser, context } = await launchChromium());
  page = await context.newPage();
  page.setDefaultTimeout(10000);
  problems = watchProblems(page);
  await page.addInitScript(keepShownErrors);
  await page.goto(program.address, { waitUntil: 'networkidle' });
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

/** Rows of data.sqlite, read through the bridge from the page as the repository does. */
async function select<T = Record<string, unknown>>(query: string, params: unknown[] = []): Promise<T[]> {
  const dbPath = programSidePath(path.join(program.appConfigDir, 'data.sqlite'));
  return page.evaluate(
    ({ dbPath, query, params }) => window.pivoineHost!.invoke('plugin:sqlite-store|select', { dbPath, query, params }),
    { dbPath, query, params },
  ) as Promise<T[]>;
}

const dialog = (title: string): Locator => page.locator('.q-dialog').filter({ hasText: title });
const sideMenuNames = (): Promise<string[]> =>
  page.locator('.side-menu [data-student] .q-item__label').allTextContents();
const sideMenuChips = (): Promise<string[]> => page.locator('.side-menu [data-student] .q-chip').allTextContents();
const treeNode = (title: string): Locator =>
  page
    .locator('[data-test="skills-editor"] .q-tree__node-header')
    .filter({ has: page.locator('.node-title', { hasText: new RegExp(`^${escape(title)}$`) }) })
    .filter({ visible: true })
    .first();
/** A Quasar field (input or select) by its exact label. */
const field = (scope: Locator, label: string): Locator =>
  scope
    .locator('.q-field')
    .filter({ has: page.locator('.q-field__label', { hasText: new RegExp(`^${escape(label)}$`) }) })
    .first();

function escape(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

async function expectNotification(text: string): Promise<void> {
  await expect.poll(() => page.locator('.q-notification').filter({ hasText: text }).count()).toBeGreaterThan(0);
}

async function chooseOption(select: Locator, option: string): Promise<void> {
  await select.click();
  await page.getByRole('option', { name: option, exact: true }).click();
}

async function selectInEditor(title: string): Promise<void> {
  await treeNode(title).click();
  await page.locator('[data-test="skill-pane"]').waitFor();
}

describe('classroom page', () => {
  test('a first start creates "Grande section" and its page shows the model in the skills editor', async () => {
    classroomId = await createClassroomFromModel(page, 'Grande section', 'Grande section');
    await expect.poll(() => page.locator('.classroom-view .text-h3').textContent()).toContain('Grande section');
    // No pupil yet: no quick skill and no group validation.
    expect(await page.getByRole('button', { name: 'Ajouter une compétence rapide' }).count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Valider une compétence de groupe' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Gérer les compétences' }).click();
    const domains = await select<{ title: string }>(
      'SELECT title FROM classroom_skill WHERE classroom=?1 AND depth=0 ORDER BY rowid',
      [classroomId],
    );
    expect(domains.map((row) => row.title)).toEqual([
      'Mobiliser le langage dans toutes ses dimensions',
      "Agir, s'exprimer, comprendre à travers l'activité physique",
      "Agir, s'exprimer, comprendre à travers l'activité artistique",
      'Acquérir les premiers outils mathématiques',
      'Explorer le monde',
      'Apprendre ensemble et vivre ensemble',
    ]);
    await expect
      .poll(() => page.locator('[data-test="skills-editor"] .q-tree > .q-tree__node > .q-tree__node-header .node-title').allTextContents())
      .toEqual(domains.map((row) => row.title));
    // Nodes start collapsed: no main skill is visible.
    expect(await treeNode("L'oral : Oser entrer en communication").isVisible()).toBe(false);
  });

  test('a button pressed before the dialogs have come, on the page or in the menu, opens its dialog once they do', async () => {
    // The page's dialogs and the menu's come after the first screen: held back here.
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const held: string[] = [];
    const pattern = /\/assets\/(ClassroomDialogs|MenuDialogs)-[^/]+\.js$/;
    const hold = async (route: Route): Promise<void> => {
      held.push(route.request().url());
      await gate;
      await route.continue();
    };
    await page.route(pattern, hold);
    try {
      await page.reload();
      await page.getByRole('button', { name: 'Ajouter un élève' }).click();
      await page.getByRole('button', { name: 'Menu' }).click();
      await page.locator('.q-menu .q-item').filter({ hasText: 'A propos' }).click();
      await expect.poll(() => held.length).toBe(2);
      expect(await page.locator('.q-dialog').count()).toBe(0);
    } finally {
      release();
    }
    await dialog('A propos').waitFor();
    await dialog('Ajouter un élève').waitFor();
    await page.unroute(pattern, hold);
    // Closed from the top: the one opened last, whichever it was.
    for (let open = 2; open > 0; open--) {
      await page.locator('.q-dialog').last().getByRole('button', { name: 'Fermer' }).first().click();
      await expect.poll(() => page.locator('.q-dialog').count()).toBe(open - 1);
    }
    // As the first case left it.
    await page.getByRole('button', { name: 'Gérer les compétences' }).click();
    await page.locator('[data-test="skills-editor"]').waitFor();
  });

  test('a list of four lines creates three pupils, the duplicate name included', async () => {
    await page.getByRole('button', { name: "Ajouter une liste d'élève" }).click();
    const list = dialog('Ajouter des élèves');
    await list.getByLabel('Liste des élèves').fill('Alice Martin\n\nBruno Petit\nAlice Martin');
    await list.screenshot({ path: path.join(shots(), 'classroom-add-students-dialog.png') });
    await list.getByRole('button', { name: 'Créer' }).click();
    await expectNotification('3 élèves ont été créés');
    await list.waitFor({ state: 'hidden' });
    await expect.poll(sideMenuNames).toEqual(['Alice Martin', 'Alice Martin', 'Bruno Petit']);
    // The buttons that need pupils appear, and no pupil has a validated skill yet.
    await page.getByRole('button', { name: 'Ajouter une compétence rapide' }).waitFor();
    expect(await sideMenuChips()).toEqual([]);

    // Each pupil holds a copy of the whole tree under the same identifiers, with empty results.
    const copies = await select<{ student: string; n: number; same: number }>(
      `SELECT student, COUNT(*) AS n,
              SUM(CASE WHEN id IN (SELECT id FROM classroom_skill WHERE classroom=?1) THEN 1 ELSE 0 END) AS same
       FROM student_skill WHERE student IN (SELECT id FROM student WHERE classroom=?1) GROUP BY student`,
      [classroomId],
    );
    const [{ total }] = await select<{ total: number }>('SELECT COUNT(*) AS total FROM classroom_skill WHERE classroom=?1', [
      classroomId,
    ]);
    expect(copies).toHaveLength(3);
    for (const copy of copies) expect([copy.n, copy.same]).toEqual([total, total]);

    // The text was cleared by the success.
    await page.getByRole('button', { name: "Ajouter une liste d'élève" }).click();
    expect(await list.getByLabel('Liste des élèves').inputValue()).toBe('');
    await list.getByRole('button', { name: 'Annuler' }).click();
    await list.waitFor({ state: 'hidden' });
  });

  test('the list dialog keeps its text when cancelled', async () => {
    const list = dialog('Ajouter des élèves');
    await page.getByRole('button', { name: "Ajouter une liste d'élève" }).click();
    await list.getByLabel('Liste des élèves').fill(' Chloé ');
    await list.getByRole('button', { name: 'Annuler' }).click();
    await list.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: "Ajouter une liste d'élève" }).click();
    expect(await list.getByLabel('Liste des élèves').inputValue()).toBe(' Chloé ');
    await list.getByRole('button', { name: 'Annuler' }).click();
    await list.waitFor({ state: 'hidden' });
  });

  test('the editor renames a main skill everywhere and recolours a domain in the classroom only', async () => {
    const domain = 'Mobiliser le langage dans toutes ses dimensions';
    const mainSkill = "L'oral : Oser entrer en communication";
    const [{ id: domainId }] = await select<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND title=?2', [
      classroomId,
      domain,
    ]);
    const [{ id: mainSkillId }] = await select<{ id: string }>(
      'SELECT id FROM classroom_skill WHERE classroom=?1 AND title=?2',
      [classroomId, mainSkill],
    );

    // A skill pane for a domain: name, colour and the creation block.
    await selectInEditor(domain);
    const pane = page.locator('[data-test="skill-pane"]');
    expect(await pane.getByLabel('Couleur du domaine').inputValue()).toBe('#C40000');
    expect(await pane.getByRole('button', { name: 'Créer' }).count()).toBe(1);
    // The picker and the input edit the same colour.
    await pane.getByLabel('Choisir la couleur').click();
    await page.locator('.q-color-picker__spectrum').click();
    await expect.poll(() => pane.getByLabel('Couleur du domaine').inputValue()).not.toBe('#C40000');
    expect(await pane.getByLabel('Couleur du domaine').inputValue()).toMatch(/^#[0-9a-f]{6}$/i);
    await page.keyboard.press('Escape');
    await page.locator('.q-color-picker').waitFor({ state: 'hidden' });
    await pane.getByLabel('Couleur du domaine').fill('#123456');
    await page.screenshot({ path: path.join(shots(), 'classroom-skills-editor.png'), fullPage: true });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.screenshot({ path: path.join(shots(), 'classroom-skills-editor-1920.png') });
    await page.setViewportSize({ width: 1366, height: 768 });
    await pane.getByRole('button', { name: 'Sauvegarder' }).click();
    // The saved domain is expanded and the pane closes.
    await pane.waitFor({ state: 'hidden' });
    await treeNode(mainSkill).waitFor();
    const [classroomDomain] = await select<{ options: string }>('SELECT options FROM classroom_skill WHERE id=?1', [domainId]);
    expect(classroomDomain.options).toBe('{"color":"#123456","icon":"fa-solid fa-comment"}');
    const pupilDomains = await select<{ data: string }>('SELECT data FROM student_skill WHERE id=?1', [domainId]);
    expect(pupilDomains.map((row) => JSON.parse(row.data).color)).toEqual(['#C40000', '#C40000', '#C40000']);

    // A main skill: no colour, the creation block stays.
    await selectInEditor(mainSkill);
    expect(await pane.getByLabel('Couleur du domaine').count()).toBe(0);
    await pane.getByLabel('Nom').first().fill("L'oral : Oser parler");
    await pane.getByRole('button', { name: 'Sauvegarder' }).click();
    await pane.waitFor({ state: 'hidden' });
    await treeNode("L'oral : Oser parler").waitFor();
    // The domain stayed expanded across the readings.
    expect(await treeNode("L'oral : Comprendre et apprendre").isVisible()).toBe(true);
    const titles = await select<{ title: string }>('SELECT title FROM student_skill WHERE id=?1', [mainSkillId]);
    expect(titles.map((row) => row.title)).toEqual(Array(3).fill("L'oral : Oser parler"));
  });

  test('the editor creates a skill under a main skill for every pupil, and a skill has no creation block', async () => {
    const pane = page.locator('[data-test="skill-pane"]');
    await selectInEditor("L'oral : Oser parler");
    await pane.locator('[data-test="child-name"]').fill('Dire une comptine');
    await pane.getByRole('button', { name: 'Créer' }).click();
    await pane.waitFor({ state: 'hidden' });
    await treeNode('Dire une comptine').waitFor();
    const rows = await select<{ data: string; depth: number }>(
      "SELECT data, depth FROM student_skill WHERE title='Dire une comptine'",
    );
    expect(rows).toHaveLength(3);
    for (const row of rows) {
      expect(row.depth).toBe(2);
      expect(JSON.parse(row.data)).toMatchObject({ valid: false, obtainingMonth: '', comment: '', picture: '' });
    }

    await selectInEditor('Dire une comptine');
    expect(await pane.getByRole('button', { name: 'Créer' }).count()).toBe(0);
    expect(await pane.getByLabel('Couleur du domaine').count()).toBe(0);
    // Clicking the selected node again deselects it and closes the pane.
    await treeNode('Dire une comptine').click();
    await pane.waitFor({ state: 'hidden' });
  });

  test('deleting a domain removes it and everything below it from the classroom and every pupil', async () => {
    const domain = 'Apprendre ensemble et vivre ensemble';
    const [{ id: domainId }] = await select<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND title=?2', [
      classroomId,
      domain,
    ]);
    const below = await select<{ id: string }>(
      'SELECT id FROM classroom_skill WHERE parent=?1 OR parent IN (SELECT id FROM classroom_skill WHERE parent=?1)',
      [domainId],
    );
    expect(below.length).toBeGreaterThan(0);
    await selectInEditor(domain);
    await page.getByRole('button', { name: 'Supprimer la compétence' }).click();
    const confirm = dialog('Supprimer la compétence ?');
    await confirm.getByRole('button', { name: 'Valider' }).click();
    await page.locator('[data-test="skill-pane"]').waitFor({ state: 'hidden' });
    await expect.poll(() => treeNode(domain).count()).toBe(0);
    const ids = [domainId, ...below.map((row) => row.id)];
    const marks = ids.map((_, index) => `?${index + 1}`).join(',');
    expect(await select(`SELECT id FROM classroom_skill WHERE id IN (${marks})`, ids)).toEqual([]);
    expect(await select(`SELECT id FROM student_skill WHERE id IN (${marks})`, ids)).toEqual([]);
  });

  test('a quick skill validated directly reaches every pupil, and the side menu counts follow', async () => {
    await page.getByRole('button', { name: 'Ajouter une compétence rapide' }).click();
    const quick = dialog('Ajout de compétence rapide');
    await chooseOption(field(quick, 'Domaine'), 'Explorer le monde');
    const mainSkill = await select<{ title: string; id: string }>(
      `SELECT title, id FROM classroom_skill WHERE parent=(SELECT id FROM classroom_skill WHERE classroom=?1 AND title='Explorer le monde') ORDER BY rowid LIMIT 1`,
      [classroomId],
    );
    await chooseOption(field(quick, 'Compétence principale'), mainSkill[0].title);
    // The name's whole text is selected: typing replaces "Compétence".
    await expect.poll(() => quick.locator('[data-test="quick-skill-name"]').evaluate((input) => input === document.activeElement)).toBe(true);
    await page.keyboard.type('Nommer les saisons');
    expect(await quick.locator('[data-test="quick-skill-name"]').inputValue()).toBe('Nommer les saisons');

    await quick.getByRole('button', { name: 'Valider la compétence directement' }).click();
    const add = quick.getByRole('button', { name: 'Ajouter', exact: true });
    expect(await add.isDisabled()).toBe(true);
    await chooseOption(field(quick, 'Obtention'), 'Octobre');
    await quick.getByLabel('Commentaire').fill('Avec les images');
    expect(await add.isDisabled()).toBe(false);
    await quick.screenshot({ path: path.join(shots(), 'classroom-quick-skill-dialog.png') });
    await add.click();
    await expectNotification('La compétence a été ajoutée à toute la classe');
    await expect.poll(sideMenuChips).toEqual(['1', '1', '1']);

    const rows = await select<{ data: string; parent: string }>(
      "SELECT data, parent FROM student_skill WHERE title='Nommer les saisons'",
    );
    expect(rows).toHaveLength(3);
    for (const row of rows) {
      expect(row.parent).toBe(mainSkill[0].id);
      expect(row.data).toContain('"valid":true');
      expect(JSON.parse(row.data)).toMatchObject({ obtainingMonth: 'Octobre', comment: 'Avec les images', picture: '' });
    }
    // The editor read its tree again.
    await treeNode('Explorer le monde').locator('.q-tree__arrow').click();
    await treeNode(mainSkill[0].title).locator('.q-tree__arrow').click();
    await treeNode('Nommer les saisons').waitFor();
  });

  test('one pupil is added, renamed from its page and deleted', async () => {
    await page.getByRole('button', { name: 'Ajouter un élève' }).click();
    const single = dialog('Ajouter un élève');
    const nameInput = single.getByLabel("Nom de l'élève");
    await expect.poll(() => nameInput.evaluate((input) => input === document.activeElement)).toBe(true);
    await nameInput.fill('Zoé');
    await single.screenshot({ path: path.join(shots(), 'classroom-add-student-dialog.png') });
    await single.getByRole('button', { name: 'Créer' }).click();
    await expectNotification("L'élève Zoé a été créé");
    await expect.poll(sideMenuNames).toEqual(['Alice Martin', 'Alice Martin', 'Bruno Petit', 'Zoé']);

    await page.locator('.side-menu [data-student]').filter({ hasText: 'Zoé' }).click();
    await waitForRoute(page, new RegExp(`^/${classroomId}/[0-9a-f-]{36}$`));
    const zoeId = pathOf(page).split('/')[2];

    // In pupil mode the quick skill goes to this pupil only, validated at once.
    await page.getByRole('button', { name: 'Ajouter une compétence rapide' }).click();
    const quick = dialog('Ajout de compétence rapide');
    await quick.locator('[data-help="quickAddSkillStudent"]').waitFor();
    await chooseOption(field(quick, 'Domaine'), 'Explorer le monde');
    await chooseOption(field(quick, 'Compétence principale'), 'Se repérer dans le temps');
    await quick.locator('[data-test="quick-skill-name"]').fill('Lire l’heure');
    await quick.getByRole('button', { name: 'Valider la compétence directement' }).click();
    await chooseOption(field(quick, 'Obtention'), 'Mai');
    await quick.getByRole('button', { name: 'Ajouter', exact: true }).click();
    await expectNotification("La compétence a été ajoutée à toute l'élève");
    await expect.poll(sideMenuChips).toEqual(['1', '1', '1', '1']);
    const added = await select<{ student: string; id: string; data: string }>(
      "SELECT student, id, data FROM student_skill WHERE title='Lire l’heure'",
    );
    expect(added.map((row) => row.student)).toEqual([zoeId]);
    expect(JSON.parse(added[0].data)).toMatchObject({ valid: true, obtainingMonth: 'Mai', skillId: added[0].id });
    expect(await select("SELECT id FROM classroom_skill WHERE title='Lire l’heure'")).toEqual([]);

    await page.getByRole('button', { name: "Renommer l'élève" }).click();
    const rename = dialog("Renommer l'élève");
    await expect.poll(() => rename.getByLabel("Nom de l'élève").inputValue()).toBe('Zoé');
    await rename.getByLabel("Nom de l'élève").fill('Zoé Lambert');
    await rename.screenshot({ path: path.join(shots(), 'classroom-edit-student-name-dialog.png') });
    await rename.getByRole('button', { name: 'Renommer' }).click();
    await expect.poll(() => page.locator('.student-view .text-h3').textContent()).toContain('Zoé Lambert');
    await expect.poll(sideMenuNames).toContain('Zoé Lambert');

    await page.getByRole('button', { name: 'Supprimer', exact: true }).click();
    // One school year of the child goes, and the confirmation says the others stay.
    const confirmPupil = dialog("Supprimer l'utilisateur ?");
    await expect
      .poll(() => confirmPupil.locator('[data-test="confirm-detail"]').textContent())
      .toBe('Seule son année dans cette classe est supprimée, avec ses résultats, son bilan et sa synthèse. Ses autres années scolaires restent.');
    await confirmPupil.screenshot({ path: path.join(shots(), 'classroom-delete-student-confirm.png') });
    await confirmPupil.getByRole('button', { name: 'Confirmer' }).click();
    await page.waitForURL(new RegExp(`/${classroomId}$`));
    await expect.poll(sideMenuNames).toEqual(['Alice Martin', 'Alice Martin', 'Bruno Petit']);
    expect(await select("SELECT id FROM student WHERE name='Zoé Lambert'")).toEqual([]);
  });

  test('the classroom is renamed, then archived: the creation dialog opens', async () => {
    await page.getByRole('button', { name: 'Renommer la classe' }).click();
    const rename = dialog('Renommer la classe');
    await expect.poll(() => rename.getByLabel('Nom de la classe').inputValue()).toBe('Grande section');
    await rename.getByLabel('Nom de la classe').fill('GS');
    await rename.getByRole('button', { name: 'Renommer' }).click();
    await expect.poll(() => page.locator('.classroom-view .text-h3').textContent()).toContain('GS');
    expect(await select('SELECT name FROM classroom WHERE id=?1', [classroomId])).toEqual([{ name: 'GS' }]);

    await page.getByRole('button', { name: 'Archiver la classe' }).click();
    await dialog('Archiver la classe ?').getByRole('button', { name: 'Confirmer' }).click();
    await dialog('Créer une classe').waitFor();
    expect(await select('SELECT archived FROM classroom WHERE id=?1', [classroomId])).toEqual([{ archived: 1 }]);
    // Archiving keeps the pupils and their results.
    expect(await select('SELECT id FROM student WHERE classroom=?1', [classroomId])).toHaveLength(3);
  });

  test('a second classroom is deleted with everything it holds, and the creation dialog opens again', async () => {
    const secondId = await createClassroomFromModel(page, 'Petite section', 'Petite section');
    await page.getByRole('button', { name: 'Ajouter un élève' }).click();
    await dialog('Ajouter un élève').getByLabel("Nom de l'élève").fill('Léo');
    await dialog('Ajouter un élève').getByRole('button', { name: 'Créer' }).click();
    await expect.poll(sideMenuNames).toEqual(['Léo']);

    await page.getByRole('button', { name: 'Supprimer la classe' }).click();
    const confirmClassroom = dialog('Supprimer la classe ?');
    await expect
      .poll(() => confirmClassroom.locator('[data-test="confirm-detail"]').textContent())
      .toBe(
        "Ses élèves y sont supprimés avec leurs résultats, bilans et synthèses de cette année. Les autres années scolaires des enfants restent, celles d'avant comme celles d'après.",
      );
    await confirmClassroom.screenshot({ path: path.join(shots(), 'classroom-delete-confirm.png') });
    await confirmClassroom.getByRole('button', { name: 'Confirmer' }).click();
    await dialog('Créer une classe').waitFor();
    expect(await select('SELECT id FROM classroom WHERE id=?1', [secondId])).toEqual([]);
    expect(await select('SELECT id FROM classroom_skill WHERE classroom=?1', [secondId])).toEqual([]);
    expect(await select('SELECT id FROM student WHERE classroom=?1', [secondId])).toEqual([]);
    expect(await select("SELECT id FROM student_skill WHERE student NOT IN (SELECT id FROM student)")).toEqual([]);
    // The archived classroom is untouched.
    expect(await select('SELECT archived FROM classroom WHERE id=?1', [classroomId])).toEqual([{ archived: 1 }]);
  });

  test('nothing went wrong on the way', async () => {
    expect(problems).toEqual([]);
    expect(await shownErrors(page)).toEqual([]);
  });

  test('a classroom that exists nowhere is reported once, and the side menu disappears', async () => {
    const missing = '00000000-0000-4000-8000-000000000000';
    await page.goto(`${program.base}/${missing}`, { waitUntil: 'networkidle' });
    const message = `La classe avec l'identifiant ${missing} n'existe pas.`;
    await expect.poll(() => shownErrors(page)).toEqual([message]);
    await expect.poll(() => page.locator('.side-menu').isVisible()).toBe(false);
    expect(await page.getByRole('button', { name: 'Ajouter un élève' }).count()).toBe(0);
    // Handled by the page: not shown a second time as an unhandled failure.
    await page.waitForTimeout(500);
    expect(await shownErrors(page)).toEqual([message]);
  });
});
