// The Windows installer under Wine, as a teacher (or a school's administrator, silently) runs it:
//   node --test tests/windows/installer.test.mjs
// PIVOINE_INSTALLER names the installer (default build-windows/Pivoine-VERSION-setup.exe). The
// test makes a Wine prefix of its own, with HOME and the XDG folders in a temporary folder, so
// that nothing reaches this machine's menus or its other prefixes.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const version = readFileSync(join(root, 'CMakeLists.txt'), 'utf8').match(/project\(pivoine VERSION ([\d.]+)/)[1];
const installer = resolve(root, process.env.PIVOINE_INSTALLER ?? `build-windows/Pivoine-${version}-setup.exe`);
const skip = (!existsSync(installer) && `no installer at ${installer} (scripts/windows-build.sh makes it)`) ||
  (spawnSync('sh', ['-c', 'command -v wine']).status !== 0 && 'needs Wine');
const uninstallKey = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pivoine';

let home;
let environment;
let user;

// Runs a Windows program of the prefix and waits for everything it started there.
function wine(args, options = {}) {
  const run = spawnSync('wine', args, { env: environment, encoding: 'utf8', timeout: 180000, ...options });
  spawnSync('wineserver', ['--wait'], { env: environment });
  return run;
}

const drive = () => join(environment.WINEPREFIX, 'drive_c');
const programs = () => join(drive(), 'users', user, 'AppData', 'Local', 'Programs', 'Pivoine');
const dataFolder = () => join(drive(), 'users', user, 'AppData', 'Roaming', 'fr.pivoine-app');
const startMenu = () => join(drive(), 'users', user, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs');
const installed = ['pivoine.exe', 'uninstall.exe', '_up_/public/classroom.jpg', '_up_/public/papers.jpg', '_up_/public/pencils.jpg'];

function registry(key) {
  const query = wine(['reg', 'query', key]);
  return query.status === 0 ? query.stdout : null;
}

before(() => {
  if (skip) return;
  home = mkdtempSync(join(tmpdir(), 'pivoine-installer-'));
  environment = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    WINEPREFIX: join(home, 'prefix'),
    WINEDEBUG: '-all',
    // No Mono or Gecko to offer, no menu entries for this machine's desktop.
    WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
    DISPLAY: '',
    WAYLAND_DISPLAY: '',
  };
  execFileSync('wineboot', ['--init'], { env: environment, stdio: 'ignore', timeout: 300000 });
  spawnSync('wineserver', ['--wait'], { env: environment });
  user = readdirSync(join(drive(), 'users')).find((name) => name !== 'Public');
});

after(() => {
  if (home) {
    spawnSync('wineserver', ['--kill'], { env: environment });
    rmSync(home, { recursive: true, force: true });
  }
});

test('installs silently for the user, with its Start-menu entry and its entry in the installed programs', { skip, timeout: 600000 }, async (t) => {
  const run = wine([installer, '/S']);
  assert.equal(run.status, 0, run.stderr);
  for (const file of installed) assert.ok(existsSync(join(programs(), file)), `${file} is not installed`);
  assert.ok(existsSync(join(startMenu(), 'Pivoine.lnk')), 'no Start-menu entry');
  // The shortcut starts the installed program and shows its icon.
  const shortcut = readFileSync(join(startMenu(), 'Pivoine.lnk')).toString('utf16le') + readFileSync(join(startMenu(), 'Pivoine.lnk'), 'latin1');
  assert.match(shortcut, /Programs\\Pivoine\\pivoine\.exe/);

  const entry = registry(uninstallKey);
  assert.ok(entry, 'no entry in the installed programs');
  assert.match(entry, /DisplayName\s+REG_SZ\s+Pivoine/);
  assert.match(entry, new RegExp(`DisplayVersion\\s+REG_SZ\\s+${version.replace(/\./g, '\\.')}`));
  assert.match(entry, /QuietUninstallString\s+REG_SZ\s+"C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Pivoine\\uninstall\.exe" \/S/);
  assert.match(entry, /DisplayIcon\s+REG_SZ\s+C:\\users\\[^\\]+\\AppData\\Local\\Programs\\Pivoine\\pivoine\.exe,0/);
  // Nothing for the machine: no administrator right was needed.
  assert.equal(registry('HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Pivoine'), null);

  await t.test('the installed program serves its page in browser mode', { timeout: 120000 }, async (s) => {
    const program = spawn('wine', [join(programs(), 'pivoine.exe'), '--serve'], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    program.stdout.on('data', (chunk) => { output += chunk; });
    program.stderr.on('data', (chunk) => { output += chunk; });
    const ended = new Promise((resolve) => program.on('exit', (code) => resolve(code)));
    let check;
    const address = await Promise.race([
      new Promise((resolve) => {
        check = setInterval(() => {
          const line = output.match(/^http:\/\/127\.0\.0\.1:\d+\/\S+$/m);
          if (line) resolve(line[0]);
        }, 100);
      }),
      ended.then(() => null),
    ]);
    clearInterval(check);
    assert.ok(address, `the installed pivoine.exe --serve printed no address:\n${output}`);
    try {
      const { chromium } = createRequire(join(root, 'ui', 'package.json'))('playwright-core');
      const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', chromiumSandbox: false });
      try {
        const page = await browser.newPage();
        await page.goto(address);
        await page.waitForFunction(() => window.pivoineHost?.label === 'main' && document.querySelector('.q-dialog, .q-page'), null, { timeout: 60000 });
        assert.equal(await page.title(), 'Pivoine');
      } finally {
        await browser.close();
      }
      // Its folder in the roaming application data, its log there.
      assert.ok(existsSync(join(dataFolder(), 'logs', 'Pivoine.log')), 'the program made no data folder');
    } finally {
      program.kill();
      spawnSync('wineserver', ['--wait'], { env: environment });
    }
  });
});

test('a version installed over another replaces the program and keeps the data', { skip, timeout: 600000 }, () => {
  mkdirSync(dataFolder(), { recursive: true });
  writeFileSync(join(dataFolder(), 'teacher-note.txt'), 'à garder');
  const program = join(programs(), 'pivoine.exe');
  const size = statSync(program).size;
  truncateSync(program, 10);  // the older version's program, as far as the installer can tell
  const run = wine([installer, '/S']);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(statSync(program).size, size);
  assert.equal(readFileSync(join(dataFolder(), 'teacher-note.txt'), 'utf8'), 'à garder');
});

// The installed program kept running while `during` runs.
async function whileProgramRuns(during) {
  const program = spawn('wine', [join(programs(), 'pivoine.exe'), '--serve'], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  program.stdout.on('data', (chunk) => { output += chunk; });
  const end = Date.now() + 60000;
  while (!/^http:\/\/127\.0\.0\.1:/m.test(output) && program.exitCode === null && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  try {
    assert.match(output, /^http:\/\/127\.0\.0\.1:/m, 'the installed program did not start');
    during();
  } finally {
    program.kill();
    await new Promise((r) => (program.exitCode === null ? program.on('exit', r) : r()));
  }
}

test('while Pivoine runs, neither the installer nor the uninstaller changes a file', { skip, timeout: 600000 }, async () => {
  const program = join(programs(), 'pivoine.exe');
  const before = readFileSync(program);
  await whileProgramRuns(() => {
    // Run without waiting for the whole prefix, the program still running in it; their output
    // not read, as it stays open in the processes Wine starts for them.
    const run = (args) => spawnSync('wine', args, { env: environment, stdio: 'ignore', timeout: 180000 });
    const install = run([installer, '/S']);
    assert.equal(install.status, 2, 'the installer did not stop');
    // Run in place (_?=), the uninstaller's status is its own rather than its copy's.
    const folder = spawnSync('winepath', ['-w', programs()], { env: environment, encoding: 'utf8' }).stdout.trim();
    const uninstall = run([join(programs(), 'uninstall.exe'), '/S', `_?=${folder}`]);
    assert.equal(uninstall.status, 2, 'the uninstaller did not stop');
  });
  spawnSync('wineserver', ['--wait'], { env: environment });
  assert.ok(readFileSync(program).equals(before), 'the running program was changed');
  for (const file of installed) assert.ok(existsSync(join(programs(), file)), `${file} was removed`);
  assert.ok(existsSync(join(startMenu(), 'Pivoine.lnk')), 'the Start-menu entry was removed');
  assert.ok(registry(uninstallKey), 'the entry in the installed programs was removed');
});

test('the uninstaller removes the program\'s files and keeps the teacher\'s data', { skip, timeout: 600000 }, () => {
  // A file the teacher put beside the program is not the uninstaller's to remove.
  writeFileSync(join(programs(), 'mes notes.txt'), 'à moi');
  const run = wine([join(programs(), 'uninstall.exe'), '/S']);
  assert.equal(run.status, 0, run.stderr);
  // The uninstaller copies itself aside and runs from there: wait for it to be done.
  const end = Date.now() + 60000;
  while (existsSync(join(programs(), 'uninstall.exe')) && Date.now() < end) spawnSync('sleep', ['0.5']);
  for (const file of installed) assert.ok(!existsSync(join(programs(), file)), `${file} is left`);
  assert.deepEqual(readdirSync(programs()), ['mes notes.txt']);
  assert.ok(!existsSync(join(startMenu(), 'Pivoine.lnk')), 'the Start-menu entry is left');
  assert.equal(registry(uninstallKey), null);
  assert.equal(readFileSync(join(dataFolder(), 'teacher-note.txt'), 'utf8'), 'à garder');
});
