// "Exporter en PDF" of a whole classroom in browser mode: the program with --serve, its pages in
// Debian's Chromium (playwright-core), the files printed by the program's own headless Chromium.
// Seeds the same classroom as the desktop figure (plain copies of the photographs), opens
// "Imprimer la classe", and times the export from the chosen folder to the closing notification.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { classroomBatch, placePictures, pupilBatch } from '../tests/desktop/notebook-fixture.mjs';

const root = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
const binary = process.env.PIVOINE_BIN ?? join(root, 'build', 'pivoine');

async function started(profile) {
  const child = spawn(binary, ['--serve', '--port', '0', '--test-pickers'], {
    // Every folder of the run under its profile: none of this machine's.
    env: {
      ...process.env,
      XDG_CONFIG_HOME: join(profile, 'config'),
      XDG_CACHE_HOME: join(profile, 'cache'),
      XDG_RUNTIME_DIR: '',
      HOME: profile,
      DISPLAY: '',
      WAYLAND_DISPLAY: '',
    },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const address = await new Promise((found, failed) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const line = text.split('\n').find((l) => l.startsWith('http://127.0.0.1:'));
      if (line && text.includes(line + '\n')) found(line.trim());
    });
    child.on('exit', () => failed(new Error('the program ended')));
  });
  return { child, address, base: address.slice(0, address.indexOf('?')).replace(/\/$/, ''), secret: new URL(address).searchParams.get('secret') };
}

/** Exports `pupils` of `classroom` in browser mode; answers the time and the folder written. */
export async function browserModeExport({ classroom, tree, pupils, settings, timeoutMs = 900000 }) {
  const require = createRequire(join(root, 'ui', 'package.json'));
  const { chromium } = require('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'pivoine-bench-export-'));
  const dataFolder = join(profile, 'config', 'fr.pivoine-app');
  const program = await started(profile);
  const invoke = async (name, args) => {
    const response = await fetch(`${program.base}/__pivoine/invoke`, {
      method: 'POST',
      headers: { 'X-Pivoine-Secret': program.secret, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, args, label: 'main' }),
    });
    const answer = await response.json();
    if (answer.error) throw new Error(`${name}: ${answer.error}`);
    return answer.value;
  };
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
    const main = await context.newPage();
    await main.goto(program.address);
    // A first start: the data folder exists once the creation dialog shows.
    await main.locator('.q-dialog .create-classroom-dialog').waitFor({ timeout: 60000 });
    const queries = classroomBatch(classroom, tree);
    for (const { pupil, results } of pupils) queries.push(...pupilBatch(classroom, pupil, tree, placePictures(dataFolder, results)));
    const dbPath = await invoke('host:path|join', { paths: [dataFolder, 'data.sqlite'] });
    await invoke('plugin:sqlite-store|batch', { dbPath, queries });
    if (settings) writeFileSync(join(dataFolder, 'settings.json'), JSON.stringify(settings));
    await main.reload();
    await main.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function');
    await main.evaluate((id) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(`/${id}`), classroom.id);
    const opened = context.waitForEvent('page', { predicate: (page) => page.url().includes('/src-print'), timeout: 60000 });
    await main.locator('[data-test="print-classroom"]').click({ timeout: 60000 });
    const print = await opened;
    await print.locator('.pupil-notebook').nth(pupils.length - 1).waitFor({ timeout: 120000 });
    await print.waitForFunction(() => [...document.images].every((image) => image.complete), null, { timeout: 120000 });
    const folder = join(profile, 'export');
    mkdirSync(folder);
    await fetch(`${program.base}/__pivoine/test/picker`, {
      method: 'POST',
      headers: { 'X-Pivoine-Secret': program.secret, 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: folder }),
    });
    await print.locator('[data-test="export-pdf"]').click();
    // Timed from the folder's choice, as the desktop figure is: the picker answers at once.
    const start = performance.now();
    await print.locator('[data-test="export-progress"]').waitFor();
    await print.locator('[data-test="export-progress"]').waitFor({ state: 'detached', timeout: timeoutMs });
    await print.locator('.q-notification').first().waitFor();
    const ms = performance.now() - start;
    const notice = (await print.locator('.q-notification').allInnerTexts()).join(' ');
    return { ms, folder, notice, cleanup: () => rmSync(profile, { recursive: true, force: true }) };
  } finally {
    await browser.close();
    if (program.child.exitCode === null && program.child.signalCode === null) {
      const ended = new Promise((resolve) => program.child.once('exit', resolve));
      program.child.kill('SIGTERM');
      await ended;
    }
  }
}
