// The desktop transport under load: the main page of the real program (under Xvfb, driven by
// WebKitWebDriver) sends thousands of calls at once through its script message handler.
// Every call must be answered with its own answer, the page's inserts handled in the order it
// made them, the program alive, and its resident size flat between a warm-up round and the
// end. Run by scripts/drills.sh under xvfb-run; prints its figures and exits non-zero on a fault.
//   node tests/drills/desktop-load.mjs [ROUNDS] [CALLS_PER_ROUND]
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, TestHome, artifactsRoot, isRunning, waitFor } from '../desktop/desktop-session.mjs';

const rounds = Number(process.argv[2] ?? 10);
const callsPerRound = Number(process.argv[3] ?? 2000);

const residentKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? NaN);

const home = new TestHome('pivoine-desktop-load-');
let driver;
let failed = false;
try {
  await home.start({ windowManager: false });
  driver = new Driver(home.environment(), join(artifactsRoot, 'drills'));
  await driver.startSession(['--automation']);
  const pid = driver.programPid();
  await waitFor('the main page', () => driver.value('return Boolean(window.pivoineHost);').catch(() => false), 60000);
  const dbPath = join(home.home, 'load.sqlite');
  await driver.value(
    `await window.pivoineHost.invoke('plugin:sqlite-store|open', { dbPath: args[0], options: {} });
     await window.pivoineHost.invoke('plugin:sqlite-store|execute', { dbPath: args[0], query: 'CREATE TABLE calls (n INTEGER)', params: [] });
     return true;`,
    dbPath,
  );

  // One round: every call sent at once; a third are inserts of their number, the rest digests.
  const round = async (first) => {
    const answers = await driver.value(
      `const [dbPath, first, count] = args;
       const calls = [];
       for (let i = first; i < first + count; i++) {
         calls.push(i % 3 === 0
           ? window.pivoineHost.invoke('plugin:sqlite-store|execute', { dbPath, query: 'INSERT INTO calls (n) VALUES (?1)', params: [i] })
           : window.pivoineHost.invoke('get_sha256_hash', { strToHash: 'call ' + i }));
       }
       return Promise.all(calls);`,
      dbPath,
      first,
      callsPerRound,
    );
    answers.forEach((answer, offset) => {
      const i = first + offset;
      const expected = i % 3 === 0 ? true : createHash('sha256').update(`call ${i}`).digest('hex').toUpperCase();
      if (answer !== expected) throw new Error(`call ${i} answered ${JSON.stringify(answer)}, expected ${JSON.stringify(expected)}`);
    });
  };

  await round(0);
  const before = residentKiB(pid);
  for (let r = 1; r <= rounds; r++) await round(r * callsPerRound);
  const after = residentKiB(pid);

  const inserted = await driver.value(
    `return window.pivoineHost.invoke('plugin:sqlite-store|select', { dbPath: args[0], query: 'SELECT n FROM calls ORDER BY rowid', params: [] });`,
    dbPath,
  );
  const numbers = inserted.map((row) => row.n);
  const ordered = numbers.every((n, i) => i === 0 || numbers[i - 1] < n);
  const figures = { calls: (rounds + 1) * callsPerRound, inserted: numbers.length, ordered, alive: isRunning(pid), residentBeforeKiB: before, residentAfterKiB: after };
  mkdirSync(join(artifactsRoot, 'drills'), { recursive: true });
  writeFileSync(join(artifactsRoot, 'drills', 'desktop-load.json'), JSON.stringify(figures, null, 2));
  console.log(`desktop load drill: ${JSON.stringify(figures)}`);
  if (!ordered || !figures.alive || numbers.length !== Math.ceil(figures.calls / 3)) failed = true;
  // Flat: what thousands of calls leave behind is small next to what they went through.
  if (after - before > 32 * 1024) failed = true;
} catch (error) {
  console.error(error);
  failed = true;
} finally {
  await driver?.stop();
  await home.stop();
}
process.exit(failed ? 1 : 0);
