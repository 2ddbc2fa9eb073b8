// The program's own windows over browser mode (--app-window), with Debian's Chromium standing in
// for Edge, under Xvfb:
//   xvfb-run -a -s "-screen 0 1366x768x24" node --test tests/desktop/app-window.test.mjs
// The browser is named by PIVOINE_APP_BROWSER: a small script that notes each start's arguments,
// then runs Chromium with a debugging port (through which the test sees the windows' pages) and
// without its sandbox (tests may run as root; --test-type keeps the warning bar about it away). Screenshots of the screen go to
// test-artifacts/app-window/.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { TestHome, artifactsRoot, binary, hasProgram, root, sleep, waitFor } from './desktop-session.mjs';

const { chromium } = createRequire(join(root, 'ui', 'package.json'))('playwright-core');
const artifacts = join(artifactsRoot, 'app-window');
const chromiumProgram = '/usr/bin/chromium';
const skip = !existsSync(chromiumProgram) && 'needs Debian\'s Chromium (package chromium)';

// A home of its own for each run of the program, with a private runtime folder (the rendezvous
// of second starts lives there) and the browser script.
async function makeHome() {
  const home = new TestHome('pivoine-app-window-');
  await home.start();
  const starts = join(home.home, 'browser-starts');
  mkdirSync(starts);
  const script = join(home.home, 'browser');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$@" > "${starts}/$$"\n` +
    `exec ${chromiumProgram} --no-sandbox --test-type --remote-debugging-port=0 --password-store=basic "$@"\n`);
  chmodSync(script, 0o755);
  // A French teacher's session: the browser speaks French and offers no translation.
  const environment = { ...home.environment(), LANGUAGE: 'fr', PIVOINE_APP_BROWSER: script };
  return {
    home,
    environment,
    profile: join(home.home, '.local', 'state', 'fr.pivoine-app', 'window-profile'),
    // Each start of the browser: its process id and arguments.
    starts: () => readdirSync(starts).sort().map((pid) => ({ pid: Number(pid), args: readFileSync(join(starts, pid), 'utf8').trim().split('\n') })),
  };
}

// Starts the program; `address` resolves with the address it prints, `ended` with its status.
function startProgram(environment, args = ['--app-window']) {
  const program = spawn(binary, args, { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  program.stderr.on('data', (chunk) => { errors += chunk; });
  const ended = new Promise((resolve) => program.on('exit', (code, signal) => resolve(code ?? signal)));
  const address = new Promise((resolve, reject) => {
    program.stdout.on('data', (chunk) => {
      output += chunk;
      const line = output.match(/^(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)\?secret=(\w+)$/m);
      if (line) resolve({ base: line[1], secret: line[2] });
    });
    ended.then((status) => reject(new Error(`the program ended (${status}) before its address:\n${errors}`)));
  });
  address.catch(() => {});
  return { program, address, ended, output: () => output, errors: () => errors };
}

// The windows' pages, through the debugging port of the browser the program started.
// The port's file may still be an earlier browser's for a moment.
async function connect(profile) {
  return waitFor('the browser\'s debugging port', async () => {
    try {
      const port = readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
      return await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    } catch {
      return null;
    }
  }, 30000);
}

const pages = (browser) => browser.contexts().flatMap((context) => context.pages());
const pageAt = (browser, url) => waitFor(`a window on ${url}`, () => pages(browser).find((page) => page.url() === url), 30000);

function screenshot(name) {
  mkdirSync(artifacts, { recursive: true });
  if (hasProgram('import')) execFileSync('import', ['-window', 'root', join(artifacts, name)]);
}

before(() => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run -a');
  assert.ok(existsSync(binary), `no program at ${binary} (set PIVOINE_BIN)`);
});

describe('the application window of one run', { skip }, () => {
  let setup;
  let run;
  let address;
  let browser;

  before(async () => {
    setup = await makeHome();
    run = startProgram(setup.environment);
    address = await run.address;
    browser = await connect(setup.profile);
  });

  after(async () => {
    await browser?.close().catch(() => {});
    run?.program.kill();
    await setup?.home.stop();
  });

  it('opens the main page in a window of its own, with a profile of the program\'s and a one-time ticket', async () => {
    const [start] = setup.starts();
    assert.equal(setup.starts().length, 1);
    const app = start.args.find((arg) => arg.startsWith('--app='));
    assert.match(app, new RegExp(`^--app=${address.base.replace(/[.]/g, '\\.')}\\?ticket=[0-9a-f]{48}$`));
    for (const expected of [`--user-data-dir=${setup.profile}`, '--no-first-run', '--start-maximized'])
      assert.ok(start.args.includes(expected), `${expected} missing from ${start.args.join(' ')}`);
    // The secret never stands on a command line, which other users may read.
    assert.ok(!start.args.join(' ').includes(address.secret));

    const main = await pageAt(browser, address.base);
    await main.waitForFunction(() => window.pivoineHost?.label === 'main' && document.querySelector('.q-dialog, .q-page'), null, { timeout: 30000 });
    assert.equal(await main.title(), 'Pivoine');
    // Spent once the window had its page: the same ticket lets no one else in.
    const replay = await fetch(app.slice('--app='.length), { redirect: 'manual' });
    assert.equal(replay.status, 403);
    await sleep(1500);
    screenshot('main-window.png');
  });

  it('opens the print window as a second application window', async () => {
    const main = await pageAt(browser, address.base);
    await main.evaluate(() => window.pivoineHost.invoke('print_notebook', {}));
    const print = await pageAt(browser, `${address.base}src-print/index.html`);
    await print.waitForFunction(() => window.pivoineHost?.label === 'print-window', null, { timeout: 30000 });
    const starts = setup.starts();
    assert.equal(starts.length, 2);
    assert.match(starts[1].args.find((arg) => arg.startsWith('--app=')), /src-print\/index\.html\?ticket=[0-9a-f]{48}$/);
    // Asked again while it is open: still one print window.
    await assert.rejects(main.evaluate(() => window.pivoineHost.invoke('print_notebook', {})), /already exists/);
    await sleep(1500);
    screenshot('print-window.png');
    await print.close();
  });

  it('answers a second start with a new window, and no second server', async () => {
    const second = startProgram(setup.environment);
    assert.equal(await second.ended, 0);
    assert.doesNotMatch(second.output(), /http:/);
    const starts = await waitFor('the new window\'s start', () => setup.starts().length === 3 && setup.starts());
    assert.match(starts[2].args.find((arg) => arg.startsWith('--app=')), new RegExp(`^--app=${address.base.replace(/[.]/g, '\\.')}\\?ticket=`));
    await waitFor('two main windows', () => pages(browser).filter((page) => page.url() === address.base).length === 2, 30000);
  });

  it('ends, with status 0, once its windows have closed', async () => {
    // Closed as a teacher closes them: the browser leaves with its last window.
    for (const page of pages(browser)) await page.close();
    await browser.close();
    browser = null;
    const status = await Promise.race([run.ended, sleep(20000).then(() => 'still running')]);
    assert.equal(status, 0);
    assert.match(run.output() + run.errors(), /no window is left/);
  });
});

describe('without an application browser', { skip }, () => {
  it('opens the address in the default browser, says so once, and ends when no page was connected for a while', async (t) => {
    const setup = await makeHome();
    t.after(() => setup.home.stop());
    // The system's default handler of web addresses notes what it is given.
    const given = join(setup.home.home, 'default-browser.txt');
    const handler = join(setup.home.home, 'default-browser');
    writeFileSync(handler, `#!/bin/sh\necho "$1" >> "${given}"\n`);
    chmodSync(handler, 0o755);
    const applications = join(setup.environment.XDG_DATA_HOME, 'applications');
    mkdirSync(applications, { recursive: true });
    writeFileSync(join(applications, 'test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${handler} %u\nMimeType=x-scheme-handler/http;\n`);
    mkdirSync(setup.environment.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(join(setup.environment.XDG_CONFIG_HOME, 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n');
    const environment = { ...setup.environment, PIVOINE_APP_BROWSER: join(setup.home.home, 'no-such-browser') };

    const run = startProgram(environment, ['--app-window', '--test-idle-seconds', '4']);
    const address = await run.address;
    const opened = await waitFor('the default browser', () => existsSync(given) && readFileSync(given, 'utf8').trim());
    assert.match(opened, new RegExp(`^${address.base.replace(/[.]/g, '\\.')}\\?ticket=[0-9a-f]{48}$`));
    assert.equal(run.errors().match(/est introuvable sur cet ordinateur/g)?.length, 1);

    // A second start opens another page there, and is told nothing more.
    const second = startProgram(environment, ['--app-window']);
    assert.equal(await second.ended, 0);
    await waitFor('the second page', () => readFileSync(given, 'utf8').trim().split('\n').length === 2);
    assert.equal(run.errors().match(/est introuvable sur cet ordinateur/g)?.length, 1);

    // The browser the test stands in for loads the first address; while its page stays
    // connected the program runs on, past its idle time.
    const browser = await chromium.launch({ executablePath: chromiumProgram, chromiumSandbox: false });
    t.after(() => browser.close());
    const page = await browser.newPage();
    await page.goto(opened);
    await page.waitForFunction(() => window.pivoineHost?.label === 'main', null, { timeout: 30000 });
    assert.equal(page.url(), address.base);
    await sleep(6000);
    assert.equal(await Promise.race([run.ended, sleep(0).then(() => 'running')]), 'running');
    await page.close();
    const status = await Promise.race([run.ended, sleep(20000).then(() => 'still running')]);
    assert.equal(status, 0);
  });
});

describe('a restart from the settings', { skip }, () => {
  it('ends this run and its windows, and the new run opens its own', async (t) => {
    const setup = await makeHome();
    t.after(() => setup.home.stop());
    const run = startProgram(setup.environment);
    const address = await run.address;
    let browser = await connect(setup.profile);
    const main = await pageAt(browser, address.base);
    await main.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function', null, { timeout: 30000 });
    await main.evaluate(() => window.pivoineHost.invoke('host:process|relaunch', {})).catch(() => {});
    assert.equal(await Promise.race([run.ended, sleep(20000).then(() => 'still running')]), 0);
    await browser.close().catch(() => {});

    // The new run inherited the output: its address, another server's, and a window on it.
    const next = await waitFor('the new run\'s address', () => {
      const addresses = [...run.output().matchAll(/^(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/)\?secret=/gm)].map((m) => m[1]);
      return addresses.length === 2 && addresses[1];
    }, 30000);
    assert.notEqual(next, address.base);
    await waitFor('the new run\'s window', () => setup.starts().some((start) => start.args.includes(`--app=${next}`) ||
      start.args.some((arg) => arg.startsWith(`--app=${next}?ticket=`))), 30000);
    browser = await connect(setup.profile);
    const page = await pageAt(browser, next);
    await page.waitForFunction(() => window.pivoineHost?.label === 'main', null, { timeout: 30000 });
    // Closed, the new run ends in turn (its end is seen through its process, not ours).
    for (const open of pages(browser)) await open.close();
    await browser.close();
    await waitFor('the new run to end', () => !setup.home.processes().some((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(binary);
      } catch {
        return false;
      }
    }), 20000);
  });
});
