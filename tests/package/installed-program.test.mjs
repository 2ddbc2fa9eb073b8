// The installed Debian package, as a teacher's machine has it: scripts/package-test.sh installs
// it, runs this file with a temporary home (PIVOINE_PACKAGE_HOME) and removes it afterwards.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const { chromium } = createRequire(join(root, 'ui', 'package.json'))('playwright-core');
const home = process.env.PIVOINE_PACKAGE_HOME;
const version = process.env.PIVOINE_PACKAGE_VERSION;
const artifacts = resolve(root, process.env.PIVOINE_ARTIFACTS ?? 'test-artifacts', 'package');
const skip = !home && 'runs against the installed package: scripts/package-test.sh';

const appId = 'fr.pivoine_app.pivoine';
// The teacher's configuration folder kept its name when the package took the identifier above.
const configFolder = 'fr.pivoine-app';
const desktopEntry = `/usr/share/applications/${appId}.desktop`;
const metainfo = `/usr/share/metainfo/${appId}.metainfo.xml`;
const iconSizes = [16, 24, 32, 48, 64, 128, 256];


test('the menu entry, its peony icon and the AppStream data are installed and valid', { skip }, () => {
  const entry = readFileSync(desktopEntry, 'utf8');
  assert.match(entry, /^Name=Pivoine$/m);
  assert.match(entry, /^Comment=Gestion des apprentissages dans les écoles maternelles$/m);
  assert.match(entry, /^Categories=Education;$/m);
  assert.match(entry, new RegExp(`^Icon=${appId}$`, 'm'));
  assert.equal(realpathSync(`/usr/bin/${entry.match(/^Exec=(\S+)/m)[1]}`), '/usr/lib/pivoine/pivoine');
  for (const file of [
    `/usr/share/icons/hicolor/scalable/apps/${appId}.svg`,
    ...iconSizes.map((size) => `/usr/share/icons/hicolor/${size}x${size}/apps/${appId}.png`),
  ])
    assert.ok(existsSync(file), `${file} is missing`);
  const png = readFileSync(`/usr/share/icons/hicolor/48x48/apps/${appId}.png`);
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [48, 48]);

  const desktop = spawnSync('desktop-file-validate', [desktopEntry], { encoding: 'utf8' });
  console.log(`desktop-file-validate ${desktopEntry}: status ${desktop.status}\n${desktop.stdout}${desktop.stderr}`);
  assert.equal(desktop.status, 0);
  assert.equal(desktop.stdout + desktop.stderr, '');

  const appstream = spawnSync('appstreamcli', ['validate', '--no-net', '--pedantic', metainfo], { encoding: 'utf8' });
  console.log(`appstreamcli validate --no-net --pedantic ${metainfo}: status ${appstream.status}\n${appstream.stdout}${appstream.stderr}`);
  const remarks = [...appstream.stdout.matchAll(/^([EWIP]): [^:]+:\d*:? ?(\S+)/gm)].map(([, level, tag]) => ({ level, tag }));
  assert.ok(appstream.status === 0 || remarks.length > 0, 'appstreamcli failed without a remark');
  assert.deepEqual(remarks, []);
});

test('the installed program serves its main page and a cover photograph through the resource resolution', { skip, timeout: 120000 }, async () => {
  const configHome = join(home, 'config');
  const userHome = join(home, 'home');
  mkdirSync(configHome, { recursive: true });
  mkdirSync(userHome, { recursive: true });
  const program = spawn('/usr/bin/pivoine', ['--serve', '--port', '0'], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome, HOME: userHome, XDG_RUNTIME_DIR: '', DISPLAY: '', WAYLAND_DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  program.stdout.on('data', (chunk) => (output += chunk));
  program.stderr.on('data', (chunk) => (output += chunk));
  const exited = new Promise((done) => program.on('exit', done));
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const address = await new Promise((done, fail) => {
      const started = Date.now();
      const poll = setInterval(() => {
        const line = output.split('\n').find((text) => text.startsWith('http://127.0.0.1:'));
        if (line || program.exitCode !== null || Date.now() - started > 20000) {
          clearInterval(poll);
          if (line) done(line.trim());
          else fail(new Error(`the installed program printed no address:\n${output}`));
        }
      }, 50);
    });
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 }, locale: 'fr-FR' });
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
    await page.goto(address);
    // A first start: the shell made the configuration and offers to create a classroom.
    await page.locator('.q-dialog .create-classroom-dialog').waitFor({ timeout: 30000 });
    assert.ok(existsSync(join(configHome, configFolder, 'config.json')), 'the shell wrote no config.json');
    mkdirSync(artifacts, { recursive: true });
    await page.screenshot({ path: join(artifacts, 'installed-first-start-1366x768.png') });

    const cover = await page.evaluate(async () => {
      const host = window.pivoineHost;
      const path = await host.invoke('host:path|resolvePath', { path: '../public/classroom.jpg', directory: 17 });
      const image = new Image();
      image.src = host.convertFileSrc(path);
      await image.decode();
      const bytes = new Uint8Array(await (await fetch(image.src)).arrayBuffer());
      return { path, width: image.naturalWidth, bytes: Array.from(bytes) };
    });
    assert.equal(cover.path, '/usr/lib/pivoine/_up_/public/classroom.jpg');
    assert.ok(cover.width > 0);
    assert.deepEqual(Buffer.from(cover.bytes), readFileSync('/usr/share/pivoine/public/classroom.jpg'));
    assert.equal(await page.evaluate(() => window.pivoineHost.invoke('host:app|getVersion')), version);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    program.kill('SIGTERM');
    await exited;
  }
  // Its log went to the temporary configuration folder, as every file it writes.
  assert.ok(existsSync(join(configHome, configFolder, 'logs', 'Pivoine.log')));
});

test('the installed program finds its windows module in its own folder, and the package depends on what the module needs', { skip, timeout: 60000 }, () => {
  const configHome = join(home, 'config-windows');
  // No X server answers on this display: the module loads, then GTK finds no display.
  const run = spawnSync('/usr/bin/pivoine', [], {
    env: { ...process.env, XDG_CONFIG_HOME: configHome, HOME: join(home, 'home'), DISPLAY: ':65000', WAYLAND_DISPLAY: '' },
    encoding: 'utf8',
    timeout: 30000,
  });
  assert.equal(run.status, 1, run.stdout + run.stderr);
  assert.doesNotMatch(run.stdout + run.stderr, /cannot open the windows/);
  assert.match(readFileSync(join(configHome, configFolder, 'logs', 'Pivoine.log'), 'utf8'), /cannot open the display/);
  const depends = execFileSync('dpkg-query', ['-W', '-f=${Depends}', 'pivoine'], { encoding: 'utf8' });
  for (const library of ['libgtk-3-0', 'libwebkit2gtk-4.1-0'])
    assert.match(depends, new RegExp(`\\b${library}\\b`), `the package does not depend on ${library}`);
});
