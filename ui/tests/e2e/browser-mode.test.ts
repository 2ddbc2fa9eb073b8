// Browser mode end to end: both pages in Chromium, calls and events through the real host,
// the refusal of every request that does not carry the run's secret, and the run's path
// prefix that keeps its cookie from every other local server.
import { readFileSync, truncateSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, invokeOver, launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';

let program: RunningProgram;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  program = await launchProgram();
  ({ browser, context } = await launchChromium());
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

async function openPage(pagePath: string): Promise<{ page: Page; problems: string[] }> {
  const page = await context.newPage();
  const problems = watchProblems(page);
  const url = new URL(program.base + pagePath);
  url.searchParams.set('secret', program.secret);
  await page.goto(url.toString(), { waitUntil: 'networkidle' });
  await page.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function');
  return { page, problems };
}

describe('browser mode', () => {
  let main: { page: Page; problems: string[] };
  let print: { page: Page; problems: string[] };

  test('both pages load with no console error and no policy violation', async () => {
    main = await openPage('/');
    print = await openPage('/src-print');
    expect(await main.page.evaluate(() => window.pivoineHost!.label)).toBe('main');
    expect(await print.page.evaluate(() => window.pivoineHost!.label)).toBe('print-window');
    // The secret left the address for a cookie.
    expect(main.page.url()).not.toContain('secret');
    await main.page.screenshot({ path: path.join(artifactsFolder('browser'), 'main-page.png') });
    await print.page.screenshot({ path: path.join(artifactsFolder('browser'), 'print-page.png') });
    expect(main.problems).toEqual([]);
    expect(print.problems).toEqual([]);
  });

  test('a call from a page gets its answer, or its error text', async () => {
    expect(await main.page.evaluate(() => window.pivoineHost!.invoke('host:app|getVersion'))).toBe('1.2.2');
    const refusal = await main.page.evaluate(() =>
      window.pivoineHost!.invoke('get_sha256_hash ', {}).then(
        () => 'resolved',
        (error: unknown) => error,
      ),
    );
    expect(refusal).toBe('command get_sha256_hash  not found');
  });

  test('an event emitted by one page reaches both pages', async () => {
    const listen = (page: Page) =>
      page.evaluate(
        () =>
          new Promise<unknown>((resolve) => {
            void window.pivoineHost!.listen('e2e-ping', (event) => resolve(event.payload));
          }),
      );
    const heardByMain = listen(main.page);
    const heardByPrint = listen(print.page);
    await print.page.evaluate(() => window.pivoineHost!.emit('e2e-ping', { from: 'print-window' }));
    expect(await heardByMain).toEqual({ from: 'print-window' });
    expect(await heardByPrint).toEqual({ from: 'print-window' });
  });

  test('the print window exists once under its label', async () => {
    // The print page of the earlier test is connected: the label is taken.
    expect(await main.page.evaluate(() => window.pivoineHost!.invoke('print_notebook').catch((error: unknown) => error))).toBe(
      'a window with label `print-window` already exists',
    );
    await print.page.close();
    // Once the tab is gone the label is free again; the main page then opens the print page itself.
    const opened = context.waitForEvent('page', { predicate: (page) => page.url().includes('/src-print'), timeout: 20000 });
    await expect
      .poll(() => main.page.evaluate(() => window.pivoineHost!.invoke('print_notebook').then(() => 'opened', (error: unknown) => error)), {
        timeout: 10000,
      })
      .toBe('opened');
    const popup = await opened;
    await popup.waitForFunction(() => window.pivoineHost?.label === 'print-window');
    expect(await main.page.evaluate(() => window.pivoineHost!.invoke('print_notebook').catch((error: unknown) => error))).toBe(
      'a window with label `print-window` already exists',
    );
    await popup.close();
  });

  test("a page's calls reach the host in the order it sent them, every time", async () => {
    const dbPath = programSidePath(path.join(program.appConfigDir, 'call-order.sqlite'));
    const rounds = await main.page.evaluate(async (dbPath) => {
      const host = window.pivoineHost!;
      const sql = (command: string, query: string, params: unknown[] = []) =>
        host.invoke(`plugin:sqlite-store|${command}`, { dbPath, query, params });
      await host.invoke('plugin:sqlite-store|open', { dbPath, options: {} });
      await sql('execute', 'CREATE TABLE saved (id INTEGER PRIMARY KEY, value INTEGER)');
      await sql('execute', 'CREATE TABLE arrivals (value INTEGER)');
      await sql('execute', 'INSERT INTO saved VALUES (1, 0)');
      const seen: { last: unknown; arrivals: unknown[] }[] = [];
      for (let round = 0; round < 3; round += 1) {
        await sql('execute', 'DELETE FROM arrivals');
        // 200 saves of one row, none awaited before the next is sent: the last one must win.
        const saves: Promise<unknown>[] = [];
        for (let i = 1; i <= 200; i += 1) {
          const value = round * 1000 + i;
          saves.push(sql('execute', 'UPDATE saved SET value = ? WHERE id = 1', [value]));
          saves.push(sql('execute', 'INSERT INTO arrivals VALUES (?)', [value]));
        }
        await Promise.all(saves);
        const [row] = (await sql('select', 'SELECT value FROM saved')) as { value: number }[];
        const arrivals = (await sql('select', 'SELECT value FROM arrivals ORDER BY rowid')) as { value: number }[];
        seen.push({ last: row.value, arrivals: arrivals.map((entry) => entry.value) });
      }
      await host.invoke('plugin:sqlite-store|close', { dbPath });
      return seen;
    }, dbPath);
    rounds.forEach((round, index) => {
      expect(round.last).toBe(index * 1000 + 200);
      expect(round.arrivals).toEqual(Array.from({ length: 200 }, (_, i) => index * 1000 + i + 1));
    });
  });
});

/** The run's path prefix, without the final slash. */
const prefix = () => new URL(program.base).pathname;

/** The program's resident memory, in MiB. */
function residentMiB(): number {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${program.child.pid}/status`, 'utf8'))?.[1] ?? 0) / 1024;
}

// A raw request, so that Host and the announced length can be anything. `sent` bytes of body
// are written, a MiB at a time; resolves with the status once the answer's head arrives.
function rawRequest(options: { method: string; target: string; headers: Record<string, string>; sent?: number }): Promise<number> {
  const { port } = new URL(program.origin);
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, method: options.method, path: options.target, headers: options.headers });
    let answered = false;
    request.on('response', (response) => {
      answered = true;
      resolve(response.statusCode ?? 0);
      response.resume();
      request.destroy();
    });
    request.on('error', (error) => {
      if (!answered) reject(error);
    });
    const piece = Buffer.alloc(1024 * 1024, 32);
    let left = options.sent ?? 0;
    const write = () => {
      while (left > 0 && !answered) {
        const size = Math.min(left, piece.length);
        left -= size;
        if (!request.write(piece.subarray(0, size))) return void request.once('drain', write);
      }
      if (!answered) request.end();
    };
    write();
  });
}

describe('requests without the secret', () => {
  const paths: [string, string][] = [
    ['GET', '/'],
    ['GET', '/index.html'],
    ['GET', '/src-print/index.html'],
    ['GET', '/__pivoine/events?label=main'],
    ['GET', '/__pivoine/file/%2Fetc%2Fhostname'],
    ['GET', '/__pivoine/host.js'],
    ['POST', '/__pivoine/invoke'],
  ];

  test.each(paths)('%s %s is refused with 403', async (method, target) => {
    const response = await fetch(program.base + target, {
      method,
      body: method === 'POST' ? JSON.stringify({ name: 'host:app|getVersion', args: {} }) : undefined,
    });
    expect(response.status).toBe(403);
    await response.body?.cancel();
  });

  test('a wrong secret, a foreign Origin or a foreign Host is refused', async () => {
    const call = (headers: Record<string, string>) =>
      fetch(`${program.base}/__pivoine/invoke`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...headers },
        body: JSON.stringify({ name: 'host:app|getVersion', args: {} }),
      }).then((response) => response.status);
    expect(await call({ 'X-Pivoine-Secret': program.secret })).toBe(200);
    expect(await call({ 'X-Pivoine-Secret': program.secret.replace(/.$/, (c) => (c === '0' ? '1' : '0')) })).toBe(403);
    expect(await call({ 'X-Pivoine-Secret': program.secret, Origin: 'http://evil.example' })).toBe(403);
    expect(await call({ 'X-Pivoine-Secret': program.secret, Origin: 'http://127.0.0.1:1' })).toBe(403);
    expect(await call({ Cookie: `pivoine_secret_1=${program.secret}` })).toBe(403);
  });

  test('a foreign Host is refused, even with the secret', async () => {
    const port = new URL(program.origin).port;
    const ask = (host: string) =>
      rawRequest({ method: 'GET', target: `${prefix()}/__pivoine/host.js`, headers: { Host: host, 'X-Pivoine-Secret': program.secret } });
    expect(await ask(`127.0.0.1:${port}`)).toBe(200);
    for (const host of ['evil.example', `localhost:${port}`, `127.0.0.1:${Number(port) + 1}`, `127.0.0.1:${port}@evil.example`])
      expect([400, 403], host).toContain(await ask(host));
  });
});

describe("the run's path prefix", () => {
  test('the address names it, and the secret becomes a cookie of that path only', async () => {
    expect(program.address.startsWith('http://127.0.0.1:')).toBe(true);
    expect(prefix()).toMatch(/^\/[0-9a-f]{32}$/);
    expect(prefix()).not.toContain(program.secret);
    const response = await fetch(program.address, { redirect: 'manual' });
    expect(response.status).toBe(303);
    expect(response.headers.get('location')).toBe(`${prefix()}/`);
    const cookies = response.headers.getSetCookie();
    expect(cookies).toHaveLength(1);
    const [pair, ...attributes] = cookies[0].split(';').map((part) => part.trim());
    expect(pair).toBe(`pivoine_secret_${new URL(program.origin).port}=${program.secret}`);
    expect(attributes.sort()).toEqual(['HttpOnly', `Path=${prefix()}/`, 'SameSite=Strict']);
  });

  test('nothing is served outside it, even with the secret', async () => {
    const other = '/' + '0'.repeat(32);
    const targets: [string, string][] = [
      ['GET', '/'],
      ['GET', '/index.html'],
      ['GET', '/src-print/index.html'],
      ['GET', '/classroom.jpg'],
      ['GET', '/__pivoine/host.js'],
      ['POST', '/__pivoine/invoke'],
      ['GET', `${other}/__pivoine/host.js`],
      ['GET', prefix()],
      ['GET', `${prefix()}x/`],
    ];
    for (const [method, target] of targets) {
      const response = await fetch(program.origin + target, {
        method,
        headers: { 'X-Pivoine-Secret': program.secret },
        body: method === 'POST' ? JSON.stringify({ name: 'host:app|getVersion', args: {} }) : undefined,
      });
      expect(response.status, `${method} ${target}`).toBe(404);
      await response.body?.cancel();
    }
    // Nor does the secret in the query set a cookie there.
    const given = await fetch(`${program.origin}/?secret=${program.secret}`, { redirect: 'manual' });
    expect(given.status).toBe(404);
    expect(given.headers.getSetCookie()).toEqual([]);
    // A body outside the prefix is refused before it is read.
    const length = { 'Content-Length': String(64 * 1024 * 1024) };
    const port = new URL(program.origin).port;
    expect(
      await rawRequest({ method: 'POST', target: '/__pivoine/invoke', headers: { Host: `127.0.0.1:${port}`, ...length, 'X-Pivoine-Secret': program.secret }, sent: 64 * 1024 * 1024 }),
    ).toBe(404);
  });

  test("Chromium sends the cookie to this run's pages only, never to another local server", async () => {
    // Another server of this machine, as a teacher's browser may visit one.
    const heard: string[] = [];
    const neighbour = http.createServer((request, response) => {
      heard.push(request.headers.cookie ?? '');
      response.end('neighbour');
    });
    await new Promise<void>((resolve) => neighbour.listen(0, '127.0.0.1', resolve));
    try {
      const { page, problems } = await openPage('/');
      const cookies = (await context.cookies()).filter((cookie) => cookie.name.startsWith('pivoine_secret_'));
      expect(cookies).toHaveLength(1);
      expect(cookies[0]).toMatchObject({ domain: '127.0.0.1', path: `${prefix()}/`, httpOnly: true, sameSite: 'Strict', value: program.secret });

      const { port } = neighbour.address() as { port: number };
      for (const target of ['/', '/index.html', `/${'0'.repeat(32)}/`]) await page.goto(`http://127.0.0.1:${port}${target}`);
      expect(heard.length).toBeGreaterThanOrEqual(3);
      expect(heard.filter((cookies) => cookies.includes(program.secret))).toEqual([]);

      // Outside the prefix our own port gets no cookie either: refused as without a secret.
      expect((await page.goto(`${program.origin}/`))?.status()).toBe(403);
      expect((await page.goto(`${program.origin}/__pivoine/host.js`))?.status()).toBe(403);

      // Under it, the page, its calls, its events and its pictures work without the secret
      // in the address, and a route loads as the page's own.
      const picture = path.join(program.root, 'dot.png');
      writeFileSync(picture, Buffer.from(onePixelPng, 'base64'));
      await page.goto(`${program.base}/${'1'.repeat(8)}-0000-4000-8000-000000000000`, { waitUntil: 'networkidle' });
      await page.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function');
      expect(await page.evaluate(() => document.baseURI)).toBe(`${program.base}/`);
      expect(await page.evaluate(() => document.querySelector('#app')?.childElementCount)).toBeGreaterThan(0);
      const heardEvent = page.evaluate(
        () => new Promise<unknown>((resolve) => void window.pivoineHost!.listen('e2e-prefix', (event) => resolve(event.payload))),
      );
      expect(await page.evaluate(() => window.pivoineHost!.invoke('host:app|getVersion'))).toBe('1.2.2');
      await page.evaluate(() => window.pivoineHost!.emit('e2e-prefix', 'heard'));
      expect(await heardEvent).toBe('heard');
      const width = await page.evaluate(async (file) => {
        const image = new Image();
        image.src = window.pivoineHost!.convertFileSrc(file);
        await image.decode();
        return { width: image.naturalWidth, url: image.src };
      }, programSidePath(picture));
      expect(width).toEqual({ width: 1, url: `${program.base}/__pivoine/file/${encodeURIComponent(programSidePath(picture))}` });
      // A photograph asked for the printer's box comes reduced to it, as in the desktop windows.
      const photo = path.join(program.root, 'photo.jpg');
      const jpeg = await page.evaluate(() => {
        const canvas = document.createElement('canvas');
        canvas.width = 1200;
        canvas.height = 800;
        const context = canvas.getContext('2d')!;
        context.fillStyle = '#c04060';
        context.fillRect(0, 0, 1200, 800);
        return canvas.toDataURL('image/jpeg', 0.9).split(',')[1];
      });
      writeFileSync(photo, Buffer.from(jpeg, 'base64'));
      const sizes = await page.evaluate(async (file) => {
        const sizeOf = async (url: string) => {
          const image = new Image();
          image.src = url;
          await image.decode();
          return [image.naturalWidth, image.naturalHeight];
        };
        const url = window.pivoineHost!.convertFileSrc(file);
        return [await sizeOf(url), await sizeOf(`${url}?height=400`), await sizeOf(`${url}?height=nonsense`)];
      }, programSidePath(photo));
      expect(sizes).toEqual([
        [1200, 800],
        [600, 400],
        [1200, 800],
      ]);
      expect(problems.filter((problem) => !problem.includes('403') && !problem.includes("n'existe pas"))).toEqual([]);
      await page.close();
    } finally {
      // Chromium keeps its connections to the neighbour open: close them, or close() waits.
      neighbour.closeAllConnections();
      await new Promise((resolve) => neighbour.close(resolve));
    }
  });
});

// A valid PNG of one transparent pixel.
const onePixelPng = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

describe('bodies are checked before they are read', () => {
  const hugeSize = 300 * 1024 * 1024;
  const invoke = (headers: Record<string, string>, sent = hugeSize) =>
    rawRequest({ method: 'POST', target: `${prefix()}/__pivoine/invoke`, headers: { 'Content-Type': 'application/json', ...headers }, sent });

  test('a refused request with a huge body is refused without being kept', async () => {
    const port = new URL(program.origin).port;
    const before = residentMiB();
    const length = { 'Content-Length': String(hugeSize) };
    expect(await invoke({ Host: 'evil.example', ...length, 'X-Pivoine-Secret': program.secret })).toBe(403);
    expect(await invoke({ Host: `127.0.0.1:${port}`, ...length })).toBe(403);
    // An allowed request announcing more than a few MiB is refused for its size alone.
    expect(await invoke({ Host: `127.0.0.1:${port}`, ...length, 'X-Pivoine-Secret': program.secret })).toBe(413);
    expect(residentMiB() - before).toBeLessThan(100);
  }, 120000);

  test('a body of unknown length gets 411, and the program goes on', async () => {
    const port = new URL(program.origin).port;
    const headers = { Host: `127.0.0.1:${port}`, 'X-Pivoine-Secret': program.secret, 'Transfer-Encoding': 'chunked' };
    expect(await invoke(headers, 1024)).toBe(411);
    expect(program.exited()).toBe(false);
    expect((await invokeOver(program, 'host:app|getVersion')).value).toBe('1.2.2');
  });
});

describe('connections that send slowly or nothing', () => {
  // Resolves with the seconds until the server ends the connection, or rejects after `limit`.
  function closedWithin(send: (socket: net.Socket) => void, limit: number): Promise<number> {
    const { port } = new URL(program.origin);
    const started = Date.now();
    return new Promise((resolve, reject) => {
      const socket = net.connect(Number(port), '127.0.0.1', () => send(socket));
      const timer = setTimeout(() => {
        socket.destroy();
        reject(new Error(`the connection was still open after ${limit} s`));
      }, limit * 1000);
      socket.on('data', () => undefined);
      socket.on('error', () => undefined);
      socket.on('close', () => {
        clearTimeout(timer);
        resolve((Date.now() - started) / 1000);
      });
    });
  }

  test('are closed by the server, which goes on serving', async () => {
    const { port } = new URL(program.origin);
    const idle = closedWithin(() => undefined, 60);
    const halfHeaders = closedWithin((socket) => socket.write(`GET ${new URL(program.base).pathname}/ HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`), 60);
    const halfBody = closedWithin((socket) =>
      socket.write(
        `POST ${new URL(program.base).pathname}/__pivoine/invoke HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n` +
          `X-Pivoine-Secret: ${program.secret}\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{"na`,
      ), 60);
    for (const seconds of await Promise.all([idle, halfHeaders, halfBody])) expect(seconds).toBeGreaterThan(5);
    expect(program.exited()).toBe(false);
    expect((await invokeOver(program, 'host:app|getVersion')).value).toBe('1.2.2');
  }, 90000);
});

describe('the file route', () => {
  test('serves pictures only, sandboxed, and nothing else of the disk', async () => {
    const picture = path.join(program.root, 'drawing.png');
    const notes = path.join(program.root, 'notes.html');
    writeFileSync(picture, Buffer.from('89504e470d0a1a0a', 'hex'));
    writeFileSync(notes, '<script>alert(1)</script>');
    const get = (file: string) =>
      fetch(`${program.base}/__pivoine/file/${encodeURIComponent(programSidePath(file))}`, { headers: { 'X-Pivoine-Secret': program.secret } });

    const served = await get(picture);
    expect(served.status).toBe(200);
    expect(served.headers.get('content-type')).toBe('image/png');
    expect(served.headers.get('x-content-type-options')).toBe('nosniff');
    expect(served.headers.get('content-security-policy')).toBe('sandbox');
    expect(Buffer.from(await served.arrayBuffer()).toString('hex')).toBe('89504e470d0a1a0a');
    for (const file of [notes, '/etc/hostname', path.join(program.appConfigDir, 'config.json')]) {
      const refused = await get(file);
      expect(refused.status, file).toBe(404);
      await refused.body?.cancel();
    }
  });
  test('sends a large picture in pieces, and refuses files larger than any picture', async () => {
    const get = (file: string) =>
      fetch(`${program.base}/__pivoine/file/${encodeURIComponent(programSidePath(file))}`, { headers: { 'X-Pivoine-Secret': program.secret } });
    // Sparse files: nothing is written to the disk, every byte reads as zero.
    const large = path.join(program.root, 'large.png');
    writeFileSync(large, Buffer.from('89504e470d0a1a0a', 'hex'));
    truncateSync(large, 200 * 1024 * 1024);
    const tooLarge = path.join(program.root, 'too-large.jpg');
    writeFileSync(tooLarge, '');
    truncateSync(tooLarge, 256 * 1024 * 1024 + 1);

    const before = residentMiB();
    let peak = before;
    const served = await get(large);
    expect(served.status).toBe(200);
    expect(served.headers.get('content-length')).toBe(String(200 * 1024 * 1024));
    let received = 0;
    const reader = served.body!.getReader();
    for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
      if (received === 0) expect(Buffer.from(piece.value.subarray(0, 8)).toString('hex')).toBe('89504e470d0a1a0a');
      received += piece.value.length;
      peak = Math.max(peak, residentMiB());
    }
    expect(received).toBe(200 * 1024 * 1024);
    expect(peak - before).toBeLessThan(100);

    const refused = await get(tooLarge);
    expect(refused.status).toBe(404);
    await refused.body?.cancel();
    // A NUL in the decoded path would end the name early for the system (the HTTP library
    // refuses such an address first today; the route refuses it too).
    const nul = await fetch(`${program.base}/__pivoine/file/${encodeURIComponent(programSidePath(large))}%00.png`, {
      headers: { 'X-Pivoine-Secret': program.secret },
    });
    expect([400, 404]).toContain(nul.status);
    await nul.body?.cancel();
    expect(program.exited()).toBe(false);
  }, 120000);
});

describe('event streams', () => {
  test('keep nothing of what they already sent', async () => {
    const headers = { 'X-Pivoine-Secret': program.secret };
    const abort = new AbortController();
    const response = await fetch(`${program.base}/__pivoine/events?label=print-window`, { headers, signal: abort.signal });
    let received = 0;
    const reading = (async () => {
      for await (const chunk of response.body as unknown as AsyncIterable<Uint8Array>) received += chunk.length;
    })().catch(() => undefined);
    const before = residentMiB();
    const payload = 'x'.repeat(1024 * 1024);
    for (let i = 0; i < 120; i += 1) await invokeOver(program, 'host:event|emit', { event: 'e2e-big', payload, target: 'print-window' });
    await expect.poll(() => received, { timeout: 60000 }).toBeGreaterThan(120 * payload.length);
    // 120 MiB went through the stream; the program holds on to none of it.
    expect(residentMiB() - before).toBeLessThan(60);
    abort.abort();
    await reading;
  }, 120000);
});

describe('malformed calls never end the process', () => {
  const bodies: [string, string][] = [
    ['empty body', ''],
    ['not JSON', 'garbage'],
    ['null', 'null'],
    ['an array', '[]'],
    ['a number as name', '{"name":5}'],
    ['arguments as an array', '{"name":"copy_picture","args":[]}'],
    ['arguments as a string', '{"name":"get_sha256_hash","args":"x"}'],
    ['null arguments', '{"name":"move_data","args":null}'],
    ['wrong types for the bridge', '{"name":"plugin:sqlite-store|select","args":{"dbPath":1,"query":[],"params":{}}}'],
    ['wrong types for the log', '{"name":"plugin:log|log","args":{"level":"5","message":7}}'],
    ['unknown service', '{"name":"plugin:nope|x","args":{}}'],
    ['unknown host service', '{"name":"host:nope|x","args":{}}'],
    ['deep nesting', '{"name":"x","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}'],
    ['invalid UTF-8', '{"name":"get_sha256_hash","args":{"strToHash":"\xff\xfe"}}'],
  ];

  test.each(bodies)('%s', async (_name, body) => {
    const response = await fetch(`${program.base}/__pivoine/invoke`, {
      method: 'POST',
      headers: { 'X-Pivoine-Secret': program.secret, 'Content-Type': 'application/json' },
      body,
    });
    expect([200, 400]).toContain(response.status);
    await response.body?.cancel();
    expect(program.exited()).toBe(false);
    expect((await invokeOver(program, 'host:app|getVersion')).value).toBe('1.2.2');
  });
});

describe('asked to end', () => {
  test('as a user asks (SIGTERM on Linux, Ctrl+C on Windows), the program ends in order, with status 0', async () => {
    const ending = await launchProgram();
    expect((await invokeOver(ending, 'host:app|getVersion')).value).toBe('1.2.2');
    await ending.stop();
    // A process ended by the system, rather than returning from its run, has another status.
    expect(ending.child.exitCode).toBe(0);
  });
});
