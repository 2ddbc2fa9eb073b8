// Helpers for end-to-end tests of the main window: open it, read its state store, and find
// the shell's widgets.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { BrowserContext, Page, Route } from 'playwright-core';
import { programSidePath, type RunningProgram } from '../support/program';
import { watchProblems } from '../support/browser';

export interface MainPage {
  page: Page;
  problems: string[];
}

export async function openMainWindow(
  context: BrowserContext,
  program: Pick<RunningProgram, 'address' | 'secret'>,
): Promise<MainPage> {
  const page = await context.newPage();
  const problems = watchProblems(page);
  await page.goto(program.address);
  await page.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function');
  return { page, problems };
}

export interface StoreView {
  classrooms: Array<{ id: string; name: string; startYear: number; archived: number }>;
  students: Array<{ id: string; name: string; valid: number }>;
  currentClassroom: string | null | undefined;
  currentStudent: string | null | undefined;
  settings: Record<string, unknown>;
  dataPath: string;
}

/** A copy of the window's state store, read through the mounted application. */
export function readStore(page: Page): Promise<StoreView> {
  return page.evaluate(() => {
    type Holder = { __vue_app__?: { config: { globalProperties: { $pinia?: { state: { value: Record<string, unknown> } } } } } };
    const app = (document.querySelector('#app') as unknown as Holder).__vue_app__;
    const state = app?.config.globalProperties.$pinia?.state.value.pivoine;
    if (!state) throw new Error('the state store is not reachable');
    return JSON.parse(JSON.stringify(state, (_key, value: unknown) => (value === undefined ? '__undefined__' : value))) as StoreView;
  }).then((view) => {
    for (const key of ['currentClassroom', 'currentStudent'] as const) {
      if ((view[key] as unknown) === '__undefined__') view[key] = undefined;
    }
    return view;
  });
}

/** The classroom creation dialog's card. */
export function creationDialog(page: Page) {
  return page.locator('.q-dialog .create-classroom-dialog');
}

/** Makes a classroom of that name from `model` through the creation dialog; answers its id. */
export async function createClassroomFromModel(page: Page, name: string, model = 'Grande section'): Promise<string> {
  const creation = page.locator('.q-dialog').filter({ hasText: 'Créer une classe' });
  await creation.waitFor();
  await creation.getByRole('textbox', { name: 'Nom de la classe' }).fill(name);
  await creation.getByRole('button', { name: 'Suivant' }).click();
  await creation.getByRole('button', { name: 'Suivant' }).click();
  await creation.locator('.q-field').filter({ hasText: 'Modèle des compétences' }).click();
  await page.getByRole('option', { name: model, exact: true }).click();
  await creation.getByRole('button', { name: 'Créer' }).click();
  await creation.waitFor({ state: 'hidden' });
  await page.waitForURL(/\/[0-9a-f-]{36}$/);
  return routeOf(page.url()).slice(1);
}

/** Adds these pupils to the shown classroom through "Ajouter une liste d'élève". */
export async function addPupilList(page: Page, names: string[]): Promise<void> {
  await page.getByRole('button', { name: "Ajouter une liste d'élève" }).click();
  const list = page.locator('.q-dialog').filter({ hasText: 'Ajouter des élèves' });
  await list.getByLabel('Liste des élèves').fill(names.join('\n'));
  await list.getByRole('button', { name: 'Créer' }).click();
  await list.waitFor({ state: 'hidden' });
  await page.locator('.side-menu [data-student]').nth(names.length - 1).waitFor();
}

export function passwordDialog(page: Page) {
  return page.locator('.q-dialog .password-dialog');
}

/** Runs an SQL statement on the program's database through the bridge, as the repository would. */
export function executeSql(page: Page, dbPath: string, query: string, params: unknown[] = []): Promise<unknown> {
  return page.evaluate(
    ([path, sql, values]) => window.pivoineHost!.invoke('plugin:sqlite-store|execute', { dbPath: path, query: sql, params: values }),
    [dbPath, query, params] as const,
  );
}

export const uuidPath = /^\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/**
 * The route of a page's address: its path under the run's prefix ("/", "/<classroom>", …).
 * Browser mode serves every page under the prefix, so a route is never the whole pathname.
 */
export function routeOf(url: string | URL): string {
  return new URL(url).pathname.replace(/^\/[^/]*/, '');
}

export function pathOf(page: Page): string {
  return routeOf(page.url());
}

/** Waits until the page's route is `route`, matches it, or passes the test. */
export async function waitForRoute(page: Page, route: string | RegExp | ((route: string) => boolean)): Promise<void> {
  const test = typeof route === 'string' ? (found: string) => found === route : route instanceof RegExp ? (found: string) => route.test(found) : route;
  await page.waitForURL((url) => test(routeOf(url)));
}

/** The database file's path, joined by the host exactly as the repository joins it. */
export async function databasePath(page: Page): Promise<string> {
  const { dataPath } = await readStore(page);
  return page.evaluate((folder) => window.pivoineHost!.invoke('host:path|join', { paths: [folder, 'data.sqlite'] }) as Promise<string>, dataPath);
}

/** The texts of the notifications on screen with the given colour. */
export function notificationTexts(page: Page, color: 'negative' | 'secondary'): Promise<string[]> {
  return page.locator(`.q-notification.bg-${color} .q-notification__message`).allTextContents();
}

// Error notifications vanish after a few seconds: `keepShownErrors` (run in the page, or added
// as an init script) keeps the text of every one shown, and `shownErrors` reads them back.
export function keepShownErrors(): void {
  const seen: string[] = [];
  (window as unknown as { shownErrors: string[] }).shownErrors = seen;
  new MutationObserver(() => {
    for (const note of document.querySelectorAll('.q-notification.bg-negative:not([data-seen])')) {
      note.setAttribute('data-seen', '');
      seen.push(note.textContent ?? '');
    }
  }).observe(document, { childList: true, subtree: true });
}

export function shownErrors(page: Page): Promise<string[]> {
  return page.evaluate(() => (window as unknown as { shownErrors: string[] }).shownErrors);
}

/**
 * Gives the answer of the program's next file or folder picker (a program started with
 * --test-pickers): a path, or null for a cancel.
 */
export async function answerPicker(program: Pick<RunningProgram, 'base' | 'address'>, picked: string | null): Promise<void> {
  const response = await fetch(`${program.base}/__pivoine/test/picker`, {
    method: 'POST',
    headers: { 'X-Pivoine-Secret': new URL(program.address).searchParams.get('secret') ?? '', 'Content-Type': 'application/json' },
    // A path of this machine, as the program names it (under Wine, on its drive Z:).
    body: JSON.stringify({ path: picked === null ? null : programSidePath(picked) }),
  });
  if (response.status !== 200) throw new Error(`the program refused the picker's answer (${response.status})`);
}

/** The settings.json of the program's data folder, when it is the default one. */
export function settingsFile(program: Pick<RunningProgram, 'appConfigDir'>): Record<string, unknown> {
  return JSON.parse(readFileSync(path.join(program.appConfigDir, 'settings.json'), 'utf8')) as Record<string, unknown>;
}

export interface SentCall {
  name: string;
  args: { query?: string; params?: unknown[] };
}

/**
 * Holds back the answers of the calls that `matches` picks until `release` is called; the host
 * has done them meanwhile. It stands in for a host that answers a long import after a quick
 * read sent later, or for a read that is slow to come back.
 */
export async function holdAnswers(
  page: Page,
  matches: (call: SentCall) => boolean,
): Promise<{ held: () => number; release: () => Promise<void> }> {
  let open!: () => void;
  const gate = new Promise<void>((resolve) => (open = resolve));
  const answered: Promise<void>[] = [];
  const pattern = '**/__pivoine/invoke';
  const handler = (route: Route): Promise<void> => {
    const call = route.request().postDataJSON() as SentCall;
    if (!matches(call)) return route.continue();
    const answer = (async () => {
      const response = await route.fetch();
      await gate;
      await route.fulfill({ response });
    })();
    answered.push(answer);
    return answer;
  };
  await page.route(pattern, handler);
  return {
    held: () => answered.length,
    release: async () => {
      open();
      await Promise.all(answered);
      await page.unroute(pattern, handler);
    },
  };
}
