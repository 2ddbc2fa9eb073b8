// The windows live in a module of the program (modules/libpivoine-desktop.so beside it), loaded only
// to open them: browser mode never maps GTK or WebKit, and a missing or foreign module ends a
// desktop start with a diagnostic instead of a crash. Needs no display of its own:
//   node --test tests/desktop/module.test.mjs
import { after, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { binary } from './desktop-session.mjs';

const moduleName = 'libpivoine-desktop.so';
const modulePath = (programFolder) => join(programFolder, 'modules', moduleName);
const scratch = mkdtempSync(join(tmpdir(), 'pivoine-module-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

let runs = 0;
function profile() {
  const home = join(scratch, `home-${++runs}`);
  return { home, env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), WAYLAND_DISPLAY: '' } };
}

// Runs `program` to its end and answers its exit and output.
function runToEnd(program, env, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, [], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), 20000);
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, stdout, stderr });
    });
  });
}

function logText(home) {
  const folder = join(home, '.config', 'fr.pivoine-app', 'logs');
  return existsSync(folder) ? readdirSync(folder).map((name) => readFileSync(join(folder, name), 'utf8')).join('') : '';
}

describe('the desktop module', () => {
  it('is not mapped by browser mode', async () => {
    const { env } = profile();
    const child = spawn(binary, ['--serve', '--port', '0'], { env: { ...env, DISPLAY: '' }, stdio: ['ignore', 'pipe', 'ignore'] });
    try {
      await new Promise((resolve, reject) => {
        let text = '';
        child.stdout.on('data', (chunk) => {
          text += chunk;
          if (/^http:\/\/127\.0\.0\.1:\S+\n/m.test(text)) resolve();
        });
        child.on('exit', () => reject(new Error('browser mode ended early')));
      });
      const mapped = readFileSync(`/proc/${child.pid}/maps`, 'utf8');
      // Nor the modules of web requests and phone photographs, which load with their first use.
      const unused = ['libpivoine-web.so', 'libcurl.so', 'libpivoine-heif.so', 'libheif.so', 'libx265.so', 'libaom.so'];
      for (const library of [moduleName, 'libgtk-3.so', 'libgdk-3.so', 'libwebkit2gtk-4.1.so', 'libjavascriptcoregtk-4.1.so', ...unused])
        assert.ok(!mapped.includes(library), `browser mode mapped ${library}`);
    } finally {
      child.kill('SIGTERM');
    }
  });

  it('matches the program: it loads and reaches GTK, which finds no display here', async () => {
    const { home, env } = profile();
    const run = await runToEnd(binary, { ...env, DISPLAY: ':65000' });
    assert.equal(run.signal, null);
    assert.equal(run.code, 1);
    assert.doesNotMatch(run.stderr + run.stdout, /cannot open the windows/);
    assert.match(logText(home), /cannot open the display/);
  });

  // The program alone in a folder of its own, started from the build folder, whose modules
  // are on the library path too: the module is looked for beside the program only.
  const cases = [
    { name: 'missing', prepare: () => {}, cause: /No such file/ },
    { name: 'not a module', prepare: (folder) => {
      mkdirSync(join(folder, 'modules'));
      writeFileSync(modulePath(folder), 'not a library\n');
    }, cause: /invalid ELF header|too short/ },
  ];
  for (const { name, prepare, cause } of cases) {
    it(`${name}: the desktop start ends with a diagnostic naming the file`, async () => {
      const folder = mkdtempSync(join(scratch, 'program-'));
      const program = join(folder, 'pivoine');
      copyFileSync(binary, program);
      prepare(folder);
      const { home, env } = profile();
      const run = await runToEnd(program, { ...env, DISPLAY: ':65000', LD_LIBRARY_PATH: join(dirname(binary), 'modules') }, dirname(binary));
      assert.equal(run.signal, null, 'no crash');
      assert.equal(run.code, 1);
      const diagnostic = `Pivoine cannot start: cannot open the windows: cannot load ${modulePath(folder)}`;
      assert.ok(run.stderr.includes(diagnostic), run.stderr);
      assert.match(run.stderr, cause);
      assert.ok(logText(home).includes(`cannot open the windows: cannot load ${modulePath(folder)}`), 'the log keeps it');
    });
  }
});
