// Browser mode start-up: time from process start to the first page answered, time to answer
// the main page once running, and the size of the program. Prints figures; asserts nothing.
//   node bench/browser_startup.mjs [runs]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const program = process.env.PIVOINE_BIN ?? path.join(root, 'build', 'pivoine');
const runs = Number(process.argv[2] ?? 10);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function oneRun() {
  const profile = mkdtempSync(path.join(tmpdir(), 'pivoine-bench-'));
  const started = performance.now();
  const child = spawn(program, ['--serve', '--port', '0'], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(profile, 'config'), HOME: profile, DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const line = text.split('\n').find((l) => l.startsWith('http://127.0.0.1:'));
      if (line && text.includes(line + '\n')) resolve(line.trim());
    });
    child.on('exit', () => reject(new Error('the program ended')));
  });
  const url = new URL(address);
  const headers = { 'X-Pivoine-Secret': url.searchParams.get('secret') };
  // The main page lives at the address's path, the run's prefix.
  const pageUrl = url.origin + url.pathname;
  await (await fetch(pageUrl, { headers })).text();
  const firstPage = performance.now() - started;
  const times = [];
  for (let i = 0; i < 20; i++) {
    const t = performance.now();
    await (await fetch(pageUrl, { headers })).text();
    times.push(performance.now() - t);
  }
  child.kill('SIGTERM');
  await new Promise((resolve) => child.on('exit', resolve));
  rmSync(profile, { recursive: true, force: true });
  return { firstPage, mainPage: median(times) };
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await oneRun());
const size = statSync(program).size;
const stripped = path.join(mkdtempSync(path.join(tmpdir(), 'pivoine-size-')), 'pivoine');
copyFileSync(program, stripped);
execFileSync('strip', [stripped]);
const strippedSize = statSync(stripped).size;
rmSync(path.dirname(stripped), { recursive: true, force: true });

console.log(`browser mode, ${runs} runs (median)`);
console.log(`  process start -> first page answered : ${median(results.map((r) => r.firstPage)).toFixed(1)} ms`);
console.log(`  main page answered (running program)  : ${median(results.map((r) => r.mainPage)).toFixed(2)} ms`);
console.log(`  program size                          : ${(size / 1048576).toFixed(1)} MiB (${(strippedSize / 1048576).toFixed(1)} MiB stripped)`);
