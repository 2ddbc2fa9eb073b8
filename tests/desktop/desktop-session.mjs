// What the desktop tests and benchmarks share: a temporary home with its own session bus and
// window manager, and WebKitWebDriver driving the real program in it.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const binary = resolve(root, process.env.PIVOINE_BIN ?? 'build/pivoine');
export const artifactsRoot = resolve(root, process.env.PIVOINE_ARTIFACTS ?? 'test-artifacts');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function hasProgram(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
}

// What a test that answers the system's file or folder chooser needs before it starts: a
// display, the program, xdotool to type into the chooser, and its artifacts folder.
export function prepareChooserTest(artifacts) {
  if (!process.env.DISPLAY) throw new Error('run under xvfb-run -a');
  if (!existsSync(binary)) throw new Error(`no program at ${binary} (set PIVOINE_BIN)`);
  if (!hasProgram('xdotool')) throw new Error('xdotool answers the file and folder choosers (Debian package xdotool)');
  mkdirSync(artifacts, { recursive: true });
}

// Waits until `probe` answers something truthy, or fails with `what`.
export async function waitFor(what, probe, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export function isRunning(pid) {
  try {
    return !/^\S+ \(.*\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

/**
 * A temporary home for the programs of one test file: its own configuration folders, a
 * session bus when dbus-daemon is installed (otherwise each start spends about a second
 * looking for one) and openbox when installed (Xvfb alone ignores a maximize request).
 */
export class TestHome {
  constructor(prefix = 'pivoine-desktop-') {
    this.home = mkdtempSync(join(tmpdir(), prefix));
    // The programs' private runtime folder (rendezvous, picture imports, the printing
    // browser's profile) is the home's too, never this machine's.
    mkdirSync(join(this.home, 'run'), { mode: 0o700 });
    this.sessionBus = null;
    this.windowManager = null;
  }

  environment() {
    return {
      ...process.env,
      ...(this.sessionBus ? { DBUS_SESSION_BUS_ADDRESS: this.sessionBus.address } : {}),
      HOME: this.home,
      XDG_CONFIG_HOME: join(this.home, '.config'),
      XDG_DATA_HOME: join(this.home, '.local', 'share'),
      XDG_CACHE_HOME: join(this.home, '.cache'),
      XDG_STATE_HOME: join(this.home, '.local', 'state'),
      XDG_RUNTIME_DIR: join(this.home, 'run'),
    };
  }

  /** The application configuration directory, the data folder of a first start. */
  get appConfigDir() {
    return join(this.home, '.config', 'fr.pivoine-app');
  }

  async start({ windowManager = true } = {}) {
    if (hasProgram('dbus-daemon')) {
      const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], {
        encoding: 'utf8',
        env: this.environment(),
      }).trim().split('\n');
      this.sessionBus = { address, pid: Number(pid) };
    }
    if (windowManager && hasProgram('openbox')) {
      this.windowManager = spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env: this.environment() });
      await sleep(500);
    }
  }

  // Processes started with this home: the programs, their web processes, openbox.
  processes() {
    const marker = `HOME=${this.home}\0`;
    return readdirSync('/proc').filter((entry) => {
      if (!/^\d+$/.test(entry)) return false;
      try {
        return readFileSync(`/proc/${entry}/environ`, 'latin1').includes(marker) && isRunning(Number(entry));
      } catch {
        return false;
      }
    });
  }

  async stop() {
    this.windowManager?.kill();
    if (this.sessionBus) process.kill(this.sessionBus.pid);
    // Web processes leave a moment after their program and may still be writing their caches.
    await waitFor('the programs of this test to end', () => this.processes().length === 0, 15000).catch(() => {});
    rmSync(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

/** The program's visible windows (X window ids), from xdotool. */
export function visibleWindows() {
  return spawnSync('xdotool', ['search', '--onlyvisible', '--class', 'pivoine'], { encoding: 'utf8' }).stdout.split('\n').filter(Boolean);
}

/**
 * Answers the desktop file chooser `chooser` (an X window id) by typing `text` into its
 * location field and pressing Return while it stays open, up to three times: a file is chosen
 * by the first, while a typed folder is completed by the first, entered by the second and
 * chosen by the third. The chooser may still be settling when it first shows (more so on a
 * loaded machine), so all this is tried again while it stays open. The chooser is
 * closed in the end whatever happens, so that later tests do not find a modal chooser in
 * their way.
 */
export async function answerChooser(chooser, text) {
  const open = () => visibleWindows().includes(chooser);
  try {
    for (let attempt = 0; attempt < 4 && open(); attempt++) {
      await sleep(500 * (attempt + 1));
      spawnSync('xdotool', ['windowactivate', '--sync', chooser]);
      execFileSync('xdotool', ['windowfocus', '--sync', chooser]);
      execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+l']);
      await sleep(300);
      execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
      execFileSync('xdotool', ['type', '--delay', '40', text]);
      for (let press = 0; press < 3 && open(); press++) {
        await sleep(300);
        execFileSync('xdotool', ['key', 'Return']);
        await waitFor('the chooser to close', () => !open(), 3000).catch(() => {});
      }
    }
  } finally {
    if (open()) spawnSync('xdotool', ['key', '--window', chooser, 'Escape']);
  }
}

// One WebKitWebDriver with its own port, environment and collected output.
export class Driver {
  constructor(environment, artifacts = join(artifactsRoot, 'desktop')) {
    this.port = 4500 + Math.floor(Math.random() * 2000);
    this.output = '';
    this.artifacts = artifacts;
    this.process = spawn('WebKitWebDriver', [`--port=${this.port}`], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] });
    this.process.stdout.on('data', (chunk) => { this.output += chunk; });
    this.process.stderr.on('data', (chunk) => { this.output += chunk; });
  }

  async request(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${answer.value?.error} ${answer.value?.message}`);
    return answer.value;
  }

  async startSession(args) {
    await waitFor('the driver', () => this.request('GET', '/status').then(() => true, () => false));
    const session = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    this.session = `/session/${session.sessionId}`;
    return session;
  }

  get(path) { return this.request('GET', this.session + path); }
  post(path, body = {}) { return this.request('POST', this.session + path, body); }

  // Acts on the first element matching an XPath once there is one, as the page's own script
  // would: `act` receives the element and `value`.
  async act(xpath, act, value = null) {
    const answer = await this.run(`
      const [xpath, value] = args;
      for (let i = 0; i < 200; i++) {
        const element = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
        if (element) return (${act})(element, value);
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error('nothing at ' + xpath);`, xpath, value);
    if (answer.error) throw new Error(answer.error);
    return answer.value;
  }

  find(xpath) { return this.act(xpath, '() => true'); }
  click(xpath) { return this.act(xpath, '(element) => { element.click(); return true; }'); }
  // Fills a text field the way typing does for the page: the value, then an input event.
  type(xpath, text) {
    return this.act(xpath, '(element, text) => { element.value = text; element.dispatchEvent(new Event("input", { bubbles: true })); return true; }', text);
  }

  // Runs `body` as an async function in the current page and answers what it returns.
  run(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    return this.post('/execute/async', { script, args });
  }

  /** Like run, but answers the value itself and fails with the page's error. */
  async value(body, ...args) {
    const answer = await this.run(body, ...args);
    if ('error' in answer) throw new Error(answer.error);
    return answer.value;
  }

  // Waits until the page has drawn its first text and its fonts, then saves a screenshot.
  // The driver takes its shot when the view next draws, and a view drawn without compositing
  // layers draws only what changed: a still page would never answer. One pixel of the page's
  // corner therefore changes imperceptibly every frame until the shot is taken.
  async screenshot(name) {
    await this.run(`
      await document.fonts.ready;
      for (let i = 0; i < 100 && !document.body?.innerText.trim(); i++) await new Promise((r) => setTimeout(r, 100));
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300)));
      const dot = document.createElement('div');
      dot.dataset.screenshotRedraw = '';
      dot.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; z-index: 2147483647';
      document.documentElement.append(dot);
      let odd = false;
      const redraw = () => {
        if (!dot.isConnected) return;
        odd = !odd;
        dot.style.background = odd ? 'rgba(0, 0, 0, 0.004)' : 'rgba(0, 0, 0, 0.008)';
        requestAnimationFrame(redraw);
      };
      redraw();
      return true;`);
    let png;
    try {
      png = await this.get('/screenshot');
    } finally {
      await this.run(`document.querySelectorAll('[data-screenshot-redraw]').forEach((dot) => dot.remove()); return true;`).catch(() => {});
    }
    mkdirSync(this.artifacts, { recursive: true });
    writeFileSync(join(this.artifacts, name), Buffer.from(png, 'base64'));
  }

  // The program the driver started (its direct child).
  programPid() {
    const children = readFileSync(`/proc/${this.process.pid}/task/${this.process.pid}/children`, 'utf8').trim().split(/\s+/);
    return children.map(Number).find((pid) => pid && readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(binary));
  }

  async stop() {
    if (this.session) await this.request('DELETE', this.session).catch(() => {});
    if (this.process.exitCode === null && this.process.signalCode === null) {
      const ended = new Promise((r) => this.process.once('exit', r));
      this.process.kill();
      await ended;
    }
  }
}
