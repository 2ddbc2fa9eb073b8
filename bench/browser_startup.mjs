// Browser mode start-up: time from process start to the first page answered (target: under
// 50 ms), the part of it spent before main (`--help` does nothing else: the dynamic loader
// mapping and binding the libraries), time to answer the main page once running, and the size
// of the program. Prints figures; asserts nothing.
//   node bench/browser_startup.mjs [runs]
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpuMs } from './process-time.mjs';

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
  const firstPageCpu = cpuMs(child.pid);
  const times = [];
  for (let i = 0; i < 20; i++) {
    const t = performance.now();
    await (await fetch(pageUrl, { headers })).text();
    times.push(performance.now() - t);
  }
  child.kill('SIGTERM');
  await new Promise((resolve) => child.on('exit', resolve));
  rmSync(profile, { recursive: true, force: true });
  return { firstPage, firstPageCpu, mainPage: median(times) };
}

// Start and exit with nothing done: what every start pays before main.
function loaderRun() {
  const started = performance.now();
  spawnSync(program, ['--help'], { stdio: 'ignore' });
  return performance.now() - started;
}

// Processor time of `runs` such starts, each: unlike the wall time, it holds on a busy machine.
function loaderCpuMs() {
  const script = 'i=0; while [ $i -lt "$1" ]; do "$0" --help >/dev/null; i=$((i+1)); done; times';
  const output = execFileSync('sh', ['-c', script, program, String(runs)], { encoding: 'utf8' });
  const seconds = [...output.trim().split('\n').pop().matchAll(/(\d+)m([\d.]+)s/g)].map(([, m, s]) => 60 * Number(m) + Number(s));
  return (1000 * (seconds[0] + seconds[1])) / runs;
}


const results = [];
for (let i = 0; i < runs; i++) results.push(await oneRun());
const loaderRuns = Array.from({ length: runs }, loaderRun);
const loaderCpu = loaderCpuMs();
const libraries = execFileSync('ldd', [program], { encoding: 'utf8' }).trim().split('\n').length;
const size = statSync(program).size;
const stripped = path.join(mkdtempSync(path.join(tmpdir(), 'pivoine-size-')), 'pivoine');
copyFileSync(program, stripped);
execFileSync('strip', [stripped]);
const strippedSize = statSync(stripped).size;
rmSync(path.dirname(stripped), { recursive: true, force: true });

console.log(`browser mode, ${runs} runs (median)`);
const firstPage = median(results.map((r) => r.firstPage));
const firstPageCpu = median(results.map((r) => r.firstPageCpu));
const loader = median(loaderRuns);
console.log(`  process start -> first page answered : ${firstPage.toFixed(1)} ms (target 50 ms: ${(firstPage / 50).toFixed(2)}×); processor time ${firstPageCpu.toFixed(1)} ms`);
console.log(`  start and exit alone (--help)         : ${loader.toFixed(1)} ms, ${((100 * loader) / firstPage).toFixed(0)} % of it; processor time ${loaderCpu.toFixed(1)} ms, ${((100 * loaderCpu) / firstPageCpu).toFixed(0)} % (${libraries} libraries)`);
console.log(`  main page answered (running program)  : ${median(results.map((r) => r.mainPage)).toFixed(2)} ms`);
console.log(`  program size                          : ${(size / 1048576).toFixed(1)} MiB (${(strippedSize / 1048576).toFixed(1)} MiB stripped)`);
