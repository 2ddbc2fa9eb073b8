// Start-up benchmark of the desktop windows. Run under a display, e.g.
//   xvfb-run -a node bench/desktop_startup.mjs [runs]
// For each cold start (a fresh profile and configuration folder) it prints the time from
// starting the process to the first call of the main page (the program prints a monotonic
// time stamp for it when PIVOINE_TRACE_STARTUP=1), and the resident memory of the program
// with its web processes once started. As a reference measured in the same run, it prints
// the memory of WebKit's own MiniBrowser showing a one-line page.
// Like a desktop session, the runs share one session bus (started here when dbus-daemon is
// present); without it every start would also pay for launching a bus of its own.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binary = resolve(root, process.env.PIVOINE_BIN ?? 'build/pivoine');
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const runs = Number(process.argv[2] ?? 5);
const settleMs = 3000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

if (!process.env.DISPLAY) {
  console.error('desktop_startup: no display; run it under xvfb-run -a');
  process.exit(2);
}
if (!existsSync(binary)) {
  console.error(`desktop_startup: no program at ${binary} (set PIVOINE_BIN)`);
  process.exit(2);
}

let sessionBus = null;
function startSessionBus() {
  try {
    const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], {
      encoding: 'utf8',
    }).trim().split('\n');
    sessionBus = { address, pid: Number(pid) };
  } catch {
    console.log('no dbus-daemon: each start launches its own session bus');
  }
}

function freshEnvironment() {
  const home = mkdtempSync(join(tmpdir(), 'pivoine-bench-'));
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local', 'share'),
      XDG_CACHE_HOME: join(home, '.cache'),
      PIVOINE_TRACE_STARTUP: '1',
      ...(sessionBus ? { DBUS_SESSION_BUS_ADDRESS: sessionBus.address } : {}),
    },
  };
}

// `pid` and every process below it.
function processTree(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(ppid)) parents.set(ppid, []);
      parents.get(ppid).push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  const tree = [];
  const pending = [pid];
  while (pending.length) {
    const current = pending.pop();
    tree.push(current);
    pending.push(...(parents.get(current) ?? []));
  }
  return tree;
}

// Running, not merely waiting to be reaped.
function alive(pid) {
  try {
    return !/^\S+ \(.*\) [ZX] /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// A folder still being written by a late process is left behind rather than ending the run.
function removeFolder(folder) {
  try {
    rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (error) {
    console.log(`could not remove ${folder}: ${error.code}`);
  }
}

// Resident memory (kB) of `pid` and every process below it.
function treeRssKb(pid) {
  let total = 0;
  for (const current of processTree(pid)) {
    try {
      const status = readFileSync(`/proc/${current}/status`, 'utf8');
      total += Number(status.match(/VmRSS:\s+(\d+)/)?.[1] ?? 0);
    } catch { /* gone */ }
  }
  return total;
}

// Ends the program and waits for its web processes, which leave once it is gone.
async function stop(child) {
  const tree = processTree(child.pid).slice(1);
  if (child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await Promise.race([ended, sleep(3000)]);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
  for (let i = 0; i < 50 && tree.some(alive); i++) await sleep(100);
}

async function startPivoine() {
  const { home, env } = freshEnvironment();
  const started = process.hrtime.bigint();  // CLOCK_MONOTONIC, as g_get_monotonic_time()
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  await new Promise((resolveCall, reject) => {
    const timer = setTimeout(() => reject(new Error('no call from the main page within 60 s')), 60000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      if (/pivoine-startup first-call /.test(output)) {
        clearTimeout(timer);
        resolveCall();
      }
    });
    child.once('exit', (code) => reject(new Error(`the program ended early (${code})`)));
  });
  const stagesMs = {};
  for (const [, stage, us] of output.matchAll(/pivoine-startup (\S+) monotonic-us=(\d+)/g))
    stagesMs[stage] = Number(BigInt(us) * 1000n - started) / 1e6;
  const firstCallMs = stagesMs['first-call'];
  await sleep(settleMs);
  const rssKb = treeRssKb(child.pid);
  await stop(child);
  removeFolder(home);
  return { firstCallMs, stagesMs, rssKb };
}

async function referenceMiniBrowserRss() {
  if (!existsSync(miniBrowser)) return null;
  const { home, env } = freshEnvironment();
  const page = join(home, 'page.html');
  writeFileSync(page, '<!doctype html><p id="p"></p><script>p.textContent = crypto.randomUUID();</script>');
  const child = spawn(miniBrowser, [`file://${page}`], { env, stdio: 'ignore' });
  // Measured like ours: once its page runs (its web process exists), after the same pause.
  const hasWebProcess = () => processTree(child.pid).some((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
    } catch {
      return false;
    }
  });
  for (let i = 0; i < 300 && !hasWebProcess(); i++) await sleep(100);
  await sleep(settleMs);
  const rssKb = treeRssKb(child.pid);
  await stop(child);
  removeFolder(home);
  return rssKb;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mb = (kb) => (kb / 1024).toFixed(1);

startSessionBus();
try {
  const results = [];
  for (let i = 0; i < runs; i++) {
    const result = await startPivoine();
    results.push(result);
    const stages = Object.entries(result.stagesMs).map(([stage, ms]) => `${stage} ${ms.toFixed(0)} ms`).join(', ');
    console.log(`run ${i + 1}: ${stages}; resident memory ${mb(result.rssKb)} MB`);
  }
  console.log(`pivoine cold start to first page call: median ${median(results.map((r) => r.firstCallMs)).toFixed(0)} ms over ${runs} runs (aim: under 600 ms)`);
  console.log(`pivoine resident memory with its web processes: median ${mb(median(results.map((r) => r.rssKb)))} MB`);
  const reference = await referenceMiniBrowserRss();
  if (reference !== null) console.log(`reference: WebKit MiniBrowser on a one-line page, resident memory ${mb(reference)} MB`);
} finally {
  if (sessionBus) process.kill(sessionBus.pid);
}
