// Test helpers for running the data layer against the real host: one fresh program (and
// profile) at a time, with the data layer's class-level state cleared between them.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll } from 'vitest';
import { Database } from '../../shared/database';
import { FileStore } from '../../shared/file-store';
import { createAppStore } from '../../shared/store';
import { NodeHost, installHost, startHost, uninstallHost } from './node-host';
import type { LaunchOptions } from './program';

export function resetDataLayer(): void {
  Database.path = undefined;
  Database.instance = null;
  FileStore.dataPath = '';
}

/** Starts a fresh host, makes it the page's host and clears the data layer's state. */
export async function freshHost(options: LaunchOptions = {}): Promise<NodeHost> {
  resetDataLayer();
  const host = await startHost(options);
  installHost(host);
  return host;
}

export async function stopHost(host: NodeHost | undefined): Promise<void> {
  resetDataLayer();
  uninstallHost();
  await host?.stop();
}

/**
 * For a whole test file: a fresh host with the configuration loaded, handed over with its
 * open repository before the first test and stopped after the last.
 */
export function withLoadedRepository(opened: (host: NodeHost, db: Database) => void): void {
  let host: NodeHost | undefined;
  beforeAll(async () => {
    host = await freshHost();
    await createAppStore().loadConfig();
    opened(host, await Database.get());
  }, 30000);

  afterAll(async () => {
    await stopHost(host);
  });
}

export function readJson(path: string): unknown {
  return JSON.parse(readFileSync(path, 'utf8'));
}

/** Runs a query on the real bridge against the repository's database. */
export async function rows<T = Record<string, unknown>>(query: string, params: unknown[] = []): Promise<T[]> {
  const db = await Database.get();
  return db.getConnector().select<T>(query, params as never[]);
}
