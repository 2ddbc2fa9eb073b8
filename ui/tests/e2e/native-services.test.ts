// The SQL store bridge and the log service, called from a real page in Chromium.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchProgram, programSidePath, type RunningProgram } from '../support/program';
import { launchChromium, watchProblems } from '../support/browser';

let program: RunningProgram;
let browser: Browser;
let page: Page;
let problems: string[];

beforeAll(async () => {
  program = await launchProgram();
  const started = await launchChromium();
  browser = started.browser;
  page = await started.context.newPage();
  problems = watchProblems(page);
  await page.goto(program.address, { waitUntil: 'networkidle' });
  await page.waitForFunction(() => typeof window.pivoineHost?.invoke === 'function');
});

afterAll(async () => {
  await browser?.close();
  await program?.stop();
});

test('the SQL store bridge answers a page: open, row-mode execute, select', async () => {
  const dbPath = programSidePath(path.join(program.root, 'bridge.sqlite'));
  const answers = await page.evaluate(async (dbPath) => {
    const host = window.pivoineHost!;
    const results: unknown[] = [];
    results.push(await host.invoke('plugin:sqlite-store|open', { dbPath, options: {} }));
    results.push(
      await host.invoke('plugin:sqlite-store|execute', {
        dbPath,
        query: 'CREATE TABLE pupil (id TEXT PRIMARY KEY, name TEXT NOT NULL, data TEXT, valid BOOLEAN)',
        params: [],
      }),
    );
    results.push(
      await host.invoke('plugin:sqlite-store|execute', {
        dbPath,
        query: 'INSERT INTO pupil (id, name, data, valid) VALUES (?, ?, ?, ?)',
        params: [
          ['a', 'Léa', { valid: true, comment: '' }, true],
          ['b', 'Noé', null, false],
        ],
      }),
    );
    results.push(
      await host.invoke('plugin:sqlite-store|select', {
        dbPath,
        query: 'SELECT id, name, data, valid FROM pupil ORDER BY id',
        params: [],
      }),
    );
    results.push(
      await host
        .invoke('plugin:sqlite-store|execute', {
          dbPath,
          query: 'INSERT INTO pupil (id, name) VALUES (?, ?)',
          params: [['c', 'Zoé'], ['d', null]],
        })
        .catch((error: unknown) => error),
    );
    results.push(await host.invoke('plugin:sqlite-store|select', { dbPath, query: 'SELECT COUNT(*) AS n FROM pupil', params: [] }));
    results.push(await host.invoke('plugin:sqlite-store|close', { dbPath }));
    return results;
  }, dbPath);
  expect(answers).toEqual([
    true,
    true,
    true,
    [
      { id: 'a', name: 'Léa', data: '{"comment":"","valid":true}', valid: 1 },
      { id: 'b', name: 'Noé', data: null, valid: 0 },
    ],
    'NOT NULL constraint failed: pupil.name',
    [{ n: 2 }],
    true,
  ]);
  expect(problems).toEqual([]);
});

test('a page record reaches the log file, and the page hears the log event', async () => {
  const heard = page.evaluate(
    () =>
      new Promise<unknown>((resolve) => {
        void window.pivoineHost!.listen('log://log', (event) => resolve(event.payload));
      }),
  );
  const answer = await page.evaluate(() => window.pivoineHost!.invoke('plugin:log|log', { level: 5, message: 'Test' }));
  expect(answer).toBeNull();
  expect(await heard).toEqual({ message: 'Test', level: 5 });
  const lines = readFileSync(path.join(program.appConfigDir, 'logs', 'Pivoine.log'), 'utf8').trimEnd().split('\n');
  expect(lines.at(-1)).toMatch(/^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[webview\]\[ERROR\] Test$/);
});

test('a call larger than the host takes is refused in plain French, and the next call is answered', async () => {
  const answers = await page.evaluate(async () => {
    const host = window.pivoineHost!;
    const refused = await host.invoke('host:path|join', { paths: ['/a', 'x'.repeat(9 * 1024 * 1024)] }).then(
      () => 'answered',
      (failure: unknown) => String(failure),
    );
    return [refused, await host.invoke('host:path|join', { paths: ['/a', 'b'] })];
  });
  expect(answers[0]).toBe('Cette opération envoie plus de données que Pivoine n’en accepte en une fois.');
  expect(answers[1]).toMatch(/^[\\/]a[\\/]b$/);
});
