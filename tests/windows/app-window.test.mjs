// pivoine.exe started as from the Start menu, under Wine, which has no Edge: the program opens
// its page in the default browser (a stand-in here, which the test's Chromium plays), a second
// start asks the running program for a window instead of starting a server, and the program
// ends once no page has been connected for a while.
//   node --test tests/windows/app-window.test.mjs
// PIVOINE_WINDOWS_BIN names the program (default build-windows/pivoine.exe); the Wine prefix is a
// session's own (scripts/wine-session.sh), with HOME and the XDG folders in a temporary folder.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const program = resolve(root, process.env.PIVOINE_WINDOWS_BIN ?? 'build-windows/pivoine.exe');
const skip = (!existsSync(program) && `no program at ${program} (scripts/windows-build.sh makes it)`) ||
  (spawnSync('sh', ['-c', 'command -v wine']).status !== 0 && 'needs Wine');
const work = mkdtempSync(join(tmpdir(), 'pivoine-app-window-'));
after(() => rmSync(work, { recursive: true, force: true }));

const windowsPath = (path) => 'Z:' + path.replaceAll('/', '\\');

async function until(what, check, timeout = 60000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

test('without Edge, the page opens in the default browser; a second start opens a window of the same run; the end follows the last page', { skip, timeout: 240000 }, async () => {
  const opened = join(work, 'opened.txt');
  const standIn = join(work, 'default-browser.sh');
  // Wine's default browser for web addresses runs the programs its registry lists.
  writeFileSync(standIn, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(standIn, 0o755);
  const roaming = join(work, 'roaming');
  const local = join(work, 'local');
  mkdirSync(roaming);
  mkdirSync(local);
  const script = `
    wine reg add 'HKCU\\Software\\Wine\\WineBrowser' /v Browsers /d '${standIn}' /f >/dev/null || exit 9
    export PIVOINE_WINE_ROAMING='${windowsPath(roaming)}' PIVOINE_WINE_LOCAL='${windowsPath(local)}'
    wine '${program}' --app-window --test-idle-seconds 4 >'${work}/first.txt' 2>&1 &
    first=$!
    while [ ! -s '${opened}' ]; do kill -0 $first 2>/dev/null || break; sleep 0.2; done
    wine '${program}' --app-window >'${work}/second.txt' 2>&1
    echo "second=$?"
    wait $first
    echo "first=$?"`;
  const session = spawn('bash', [join(root, 'scripts', 'wine-session.sh'), 'bash', '-c', script], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  session.stdout.on('data', (chunk) => { output += chunk; });
  session.stderr.on('data', (chunk) => { output += chunk; });
  const ended = new Promise((resolve) => session.on('exit', resolve));

  const { chromium } = createRequire(join(root, 'ui', 'package.json'))('playwright-core');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', chromiumSandbox: false });
  try {
    const addresses = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
    const [first] = await until('the first window', () => addresses().length >= 1 && addresses(), 90000);
    const context = await browser.newContext();
    const main = await context.newPage();
    await main.goto(first);
    await main.waitForFunction(() => window.pivoineHost?.label === 'main' && document.querySelector('.q-dialog, .q-page'), null, { timeout: 60000 });
    assert.equal(await main.title(), 'Pivoine');
    // The address carries a ticket for one use, never the run's secret.
    assert.doesNotMatch(first, /secret=/);

    const [, second] = await until('the second window', () => addresses().length >= 2 && addresses(), 60000);
    assert.equal(new URL(second).origin, new URL(first).origin, 'the second start asked the running program');
    const other = await context.newPage();
    await other.goto(second);
    await other.waitForFunction(() => window.pivoineHost?.label === 'main', null, { timeout: 60000 });
    assert.match(output, /second=0/);
    assert.doesNotMatch(readFileSync(join(work, 'second.txt'), 'utf8'), /http:\/\/127\.0\.0\.1/, 'the second start serves nothing');
    await context.close();
  } finally {
    await browser.close();
  }
  // No page left: the program ends by itself, in order.
  await until('the program to end', () => /first=\d+/.test(output), 60000);
  await ended;
  assert.match(output, /first=0/);
  const log = readFileSync(join(roaming, 'fr.pivoine-app', 'logs', 'Pivoine.log'), 'utf8');
  assert.match(log, /the pages open in the default browser/);
});
