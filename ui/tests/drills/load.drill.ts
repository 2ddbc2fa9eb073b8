// Browser mode under a bounded load on loopback: several pages send numbered calls at full
// speed (many in flight), while requests with a wrong secret, a foreign Host or Origin, a
// malformed body or a forged call number are mixed in, and a few event streams stay open.
// Every valid call must be answered, handled in its page's order (the order of the rows each
// page inserts), every bad request refused, the program alive at the end and its resident size
// flat between a warm-up round and the end. Run by scripts/drills.sh; prints its figures.
import { createHash } from 'node:crypto';
import http from 'node:http';
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { artifactsFolder, launchProgram, type RunningProgram } from '../support/program';

const pages = Number(process.env.PIVOINE_DRILL_PAGES ?? 6);
const callsPerPage = Number(process.env.PIVOINE_DRILL_CALLS ?? 6000);
const inFlight = 16;
const badEvery = 5;
const streams = 3;

let program: RunningProgram | undefined;
afterAll(async () => {
  await program?.stop();
});

// A connection for every call in flight: none waits behind another in the client.
const agent = new http.Agent({ keepAlive: true, maxSockets: 256 });

interface Answer {
  status: number;
  body: string;
}

function request(
  url: URL,
  options: { method?: string; headers?: Record<string, string>; body?: string; agent?: http.Agent | false } = {},
): Promise<Answer> {
  return new Promise((resolve, reject) => {
    const made = http.request(
      url,
      { method: options.method ?? 'GET', headers: options.headers, agent: options.agent ?? agent },
      (response) => {
        let body = '';
        response.setEncoding('utf8');
        response.on('data', (chunk: string) => (body += chunk));
        response.on('end', () => resolve({ status: response.statusCode ?? 0, body }));
        response.on('error', reject);
      },
    );
    made.on('error', reject);
    made.end(options.body);
  });
}

function residentKiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((text) => text.startsWith('VmRSS:'));
  return Number(/(\d+)/.exec(line ?? '')?.[1] ?? NaN);
}

it('answers every valid call in order and refuses every bad one', { timeout: 1800000 }, async () => {
  program = await launchProgram();
  const base = new URL(program.base + '/');
  const invokeUrl = new URL('__pivoine/invoke', base);
  const good = { 'X-Pivoine-Secret': program.secret, 'Content-Type': 'application/json' };
  const dbPath = path.join(program.root, 'load.sqlite');
  const figures = { pages, valid: 0, refused: 0, bad: 0, streams, residentBeforeKiB: 0, residentAfterKiB: 0 };

  const call = (page: string, seq: number, name: string, args: unknown) =>
    request(invokeUrl, { method: 'POST', headers: good, body: JSON.stringify({ name, args, label: 'main', page, seq }) });

  // The event streams a few windows hold open, read and ignored throughout.
  const open: http.ClientRequest[] = [];
  for (let i = 0; i < streams; i++) {
    const stream = http.get(new URL('__pivoine/events?label=main', base), { headers: good, agent: false }, (response) => {
      response.resume();
    });
    stream.on('error', () => undefined);
    open.push(stream);
  }

  // Each page gets its id with its script, as a page of the program does.
  const pageIds: string[] = [];
  for (let i = 0; i < pages; i++) {
    const script = await request(new URL('__pivoine/host.js?label=main', base), { headers: good });
    const id = /const page = "([0-9a-f]+)";/.exec(script.body)?.[1];
    expect(id).toBeDefined();
    pageIds.push(id!);
  }
  const sent = new Map(pageIds.map((id) => [id, 0]));
  const first = await call(pageIds[0], (sent.set(pageIds[0], 1), 1), 'plugin:sqlite-store|open', { dbPath, options: {} });
  expect(JSON.parse(first.body)).toEqual({ value: true });
  const setup = await call(pageIds[0], (sent.set(pageIds[0], 2), 2), 'plugin:sqlite-store|execute', {
    dbPath,
    query: 'CREATE TABLE calls (page TEXT, seq INTEGER)',
    params: [],
  });
  expect(JSON.parse(setup.body)).toEqual({ value: true });

  // The bad requests, each with the refusal it must get.
  const bad: (() => Promise<void>)[] = [
    async () => {
      const answer = await request(invokeUrl, { method: 'POST', headers: { ...good, 'X-Pivoine-Secret': 'deadbeef' }, body: '{}' });
      expect(answer.status).toBe(403);
    },
    async () => {
      const answer = await request(invokeUrl, { method: 'POST', headers: { ...good, Origin: 'http://evil.example' }, body: '{}' });
      expect(answer.status).toBe(403);
    },
    async () => {
      const answer = await request(invokeUrl, { method: 'POST', headers: { ...good, Host: `localhost:${base.port}` }, body: '{}' });
      expect(answer.status).toBe(403);
    },
    async () => {
      const answer = await request(invokeUrl, { method: 'POST', headers: good, body: '{"name": "get_sha256_hash", "args": {' });
      expect(JSON.parse(answer.body)).toHaveProperty('error');
    },
    async () => {
      const answer = await request(invokeUrl, { method: 'POST', headers: good, body: JSON.stringify({ name: 'x', args: {}, page: 'ffff', seq: 1 }) });
      expect(answer.status).toBe(400);
    },
    async () => {
      // A number already used by a page: refused, and the page's own order goes on.
      const answer = await request(invokeUrl, { method: 'POST', headers: good, body: JSON.stringify({ name: 'x', args: {}, page: pageIds[0], seq: 1 }) });
      expect(answer.status).toBe(400);
    },
    async () => {
      const answer = await request(new URL(`/elsewhere/__pivoine/invoke`, base), { method: 'POST', headers: good, body: '{}' });
      expect(answer.status).toBe(404);
    },
  ];

  // One page at full speed: `count` calls with up to `inFlight` unanswered, every third one an
  // insert of its number, the others a digest whose answer is checked.
  async function drive(page: string, count: number): Promise<void> {
    let next = 0;
    const worker = async () => {
      while (next < count) {
        next++;
        const seq = sent.get(page)! + 1;
        sent.set(page, seq);
        if (seq % badEvery === 0) {
          figures.bad++;
          await bad[seq % bad.length]();
          figures.refused++;
        }
        if (seq % 3 === 0) {
          const answer = await call(page, seq, 'plugin:sqlite-store|execute', {
            dbPath,
            query: 'INSERT INTO calls (page, seq) VALUES (?1, ?2)',
            params: [page, seq],
          });
          expect(JSON.parse(answer.body), answer.body).toEqual({ value: true });
        } else {
          const text = `${page}-${seq}`;
          const answer = await call(page, seq, 'get_sha256_hash', { strToHash: text });
          const digest = createHash('sha256').update(text).digest('hex').toUpperCase();
          expect(JSON.parse(answer.body), answer.body).toEqual({ value: digest });
        }
        figures.valid++;
      }
    };
    await Promise.all(Array.from({ length: inFlight }, worker));
  }

  // Warm-up: caches and pools reach their working size before the first measure.
  await Promise.all(pageIds.map((page) => drive(page, 500)));
  figures.residentBeforeKiB = residentKiB(program.child.pid!);
  await Promise.all(pageIds.map((page) => drive(page, callsPerPage)));
  figures.residentAfterKiB = residentKiB(program.child.pid!);

  // Each page's inserts were handled in the order it numbered them.
  const rows = await request(invokeUrl, {
    method: 'POST',
    headers: good,
    body: JSON.stringify({ name: 'plugin:sqlite-store|select', args: { dbPath, query: 'SELECT page, seq FROM calls ORDER BY rowid', params: [] } }),
  });
  const inserted = (JSON.parse(rows.body) as { value: { page: string; seq: number }[] }).value;
  for (const page of pageIds) {
    const numbers = inserted.filter((row) => row.page === page).map((row) => row.seq);
    expect(numbers).toEqual([...numbers].sort((a, b) => a - b));
    expect(numbers.length).toBe(Math.floor(sent.get(page)! / 3));
  }
  expect(program.exited()).toBe(false);
  for (const stream of open) stream.destroy();

  writeFileSync(path.join(artifactsFolder('drills'), 'load.json'), JSON.stringify(figures, null, 2));
  console.log(`load drill: ${JSON.stringify(figures)}`);
  // Flat: what the load left behind is small next to what it went through.
  expect(figures.residentAfterKiB - figures.residentBeforeKiB).toBeLessThan(32 * 1024);
});
