// Browser mode end to end: both pages in Chromium, calls and events through the real host,
// and the refusal of every request that does not carry the run's secret.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsFolder, invokeOver, launchProgram, type RunningProgram } from '../support/program';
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
  const url = new URL(pagePath, program.address);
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
});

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
    const response = await fetch(program.origin + target, {
      method,
      body: method === 'POST' ? JSON.stringify({ name: 'host:app|getVersion', args: {} }) : undefined,
    });
    expect(response.status).toBe(403);
    await response.body?.cancel();
  });

  test('a wrong secret, a foreign Origin or a foreign Host is refused', async () => {
    const call = (headers: Record<string, string>) =>
      fetch(`${program.origin}/__pivoine/invoke`, {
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
    const response = await fetch(`${program.origin}/__pivoine/invoke`, {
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
