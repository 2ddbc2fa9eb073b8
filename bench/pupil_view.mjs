// The pupil page with a "Grande section" classroom (182 nodes): time from the click on a
// pupil to the tree shown and ready for input, and from one comment keystroke to its save
// acknowledged. References measured in the same run: opening the classroom page the same
// way, and one bare write of the same record through the bridge. In the desktop window it
// also prints the processor time that the program and its web processes spent on each click:
// on a busy machine the waits grow with the other programs' load, that time much less.
// Prints figures only.
//   node bench/pupil_view.mjs browser [runs]
//   xvfb-run -a node bench/pupil_view.mjs desktop [runs]
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const binary = resolve(root, process.env.PIVOINE_BIN ?? 'build/pivoine');
const mode = process.argv[2] ?? 'browser';
const runs = Number(process.argv[3] ?? 15);
const model = JSON.parse(readFileSync(join(root, 'ui/shared/models/grande-section.json'), 'utf8'));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// ---- in-page steps (serialised into the page, so self-contained) ----

// Writes one classroom made from the model with two pupils, as the repository would.
async function seed(model) {
  const invoke = (name, args) => window.pivoineHost.invoke(name, args);
  // The first start has made and opened the database once it asks for a first classroom.
  const state = () => document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia?.state.value.pivoine;
  for (let i = 0; i < 400 && !(state()?.dataPath && document.querySelector('.q-dialog')); i++) await new Promise((r) => setTimeout(r, 50));
  const dbPath = await invoke('host:path|join', { paths: [state().dataPath, 'data.sqlite'] });
  const run = (query, params) => invoke('plugin:sqlite-store|execute', { dbPath, query, params });
  const classroomId = crypto.randomUUID();
  await run('INSERT INTO classroom VALUES (?1, ?2, ?3, false)', [classroomId, 'Grande section', 2026]);
  const rows = [];
  for (const domain of model.skills) {
    const domainId = crypto.randomUUID();
    rows.push([domainId, null, domain.title, 0, JSON.stringify({ color: domain.color, icon: domain.icon })]);
    for (const main of domain.skills) {
      const mainId = crypto.randomUUID();
      rows.push([mainId, domainId, main.title, 1, null]);
      for (const skill of main.skills) rows.push([crypto.randomUUID(), mainId, skill.title, 2, null]);
    }
  }
  await run('INSERT INTO classroom_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6)', rows.map(([id, parent, title, depth, options]) => [id, classroomId, parent, title, depth, options]));
  const students = [];
  for (const name of ['Alice Martin', 'Bruno Petit']) {
    const id = crypto.randomUUID();
    students.push(id);
    await run('INSERT INTO student VALUES (?1, ?2, ?3, ?4)', [id, classroomId, name, '']);
    const result = JSON.stringify({ comment: '', obtainingMonth: '', valid: false, picture: '' });
    await run(
      'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))',
      rows.map(([skillId, parent, title, depth, options]) => [skillId, id, parent, title, depth, depth === 2 ? result : options]),
    );
  }
  return { classroomId, students, dbPath };
}

// Clicks `selector` and answers the milliseconds until the page shows `expected` (a pupil's
// tree, or the classroom page) and has painted and is free for the next input.
async function timeClick(selector, expected) {
  let started = 0;
  const isReady = () => {
    if (expected.pupil === undefined) {
      return document.querySelector('.classroom-view .text-h3') !== null && document.querySelector('.student-view') === null;
    }
    // The page marks the moment a pupil's tree is on screen; the former pupil's stays meanwhile.
    const [shown] = performance.getEntriesByName('pivoine:pupil-shown');
    return (
      shown !== undefined && shown.startTime > started &&
      document.querySelector('.student-view .text-h3')?.textContent.includes(expected.pupil) === true &&
      document.querySelectorAll('[data-test="pupil-tree"] .q-tree__node').length >= expected.domains
    );
  };
  const waitUntil = async (probe) => {
    for (let i = 0; i < 20000 && !probe(); i++) await new Promise((r) => setTimeout(r, 1));
  };
  const target = document.querySelector(selector);
  if (!target) throw new Error(`nothing matches ${selector}`);
  started = performance.now();
  target.click();
  await waitUntil(() => isReady());
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return performance.now() - started;
}

// Opens the path to one skill in the tree, so that its result card shows.
async function openSkill(titles) {
  for (const title of titles) {
    const header = [...document.querySelectorAll('[data-test="pupil-tree"] .q-tree__node-header')].find(
      (node) => node.querySelector('.node-title')?.textContent === title,
    );
    header.click();
    await new Promise((r) => setTimeout(r, 300));
  }
  for (let i = 0; i < 100 && !document.querySelector('textarea[data-test="result-comment"]'); i++) await new Promise((r) => setTimeout(r, 50));
  window.__keyAt = [];
  const field = document.querySelector('textarea[data-test="result-comment"]');
  field.addEventListener('keydown', () => window.__keyAt.push(performance.now()), true);
  field.focus();
  return true;
}

// After one trusted keystroke: milliseconds from its keydown to its save acknowledged.
async function keystrokeToSave() {
  const keyAt = window.__keyAt[window.__keyAt.length - 1];
  for (let i = 0; i < 2000; i++) {
    const [mark] = performance.getEntriesByName('pivoine:result-saved');
    if (mark && mark.startTime > keyAt) return mark.startTime - keyAt;
    await new Promise((r) => setTimeout(r, 1));
  }
  throw new Error('no save acknowledged');
}

// The reference: one bare write of a record through the bridge.
async function bareWrite(dbPath, studentId) {
  const started = performance.now();
  await window.pivoineHost.invoke('plugin:sqlite-store|execute', {
    dbPath,
    query: 'UPDATE student SET evaluation = ?1 WHERE id = ?2',
    params: [`<p>${started}</p>`, studentId],
  });
  return performance.now() - started;
}

const pupilShown = (name) => ({ pupil: name, domains: model.skills.length });
const classroomShown = {};

// ---- drivers: one page API over Playwright (browser mode) or WebKitWebDriver (desktop) ----

async function browserPage() {
  const require = createRequire(join(root, 'ui', 'package.json'));
  const { chromium } = require('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'pivoine-bench-'));
  const child = spawn(binary, ['--serve', '--port', '0'], {
    env: { ...process.env, XDG_CONFIG_HOME: join(profile, 'config'), HOME: profile, DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await new Promise((resolveAddress, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const line = text.split('\n').find((l) => l.startsWith('http://127.0.0.1:'));
      if (line && text.includes(line + '\n')) resolveAddress(line.trim());
    });
    child.on('exit', () => reject(new Error('the program ended')));
  });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'] });
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(address, { waitUntil: 'networkidle' });
  return {
    // Evaluated through the debugging protocol: the page's policy allows no eval of its own.
    evaluate: (fn, ...args) => page.evaluate(`(${fn.toString()})(...${JSON.stringify(args)})`),
    reload: () => page.reload({ waitUntil: 'networkidle' }),
    key: () => page.keyboard.press('a'),
    async close() {
      await browser.close();
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Processor time (ms) of the processes whose environment holds `marker`; clock ticks of 10 ms.
function processorMs(marker) {
  let ticks = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (!readFileSync(`/proc/${entry}/environ`, 'latin1').includes(marker)) continue;
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* ended meanwhile */ }
  }
  return ticks * 10;
}

async function desktopPage() {
  const home = mkdtempSync(join(tmpdir(), 'pivoine-bench-'));
  let bus = null;
  try {
    const [address, pid] = execFileSync('dbus-daemon', ['--session', '--fork', '--print-address=1', '--print-pid=1'], { encoding: 'utf8' }).trim().split('\n');
    bus = { address, pid: Number(pid) };
  } catch { /* each start then launches its own bus */ }
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    ...(bus ? { DBUS_SESSION_BUS_ADDRESS: bus.address } : {}),
  };
  const port = 4500 + Math.floor(Math.random() * 2000);
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const request = async (method, path, body) => {
    const response = await fetch(`http://127.0.0.1:${port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${answer.value?.message}`);
    return answer.value;
  };
  for (let i = 0; i < 100; i++) {
    if (await request('GET', '/status').then(() => true, () => false)) break;
    await sleep(100);
  }
  const session = await request('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
  });
  const base = `/session/${session.sessionId}`;
  const evaluate = async (fn, ...args) => {
    const script = `const done = arguments[arguments.length - 1];
      (${fn.toString()})(...Array.from(arguments).slice(0, -1)).then((value) => done({ value }), (error) => done({ error: String(error) }));`;
    const answer = await request('POST', `${base}/execute/async`, { script, args });
    if (answer.error) throw new Error(answer.error);
    return answer.value;
  };
  const waitLoaded = async () => {
    for (let i = 0; i < 200; i++) {
      const ready = await evaluate(async () => document.readyState === 'complete' && typeof window.pivoineHost?.invoke === 'function').catch(() => false);
      if (ready) return;
      await sleep(100);
    }
  };
  await waitLoaded();
  return {
    evaluate,
    // Processor time (ms, user and system) of the program and its web processes so far.
    cpuMs: () => processorMs(`HOME=${home}\0`),
    async reload() {
      await request('POST', `${base}/refresh`, {});
      await waitLoaded();
    },
    async key() {
      const element = await request('POST', `${base}/element`, { using: 'css selector', value: 'textarea[data-test="result-comment"]' });
      await request('POST', `${base}/element/${Object.values(element)[0]}/value`, { text: 'a' });
    },
    async close() {
      await request('DELETE', base).catch(() => {});
      driver.kill();
      if (bus) process.kill(bus.pid);
      await sleep(1000);
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    },
  };
}

// ---- the measurement ----

const page = mode === 'desktop' ? await desktopPage() : await browserPage();
try {
  // The first start made the database; the seeded classroom opens after a reload.
  await sleep(1000);
  const { classroomId, students, dbPath } = await page.evaluate(seed, model);
  await page.reload();
  await page.evaluate(async (selector) => {
    for (let i = 0; i < 400 && !document.querySelector(selector); i++) await new Promise((r) => setTimeout(r, 50));
    return true;
  }, `[data-student="${students[0]}"]`);

  const fromClassroom = [];
  const pupilToPupil = [];
  const classroomPage = [];
  const processor = { pupilToPupil: [], classroomPage: [] };
  // Times one click, and the processor time it took where the page can tell.
  const click = async (selector, expected, processorList) => {
    const before = page.cpuMs?.();
    const elapsed = await page.evaluate(timeClick, selector, expected);
    if (page.cpuMs) processorList?.push(page.cpuMs() - before);
    return elapsed;
  };
  for (let i = 0; i < runs; i++) {
    fromClassroom.push(await click(`[data-student="${students[0]}"]`, pupilShown('Alice Martin')));
    pupilToPupil.push(await click(`[data-student="${students[1]}"]`, pupilShown('Bruno Petit'), processor.pupilToPupil));
    classroomPage.push(await click(`.q-breadcrumbs a[href$="/${classroomId}"]`, classroomShown, processor.classroomPage));
  }

  await page.evaluate(timeClick, `[data-student="${students[0]}"]`, pupilShown('Alice Martin'));
  const domain = model.skills[1];
  await page.evaluate(openSkill, [domain.title, domain.skills[0].title, domain.skills[0].skills[0].title]);
  const keystrokes = [];
  const writes = [];
  for (let i = 0; i < runs * 2; i++) {
    await page.key();
    keystrokes.push(await page.evaluate(keystrokeToSave));
    writes.push(await page.evaluate(bareWrite, dbPath, students[1]));
    await sleep(20);
  }

  console.log(`pupil page, ${mode}, Grande section (182 nodes), median of ${runs} (keystrokes: ${runs * 2})`);
  console.log(`  click on a pupil from the classroom page -> tree shown and ready : ${median(fromClassroom).toFixed(1)} ms`);
  console.log(`  click on the next pupil -> its tree shown and ready              : ${median(pupilToPupil).toFixed(1)} ms`);
  console.log(`  reference: click back to the classroom page -> shown and ready   : ${median(classroomPage).toFixed(1)} ms`);
  if (page.cpuMs) {
    const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
    console.log(`  processor time of the program's processes, mean of ${runs} (10 ms ticks): next pupil ${mean(processor.pupilToPupil).toFixed(0)} ms, ` +
      `reference click back to the classroom page ${mean(processor.classroomPage).toFixed(0)} ms; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
  }
  console.log(`  comment keystroke -> its save acknowledged                       : ${median(keystrokes).toFixed(2)} ms`);
  console.log(`  reference: one bare write through the bridge                     : ${median(writes).toFixed(2)} ms`);
} finally {
  await page.close();
}
