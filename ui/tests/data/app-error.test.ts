// Making an AppError logs it through the host and announces it to every window.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { freshHost, stopHost } from '../support/data-layer';
import { uninstallHost, type NodeHost } from '../support/node-host';

let host: NodeHost;

beforeAll(async () => {
  host = await freshHost();
}, 30000);

afterAll(async () => {
  await stopHost(host);
});

async function logLines(text: string): Promise<string[]> {
  const file = path.join(host.appConfigDir, 'logs', 'Pivoine.log');
  for (let tries = 0; tries < 150; tries++) {
    try {
      const lines = readFileSync(file, 'utf8').split('\n').filter((line) => line.includes(text));
      if (lines.length > 0) return lines;
    } catch {
      // not written yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return [];
}

it('logs one error record and emits one "notify-error", even when nobody catches it', { timeout: 30000 }, async () => {
  const error = new AppError('Problème dans la sélection');
  expect(error).toBeInstanceOf(Error);
  expect(error.message).toBe('Problème dans la sélection');

  expect(await host.waitForEvent('notify-error')).toBe('Problème dans la sélection');
  const lines = await logLines('Problème dans la sélection');
  expect(lines).toHaveLength(1);
  expect(lines[0]).toMatch(/\[webview::unknown\]\[ERROR\] Problème dans la sélection$/);
  await new Promise((resolve) => setTimeout(resolve, 200));
  expect(host.events.filter((e) => e.event === 'notify-error')).toHaveLength(1);
});

it('never fails visibly when the host cannot be reached', () => {
  uninstallHost();
  expect(() => new AppError('sans hôte')).not.toThrow();
});
