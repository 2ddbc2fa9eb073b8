// Start-up and memory benchmark of the desktop windows, each figure beside WebKit's own
// MiniBrowser showing a one-line page in the same run. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/desktop_startup.mjs [runs]
//
// Cold start: from starting the process to the first screen drawn and interactive (the page
// reports it once that screen has been painted; the program prints a monotonic time stamp for
// each stage when PIVOINE_TRACE_STARTUP=1), for a first start (empty profile: the classroom
// creation dialog) and for a teacher's start (a "Grande section" classroom: its page). On the
// way the main page reports its modules evaluated (main-evaluated), its frame mounted
// (main-mounted) and its configuration read (main-configured); WebKit's "load finished"
// (main-page-loaded) comes before the first of them, while the page's stylesheet and scripts
// are still being read. The
// reference is MiniBrowser from its start to its page's title (the page's script, run once
// the title is parsed, calls this benchmark's loopback server). Starts of the three kinds
// alternate, so that the load of the machine weighs on each alike.
//
// Memory: the proportional set size (Pss) of the program and every web process, summed, with
// the main window on a "Grande section" pupil and the print window open on that pupil's
// notebook, then once the print window has closed, against MiniBrowser on its page after the
// same pause. Pss shares a library's pages among every process mapping them, other programs
// of the machine included; the private memory (pages no other process maps) is printed
// beside it for that reason. The two windows are opened through WebKitWebDriver, as the
// desktop tests do.
//
// Like a desktop session, the runs share one session bus (started by TestHome when dbus-daemon
// is present); without it every start would also pay for launching a bus of its own.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { TestHome, binary, isRunning, sleep, waitFor } from '../tests/desktop/desktop-session.mjs';
import { fullYearResults, grandeSectionTree } from '../tests/desktop/notebook-fixture.mjs';
import { PrintSession } from '../tests/desktop/print-session.mjs';
import { descendants, treeMemory } from './process-memory.mjs';
import { median, mb } from './figures.mjs';

const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const runs = Number(process.argv[2] ?? 5);
const memoryRuns = Math.max(1, Math.min(runs, 3));
const settleMs = 3000;

if (!process.env.DISPLAY) {
  console.error('desktop_startup: no display; run it under xvfb-run -a -s "-screen 0 1920x1080x24"');
  process.exit(2);
}
for (const [what, path] of [['program', binary], ['MiniBrowser (libwebkit2gtk-4.1-0)', miniBrowser]]) {
  if (!existsSync(path)) {
    console.error(`desktop_startup: no ${what} at ${path}`);
    process.exit(2);
  }
}

const ms = (value) => `${value.toFixed(0)} ms`;
const ratio = (ours, reference) => `${((ours / reference) * 100).toFixed(0)} % of the reference`;

// The reference page, served from loopback. Its script runs once its title has been parsed
// and reports that moment.
const titleWaiters = [];
const pageServer = createServer((request, response) => {
  if (request.url === '/title') {
    const reached = process.hrtime.bigint();
    titleWaiters.splice(0).forEach((resolveTitle) => resolveTitle(reached));
    response.writeHead(204).end();
    return;
  }
  response.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  response.end('<!doctype html><title>Bonjour</title><p>Bonjour</p><script>fetch("/title")</script>');
});
await new Promise((r) => pageServer.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${pageServer.address().port}/`;

// Ends a started program and waits for its web processes, which leave once it is gone.
async function stop(child) {
  const tree = descendants(child.pid);
  if (child.exitCode === null && child.signalCode === null) {
    const ended = new Promise((r) => child.once('exit', r));
    child.kill('SIGTERM');
    await Promise.race([ended, sleep(3000)]);
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }
  for (let i = 0; i < 50 && tree.some(isRunning); i++) await sleep(100);
}

/** MiniBrowser from its start to its page's title; with `memory`, its memory after the pause. */
async function startMiniBrowser(environment, { memory = false } = {}) {
  const titled = new Promise((r) => titleWaiters.push(r));
  const started = process.hrtime.bigint();
  const child = spawn(miniBrowser, [pageUrl], { env: environment, stdio: 'ignore' });
  const exited = new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`MiniBrowser ended early (${code})`))));
  const timeout = sleep(60000).then(() => { throw new Error('no title from MiniBrowser within 60 s'); });
  try {
    const reached = await Promise.race([titled, exited, timeout]);
    const titleMs = Number(reached - started) / 1e6;
    if (!memory) return { titleMs };
    await sleep(settleMs);
    return { titleMs, processes: treeMemory(child.pid) };
  } finally {
    await stop(child);
  }
}

/**
 * The program's start with its stages (ms from the start), up to the main window's first
 * screen; with `memory`, also its memory after the pause (no driver attached).
 */
async function startPivoine(environment, { memory = false } = {}) {
  const started = process.hrtime.bigint(); // CLOCK_MONOTONIC, as g_get_monotonic_time()
  const child = spawn(binary, [], { env: { ...environment, PIVOINE_TRACE_STARTUP: '1' }, stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  let processes = null;
  try {
    await new Promise((resolveScreen, reject) => {
      const timer = setTimeout(() => reject(new Error('no first screen within 60 s')), 60000);
      child.stdout.on('data', (chunk) => {
        output += chunk;
        if (/pivoine-startup main-first-screen /.test(output)) {
          clearTimeout(timer);
          resolveScreen();
        }
      });
      child.once('exit', (code) => reject(new Error(`the program ended early (${code})`)));
    });
    if (memory) {
      await sleep(settleMs);
      processes = treeMemory(child.pid);
    }
  } finally {
    await stop(child);
  }
  const stages = {};
  for (const [, stage, us] of output.matchAll(/pivoine-startup (\S+) monotonic-us=(\d+)/g))
    stages[stage] = Number(BigInt(us) * 1000n - started) / 1e6;
  return memory ? { stages, processes } : stages;
}

/** The environment of a first start: configuration and WebKit folders of its own under `home`. */
function firstStartEnvironment(home, n) {
  const folder = join(home.home, `first-start-${n}`);
  mkdirSync(folder, { recursive: true });
  return {
    ...home.environment(),
    XDG_CONFIG_HOME: join(folder, '.config'),
    XDG_DATA_HOME: join(folder, '.local', 'share'),
    XDG_CACHE_HOME: join(folder, '.cache'),
  };
}

const tree = grandeSectionTree(0);
const classroom = { id: randomUUID(), name: 'Grande section', startYear: 2025 };
const pupils = Array.from({ length: 24 }, (_, n) => ({
  pupil: { id: randomUUID(), name: `Élève ${String(n + 1).padStart(2, '0')}`, evaluation: '<p>Une belle année.</p>' },
  results: fullYearResults(tree, n === 0 ? 12 : 0),
}));
const shownPupil = pupils[0].pupil;

// Frame intervals (ms) while a page changes a little each frame.
const frameIntervals = `
  const intervals = async (count, step) => {
    const found = [];
    let last = await new Promise((r) => requestAnimationFrame(r));
    for (let i = 0; i < count; i++) {
      step?.(i);
      const now = await new Promise((r) => requestAnimationFrame(r));
      found.push(now - last);
      last = now;
    }
    return found;
  };`;
// The main window's menu opening with its animation.
const timeMenu = `${frameIntervals}
  document.querySelector('button[aria-label="Menu"]').click();
  const found = await intervals(30);
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27, bubbles: true }));
  return found;`;
// The print window scrolling down the notebook, 40 px a frame.
const timeScroll = `${frameIntervals}
  const found = await intervals(90, () => window.scrollBy(0, 40));
  window.scrollTo(0, 0);
  return { found, height: document.documentElement.scrollHeight };`;

/**
 * The program with the main window on the shown pupil, then with the print window on that
 * pupil's notebook; the first run seeds the classroom into the home's profile.
 */
async function measurePivoineMemory(home, seed) {
  const session = new PrintSession(home, join(home.home, 'notebook.pdf'));
  try {
    if (seed) {
      await session.start();
      await session.seed({ classroom, tree, pupils });
    } else {
      await session.driver.startSession(['--automation', '--print-to-pdf', session.pdf]);
      [session.mainHandle] = await session.driver.get('/window/handles');
      // The start ends on the classroom page; moving on before it is shown would race with it.
      await waitFor('the classroom page', () =>
        session.inMain(`return location.pathname.endsWith('/' + args[0]) && !!document.querySelector('.classroom-view .classroom-blocks');`, classroom.id)
          .catch(() => false), 30000);
    }
    await session.openPupil(classroom.id, shownPupil.id);
    const program = session.driver.programPid();
    await sleep(settleMs);
    const mainOnly = treeMemory(program);
    const menu = await session.inMain(timeMenu);
    await sleep(500);
    await session.openPrintWindow();
    await sleep(settleMs);
    const both = treeMemory(program);
    const scroll = await session.inPrint(timeScroll);
    // The print window closed: what its page held should go back.
    await session.driver.request('DELETE', `${session.driver.session}/window`);
    await waitFor('the print window to close', async () => (await session.driver.get('/window/handles')).length === 1);
    await sleep(settleMs);
    const afterPrint = treeMemory(program);
    return { mainOnly, both, afterPrint, frames: { menu, scrolled: scroll.found, height: scroll.height } };
  } finally {
    await session.stop();
  }
}

const sum = (processes, field) => processes.reduce((total, p) => total + p[field], 0);
const describe = (processes) =>
  `Pss ${mb(sum(processes, 'pssKb'))} MB, private ${mb(sum(processes, 'privateKb'))} MB ` +
  `(${processes.map((p) => `${p.name} ${mb(p.pssKb)}`).join(', ')})`;

const home = new TestHome('pivoine-bench-desktop-');
await home.start({ windowManager: false });
try {
  // Memory first: its first run also seeds the profile that the teacher's starts open.
  const ours = [];
  const reference = [];
  for (let i = 0; i < memoryRuns; i++) {
    const figures = await measurePivoineMemory(home, i === 0);
    ours.push(figures);
    const mini = await startMiniBrowser(home.environment(), { memory: true });
    reference.push(mini.processes);
    console.log(`memory run ${i + 1}: main window alone ${describe(figures.mainOnly)}`);
    console.log(`memory run ${i + 1}: both windows ${describe(figures.both)}`);
    console.log(`memory run ${i + 1}: main window after the print window closed ${describe(figures.afterPrint)}`);
    console.log(`memory run ${i + 1}: reference MiniBrowser ${describe(mini.processes)}`);
    const frames = (list) => `median ${ms(median(list))}, slowest ${ms(Math.max(...list))}`;
    console.log(`frames run ${i + 1}: scrolling the notebook in the print window (${figures.frames.height} px) ${frames(figures.frames.scrolled)}; ` +
      `opening the main menu ${frames(figures.frames.menu)}`);
  }

  const coldStarts = { first: [], teacher: [], teacherMemory: [], reference: [] };
  for (let i = 0; i < runs; i++) {
    coldStarts.reference.push((await startMiniBrowser(home.environment())).titleMs);
    const first = await startPivoine(firstStartEnvironment(home, i));
    const { stages: teacher, processes } = await startPivoine(home.environment(), { memory: true });
    coldStarts.teacherMemory.push(processes);
    coldStarts.first.push(first);
    coldStarts.teacher.push(teacher);
    const stages = (s) => Object.entries(s).map(([stage, value]) => `${stage} ${ms(value)}`).join(', ');
    console.log(`start run ${i + 1}: MiniBrowser title ${ms(coldStarts.reference.at(-1))}`);
    console.log(`start run ${i + 1}: first start ${stages(first)}`);
    console.log(`start run ${i + 1}: teacher's start ${stages(teacher)}; then, no driver attached, ${describe(processes)}`);
  }

  console.log(`load average during the run: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${availableParallelism()} cores`);
  const referenceTitle = median(coldStarts.reference);
  console.log(`reference: MiniBrowser start to its one-line page's title, median ${ms(referenceTitle)} over ${runs} runs`);
  for (const [kind, label] of [['teacher', "teacher's start (Grande section classroom page)"], ['first', 'first start (classroom creation dialog)']]) {
    const firstScreen = median(coldStarts[kind].map((s) => s['main-first-screen']));
    const stageNames = Object.keys(coldStarts[kind][0]);
    const split = stageNames.map((stage) => `${stage} ${ms(median(coldStarts[kind].map((s) => s[stage] ?? NaN)))}`).join(', ');
    console.log(`pivoine ${label}, start to first screen drawn: median ${ms(firstScreen)}, ${ratio(firstScreen, referenceTitle)} (stages: ${split})`);
  }

  const pss = (list) => median(list.map((processes) => sum(processes, 'pssKb')));
  const privateMemory = (list) => median(list.map((processes) => sum(processes, 'privateKb')));
  const referencePss = pss(reference);
  const referencePrivate = privateMemory(reference);
  console.log(`reference: MiniBrowser on a one-line page, Pss ${mb(referencePss)} MB, private ${mb(referencePrivate)} MB (medians of ${memoryRuns} runs)`);
  const memoryFigures = {
    both: ['main and print windows on a Grande section pupil', ours.map((figures) => figures.both)],
    mainOnly: ['main window alone on that pupil', ours.map((figures) => figures.mainOnly)],
    afterPrint: ['main window on that pupil once the print window has closed', ours.map((figures) => figures.afterPrint)],
    teacher: ["main window on the classroom page after a teacher's start, no driver attached", coldStarts.teacherMemory],
  };
  for (const [label, list] of Object.values(memoryFigures)) {
    console.log(`pivoine ${label}: Pss ${mb(pss(list))} MB, ${ratio(pss(list), referencePss)}; ` +
      `private ${mb(privateMemory(list))} MB, ${ratio(privateMemory(list), referencePrivate)}`);
  }
} finally {
  pageServer.close();
  await home.stop();
}
