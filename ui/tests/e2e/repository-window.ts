// For end-to-end tests whose data is written beforehand by the real repository from Node:
// a fresh program with its configuration loaded and its repository open, then Chromium
// showing the same program's main window.
import type { Browser, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { createAppStore } from '../../shared/store';
import { launchChromium, watchProblems } from '../support/browser';
import { freshHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import type { LaunchOptions } from '../support/program';

export async function repositoryHost(options: LaunchOptions = {}): Promise<{ host: NodeHost; db: Database }> {
  const host = await freshHost(options);
  await createAppStore().loadConfig();
  return { host, db: await Database.get() };
}

export async function openWindow(host: NodeHost): Promise<{ browser: Browser; page: Page; problems: string[] }> {
  const { browser, context } = await launchChromium();
  const page = await context.newPage();
  page.setDefaultTimeout(10000);
  const problems = watchProblems(page);
  await page.goto(host.address, { waitUntil: 'networkidle' });
  return { browser, page, problems };
}
