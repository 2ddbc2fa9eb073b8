// "Exporter en PDF" in browser mode, end to end: the print window in Chromium sends each
// notebook's page to the real program, which prints it with Debian's Chromium in headless mode.
// A classroom of three pupils gives one A4 file per pupil, named and numbered as the desktop's
// export names them, with its photographs; a synthesis gives "{pupil} - synthèse.pdf"; the
// printing browser killed, or the export cancelled, midway leaves whole files only and nothing
// hidden; without such a browser the export is refused in plain French.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, invokeOver, launchProgram, windowsTarget, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';
import { classroomBatch, placePictures, pupilBatch, smallResults, smallTree } from '../../../tests/desktop/notebook-fixture.mjs';
import { answerPicker, databasePath, executeSql, openMainWindow } from './shell-helpers';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;
let main: Page;
let print: Page;
let printProblems: string[];
let exportRoot: string;
let netLogs: string;

const tree = smallTree();
// A slash in the classroom's name: refused in file names, replaced.
const classroom = { id: randomUUID(), name: 'GS/MS des Coquelicots', startYear: 2025 };
const lea = { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Léa a fait de beaux progrès.</p>' };
const tom = { id: randomUUID(), name: 'Tom Bernard', evaluation: '<p>Tom écoute bien.</p>' };
const adam = { id: randomUUID(), name: 'Adam Roux', evaluation: '<p>Adam est arrivé en mai.</p>' };
// The side menu's order, which the export follows.
const pupils = [adam, lea, tom];
const printedFor: Record<string, string[]> = {
  'Léa Martin': ['Oser entrer en communication', 'Écrire son prénom en capitales', 'Compter jusqu’à dix', 'Peindre avec les doigts'],
  'Tom Bernard': ['Planter une graine', 'Dire une comptine'],
  'Adam Roux': [],
};
// Léa's photographs in the period (the other pupils have none printed): the headless browser
// fetched them from the program with the run's secret.
const picturesFor: Record<string, number> = { 'Léa Martin': 5, 'Tom Bernard': 1, 'Adam Roux': 0 };
const fileOf = (name: string, suffix = '') => `${name} - GS-MS des Coquelicots - Septembre-Juin${suffix}.pdf`;
const shots = () => artifactsFolder('pdf-export');

const flat = (text: string) => text.replace(/\s+/g, ' ').trim();
const pdfPages = (pdf: string) => execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).split('\f').slice(0, -1).map(flat);
const pageSizes = (pdf: string) =>
  [...execFileSync('pdfinfo', ['-f', '1', '-l', '9999', pdf], { encoding: 'utf8' }).matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map(
    ([, w, h]) => [Math.round(Number(w)), Math.round(Number(h))],
  );
const pictureCount = (pdf: string) =>
  execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => /^\s*\d+\s+\d+\s+image\b/.test(line)).length;
const namesIn = (folder: string) => readdirSync(folder).sort();

/** Everything the program started: its children, theirs, and so on. */
function descendants(pid: number): number[] {
  const children = (parent: number): number[] => {
    try {
      return readFileSync(`/proc/${parent}/task/${parent}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  };
  const all: number[] = [];
  for (let queue = children(pid); queue.length > 0; ) {
    const next = queue.shift()!;
    all.push(next);
    queue.push(...children(next));
  }
  return all;
}

/** The headless browsers the program started to print (their main process). */
function printingBrowsers(): number[] {
  return descendants(program.child.pid!).filter((pid) => {
    try {
      const args = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return args.includes('--remote-debugging-pipe') && !args.some((arg) => arg.startsWith('--type='));
    } catch {
      return false;
    }
  });
}

async function changeMainSettings(patch: Record<string, unknown>): Promise<void> {
  await main.evaluate((values) => {
    type Holder = { __vue_app__: { config: { globalProperties: { $pinia: { state: { value: { pivoine: { settings: object } } } } } } } };
    const app = (document.querySelector('#app') as unknown as Holder).__vue_app__;
    Object.assign(app.config.globalProperties.$pinia.state.value.pivoine.settings, values);
  }, patch);
}

async function goTo(route: string): Promise<void> {
  await main.evaluate((to) => {
    type Holder = { __vue_app__: { config: { globalProperties: { $router: { push(path: string): Promise<unknown> } } } } };
    return (document.querySelector('#app') as unknown as Holder).__vue_app__.config.globalProperties.$router.push(to);
  }, route);
}

/** Presses `press` in the main window until the print window opens (its label frees late). */
async function printWindowFrom(press: () => Promise<void>): Promise<Page> {
  const opened = context.waitForEvent('page', { predicate: (page) => page.url().includes('/src-print'), timeout: 30000 });
  let shown = false;
  for (let tries = 0; !shown && tries < 15; tries++) {
    await press();
    shown = await Promise.race([opened.then(() => true), new Promise<boolean>((resolve) => setTimeout(() => resolve(false), 2000))]);
  }
  const page = await opened;
  page.setDefaultTimeout(20000);
  printProblems = watchProblems(page);
  return page;
}

/** Starts "Exporter en PDF" into `folder` and answers the closing notification's text. */
async function exportInto(folder: string, meanwhile?: () => Promise<void>): Promise<string> {
  await answerPicker(program, folder);
  await print.locator('[data-test="export-pdf"]').click();
  await print.locator('[data-test="export-progress"]').waitFor();
  await meanwhile?.();
  await print.locator('[data-test="export-progress"]').waitFor({ state: 'detached', timeout: 120000 });
  const notices = await print.locator('.q-notification').allInnerTexts();
  // Closed, so that the next export's notification is the only one.
  for (const close of await print.getByRole('button', { name: 'Fermer' }).all()) await close.click();
  await expect.poll(() => print.locator('.q-notification').count()).toBe(0);
  return flat(notices.join(' '));
}

function expectWholeNotebooks(folder: string, names: string[]): void {
  for (const name of names) {
    const pdf = path.join(folder, name);
    expect(readFileSync(pdf).subarray(0, 5).toString()).toBe('%PDF-');
    expect(pdfPages(pdf).at(-1)).toMatch(/^Bilan Observation/);
  }
}

/**
 * The program prints with Debian's Chromium through a script that has it log its network
 * requests, so that a test sees the addresses of the page copies the program served it.
 */
function printBrowserLoggingRequests(): string {
  netLogs = mkdtempSync(path.join(tmpdir(), 'pivoine-print-browser-'));
  const script = path.join(netLogs, 'chromium.sh');
  writeFileSync(script, `#!/bin/sh\nexec '${process.env.CHROMIUM_PATH ?? '/usr/bin/chromium'}' --log-net-log="${netLogs}/net-$$.json" "$@"\n`);
  chmodSync(script, 0o755);
  return script;
}

/** The page copies' tokens the printing browsers asked the program for. */
function pageCopiesRequested(): string[] {
  const logs = readdirSync(netLogs).filter((name) => name.endsWith('.json'));
  const text = logs.map((name) => readFileSync(path.join(netLogs, name), 'utf8')).join('\n');
  return [...new Set([...text.matchAll(/__pivoine\/page-copy\/([0-9a-f]+)/g)].map((match) => match[1]))];
}

beforeAll(async () => {
  program = await launchProgram({ args: ['--test-pickers', ...(windowsTarget ? [] : ['--browser', printBrowserLoggingRequests()])] });
  ({ browser, context } = await launchChromium());
  ({ page: main } = await openMainWindow(context, program));
  main.setDefaultTimeout(10000);
  await main.locator('.q-dialog .create-classroom-dialog').waitFor();
  const dbPath = await databasePath(main);
  const queries = [
    ...classroomBatch(classroom, tree),
    ...pupilBatch(classroom, lea, tree, placePictures(program.appConfigDir, smallResults())),
    ...pupilBatch(classroom, tom, tree, placePictures(program.appConfigDir, {
      'Planter une graine': { valid: true, obtainingMonth: 'Avril', comment: 'Un haricot.', picture: 'photo-2' },
      'Dire une comptine': { valid: true, obtainingMonth: 'Novembre', comment: '' },
    })),
    ...pupilBatch(classroom, adam, tree, { 'Planter une graine': { valid: true, obtainingMonth: 'Juillet' } }),
  ];
  await main.evaluate(([db, list]) => window.pivoineHost!.invoke('plugin:sqlite-store|batch', { dbPath: db, queries: list }), [dbPath, queries] as const);
  const form = JSON.parse(readFileSync(path.join(__dirname, '../../shared/synthesis/fin-maternelle-2015.json'), 'utf8')) as { id: string };
  const synthesis = { model: form.id, levels: { 'utilisation-nombres': 'often', objets: 'not-yet', temps: 'on-the-way' }, texts: { langage: 'Raconte volontiers.' }, date: '2026-06-19' };
  await executeSql(main, dbPath, 'INSERT OR REPLACE INTO student_synthesis (student, data) VALUES (?1, ?2)', [lea.id, JSON.stringify(synthesis)]);
  await main.reload();
  await main.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function');
  await changeMainSettings({
    schoolName: 'École maternelle Les Tilleuls', showCover: true, showLegend: true, showEvaluation: true,
    printModel: 'array-by-date', startPeriod: 'Septembre', endPeriod: 'Juin', coverDecoration: 'frame',
  });
  await goTo(`/${classroom.id}`);
  print = await printWindowFrom(() => main.locator('[data-test="print-classroom"]').click());
  await print.locator('.pupil-notebook').nth(2).waitFor();
  exportRoot = path.join(program.root, 'home');
}, 90000);

afterAll(async () => {
  await browser?.close();
  await program?.stop();
  if (netLogs) rmSync(netLogs, { recursive: true, force: true });
});

describe('the PDF export in browser mode', () => {
  // Under Wine, the Windows program finds no Edge to print with: only its refusal is tried.
  test.skipIf(windowsTarget)('writes one A4 notebook per pupil, named and numbered as the desktop names them', async () => {
    const folder = path.join(exportRoot, 'Cahiers de février');
    mkdirSync(folder);
    const notice = await exportInto(folder);
    expect(notice).toContain('3 cahiers exportés en PDF.');
    expect(notice).toContain('Sans compétence sur la période : Adam Roux.');
    expect(namesIn(folder)).toEqual(pupils.map((p) => fileOf(p.name)).sort());

    for (const pupil of pupils) {
      const pdf = path.join(folder, fileOf(pupil.name));
      for (const size of pageSizes(pdf)) expect(size).toEqual([595, 842]);
      const pages = pdfPages(pdf);
      expect(pages.length, pupil.name).toBeGreaterThanOrEqual(3);
      expect(pages[0]).toMatch(/^Carnet de suivi des apprentissages/);
      expect(pages[0]).toContain(pupil.name);
      expect(pages[0]).toContain('GS/MS des Coquelicots');
      const all = pages.join(' ');
      for (const other of pupils) if (other !== pupil) expect(all, `${pupil.name} holds ${other.name}`).not.toContain(other.name);
      expect(pages.at(-1)!.startsWith(`Bilan Observation : ${pupil.evaluation.replace(/<[^>]+>/g, '')}`), pages.at(-1)).toBe(true);
      for (const title of printedFor[pupil.name]!) expect(all, `${pupil.name} lacks ${title}`).toContain(title);
      expect(pictureCount(pdf), `${pupil.name}'s photographs`).toBe(picturesFor[pupil.name]);
    }
    execFileSync('pdftoppm', ['-png', '-r', '60', path.join(folder, fileOf('Léa Martin')), path.join(shots(), 'lea-martin')]);
    execFileSync('pdftoppm', ['-png', '-r', '60', path.join(folder, fileOf('Tom Bernard')), path.join(shots(), 'tom-bernard')]);

    // A second export into the same folder numbers its files and leaves the first ones be.
    const first = Object.fromEntries(namesIn(folder).map((name) => [name, statSync(path.join(folder, name)).mtimeMs]));
    expect(await exportInto(folder)).toContain('3 cahiers exportés en PDF.');
    expect(namesIn(folder)).toEqual(pupils.flatMap((p) => [fileOf(p.name), fileOf(p.name, ' (2)')]).sort());
    for (const [name, mtime] of Object.entries(first)) expect(statSync(path.join(folder, name)).mtimeMs, name).toBe(mtime);
    expect(pdfPages(path.join(folder, fileOf('Tom Bernard', ' (2)')))[0]).toContain('Tom Bernard');
    expect(printProblems).toEqual([]);
  }, 180000);

  test.skipIf(windowsTarget)('the printing browser killed midway leaves only whole notebooks, and the next export starts another', async () => {
    const folder = path.join(exportRoot, 'Cahiers interrompus');
    mkdirSync(folder);
    // From the first file on, every printing browser is killed as soon as it shows: the
    // second pupil's print is cut short, whichever moment it started.
    let killing = true;
    const killed = new Set<number>();
    const notice = await exportInto(folder, async () => {
      await expect.poll(() => namesIn(folder).filter((name) => !name.startsWith('.')).length, { timeout: 60000 }).toBe(1);
      void (async () => {
        while (killing) {
          for (const pid of printingBrowsers()) {
            try {
              process.kill(pid, 'SIGKILL');
              killed.add(pid);
            } catch {
              // ended by itself meanwhile
            }
          }
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      })();
    });
    killing = false;
    expect(killed.size).toBeGreaterThan(0);
    expect(notice).toContain("Le cahier de Léa Martin n'a pas pu être écrit : le navigateur qui écrit les PDF s'est arrêté");
    expect(notice).toContain("L'export s'est arrêté : 1 cahier écrit sur 3.");
    // Nothing under Léa's name, no hidden partial file: only Adam's notebook, whole.
    expect(namesIn(folder)).toEqual([fileOf('Adam Roux')]);
    expectWholeNotebooks(folder, [fileOf('Adam Roux')]);

    const again = path.join(exportRoot, 'Cahiers repris');
    mkdirSync(again);
    expect(await exportInto(again)).toContain('3 cahiers exportés en PDF.');
    expectWholeNotebooks(again, pupils.map((p) => fileOf(p.name)));
  }, 180000);

  test.skipIf(windowsTarget)('an export cancelled midway stops after the file being written', async () => {
    const folder = path.join(exportRoot, 'Cahiers annulés');
    mkdirSync(folder);
    const notice = await exportInto(folder, async () => {
      await print.locator('[data-test="export-progress"]', { hasText: '(2/3)' }).waitFor();
      await print.locator('[data-test="export-progress"]').getByRole('button', { name: 'Annuler' }).click();
    });
    expect(notice).toContain('Export annulé : 2 cahiers écrits sur 3.');
    expect(namesIn(folder)).toEqual([fileOf('Adam Roux'), fileOf('Léa Martin')]);
    expectWholeNotebooks(folder, namesIn(folder));
  }, 180000);

  test.skipIf(windowsTarget)('exports a synthesis as "{pupil} - synthèse.pdf" on one A4 sheet', async () => {
    const folder = path.join(exportRoot, 'Synthèses');
    mkdirSync(folder);
    await print.close();
    await answerPicker(program, folder);
    await goTo(`/${classroom.id}/${lea.id}/synthese`);
    await main.locator('[data-test="synthesis-item"]').first().waitFor();
    // The print window opens on the synthesis and exports it by itself.
    print = await printWindowFrom(() => main.locator('[data-test="export-synthesis"]').click());
    await print.locator('.q-notification', { hasText: 'exportée' }).waitFor({ timeout: 60000 });
    expect(flat(await print.locator('.q-notification').first().innerText())).toContain('1 synthèse exportée en PDF.');
    expect(namesIn(folder)).toEqual(['Léa Martin - synthèse.pdf']);
    const pdf = path.join(folder, 'Léa Martin - synthèse.pdf');
    expect(pageSizes(pdf)).toEqual([[595, 842]]);
    const [sheet] = pdfPages(pdf);
    expect(sheet).toContain('École maternelle Les Tilleuls - Léa Martin');
    expect(sheet).toContain('Raconte volontiers.');
    execFileSync('pdftoppm', ['-png', '-r', '60', pdf, path.join(shots(), 'synthesis')]);
    expect(printProblems).toEqual([]);
  }, 120000);

  test.skipIf(windowsTarget)('a page copy runs none of its scripts, and is there only while it prints', async () => {
    const folder = path.join(exportRoot, 'Copie');
    mkdirSync(folder);
    const page = '<!DOCTYPE html><html><body><p>Copie sans script</p><script>document.body.textContent = "Le script a tourné"</script></body></html>';
    const written = await print.evaluate(
      ([into, html]) => window.pivoineHost!.invoke('export_pdf', { folder: into, fileName: 'Essai.pdf', page: html }),
      [folder, page] as const,
    );
    expect(written).toBe(path.join(folder, 'Essai.pdf'));
    expect(pdfPages(path.join(folder, 'Essai.pdf'))).toEqual(['Copie sans script']);
    // Every copy the printing browser was served, this one and the earlier exports', is gone.
    await expect.poll(() => pageCopiesRequested().length, { timeout: 15000 }).toBeGreaterThan(0);
    for (const token of pageCopiesRequested()) {
      const response = await fetch(`${program.base}/__pivoine/page-copy/${token}`, { headers: { 'X-Pivoine-Secret': program.secret } });
      expect(response.status, token).toBe(404);
    }
    // Only the print window exports, and with its page.
    await expect(main.evaluate((into) => window.pivoineHost!.invoke('export_pdf', { folder: into, fileName: 'Autre.pdf', page: '<p>x</p>' }), folder)).rejects.toThrow(
      /for the print window only/,
    );
    await expect(print.evaluate((into) => window.pivoineHost!.invoke('export_pdf', { folder: into, fileName: 'Autre.pdf' }), folder)).rejects.toThrow(
      /needs the page/,
    );
    expect(namesIn(folder)).toEqual(['Essai.pdf']);
  });

  test('is refused in plain French when no such browser is found', async () => {
    const without = windowsTarget ? program : await launchProgram({ args: ['--browser', path.join(program.root, 'no-browser-here')] });
    try {
      const answer = await invokeOver(without, 'can_export_pdf');
      expect(answer.error).toBe(
        "L'export en PDF n'est possible que dans l'application Pivoine installée sur l'ordinateur. " +
          "Dans le navigateur, utilisez « Imprimer » : la fenêtre d'impression du navigateur peut aussi enregistrer le cahier en PDF.",
      );
    } finally {
      if (without !== program) await without.stop();
    }
    if (!windowsTarget) expect((await invokeOver(program, 'can_export_pdf')).value).toEqual({ sendsPage: true });
  });
});
