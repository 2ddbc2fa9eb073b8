// The version check and the about dialog, in Chromium against the real program. A local
// HTTP server plays the product web site, reached through the browser-mode-only
// --test-website flag; the default build names no site at all.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, BrowserContext, Page, Route } from 'playwright-core';
import { artifactsFolder, launchProgram, type RunningProgram } from '../support/program';
import { launchChromium } from '../support/browser';
import { notificationTexts, openMainWindow } from './shell-helpers';

let browser: Browser;
let context: BrowserContext;
let program: RunningProgram | undefined;
let server: Server | undefined;
const requests: string[] = [];
let published = '';
const changelog = '## 1.3.0\n* Impression des carnets en couleur\n* Correction des signatures\n\n## 1.2.2\n* Première version\n';

const shots = () => artifactsFolder('settings');

beforeAll(async () => {
  ({ browser, context } = await launchChromium());
  context.setDefaultTimeout(15000);
});

afterAll(async () => {
  await browser?.close();
});

afterEach(async () => {
  await program?.stop();
  program = undefined;
  await new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve()));
  server = undefined;
  requests.length = 0;
});

/** The stand-in product site on a free loopback port; answers its address. */
async function startSite(): Promise<string> {
  server = createServer((request, response) => {
    requests.push(request.url ?? '');
    if (request.url === '/version') response.end(published);
    else if (request.url === '/changelog') response.end(changelog);
    else response.writeHead(404).end();
  });
  await new Promise<void>((resolve) => server!.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${(server!.address() as AddressInfo).port}`;
}

/** A loopback address where nothing listens. */
async function deadSite(): Promise<string> {
  const probe = createServer();
  await new Promise<void>((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address() as AddressInfo;
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  return `http://127.0.0.1:${port}`;
}

async function start(site?: string): Promise<Page> {
  program = await launchProgram({ args: site ? ['--test-website', site] : [] });
  const { page } = await openMainWindow(context, program);
  // Error notifications vanish after a few seconds: keep every one that was shown.
  await page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { shownNotes: string[] }).shownNotes = seen;
    new MutationObserver(() => {
      for (const note of document.querySelectorAll('.q-notification:not([data-seen])')) {
        note.setAttribute('data-seen', '');
        seen.push(note.textContent ?? '');
      }
    }).observe(document, { childList: true, subtree: true });
  });
  // An empty profile opens the creation dialog at start; only its close button closes it.
  const creation = page.locator('.q-dialog .create-classroom-dialog');
  await creation.waitFor();
  await creation.getByRole('button', { name: 'Fermer' }).click();
  await creation.waitFor({ state: 'hidden' });
  return page;
}

const shownNotes = (page: Page) => page.evaluate(() => (window as unknown as { shownNotes: string[] }).shownNotes);
const versionDialog = (page: Page) => page.locator('.q-dialog .new-version-dialog');

async function menu(page: Page, label: string): Promise<void> {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.locator('.q-menu .q-item').filter({ hasText: label }).click();
}

async function screenshots(page: Page, name: string): Promise<void> {
  for (const [width, height] of [
    [1366, 768],
    [1920, 1080],
  ]) {
    await page.setViewportSize({ width, height });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shots(), `${name}-${width}x${height}.png`) });
  }
  await page.setViewportSize({ width: 1366, height: 768 });
}

describe('against a site that answers', () => {
  test('a published "v1.3.0" shows the dialog by itself after start, with the rewritten change list', async () => {
    published = 'v1.3.0\n';
    const page = await start(await startSite());
    await versionDialog(page).waitFor({ timeout: 15000 });
    await expect.poll(() => versionDialog(page).locator('[data-test="published"]').textContent()).toBe(
      'Une nouvelle version est disponible : 1.3.0',
    );
    expect(await versionDialog(page).locator('[data-test="running"]').textContent()).toBe('Version actuelle : 1.2.2');
    await expect
      .poll(() => versionDialog(page).locator('textarea').inputValue())
      .toBe('1.3.0 :\n- Impression des carnets en couleur\n- Correction des signatures\n\n1.2.2 :\n- Première version\n');
    expect(requests).toEqual(expect.arrayContaining(['/version', '/changelog']));
    await screenshots(page, 'new-version-dialog');

    // Escape and clicks outside are ignored; "Ignorer" closes.
    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await expect(versionDialog(page).isVisible()).resolves.toBe(true);
    await versionDialog(page).getByRole('button', { name: 'Ignorer' }).click();
    await versionDialog(page).waitFor({ state: 'hidden' });

    // The menu asks again: the dialog comes back.
    await menu(page, 'Vérifier la mise à jour');
    await versionDialog(page).waitFor();
  });

  test('the running version, published with a letter and a line break, shows nothing; a forced check says so', async () => {
    published = 'v1.2.2\r\n';
    const page = await start(await startSite());
    await expect.poll(() => requests.filter((url) => url === '/version').length, { timeout: 12000 }).toBe(1);
    await page.waitForTimeout(500);
    expect(await versionDialog(page).count()).toBe(0);

    await menu(page, 'Vérifier la mise à jour');
    await expect.poll(() => notificationTexts(page, 'secondary')).toContain('Aucune mise à jour disponible');
    expect(await versionDialog(page).count()).toBe(0);
  });

  test('a web page answered in place of the version is no version: nothing is shown, the answer is logged', async () => {
    published = '<!DOCTYPE html>\n<html lang="fr"><head><meta charset="utf-8"><title>Pivoine 2025</title></head><body><h1>Maintenance</h1></body></html>\n';
    const site = await startSite();
    const page = await start(site);
    await expect.poll(() => requests.filter((url) => url === '/version').length, { timeout: 12000 }).toBe(1);
    await menu(page, 'Vérifier la mise à jour');
    await expect.poll(() => requests.filter((url) => url === '/version').length).toBe(2);
    await page.waitForTimeout(500);
    expect(await versionDialog(page).count()).toBe(0);
    expect(await shownNotes(page)).toEqual([]);
    const log = readFileSync(path.join(program!.appConfigDir, 'logs', 'Pivoine.log'), 'utf8');
    expect(log).toContain(`La réponse du site de mise à jour n'est pas un numéro de version (${site}/version).`);
  });

  test('a forced check whose running version the host cannot give says it is unknown', async () => {
    published = 'v1.3.0\n';
    const pattern = '**/__pivoine/invoke';
    const refuseVersion = async (route: Route): Promise<void> => {
      if ((route.request().postDataJSON() as { name: string }).name !== 'host:app|getVersion') return route.continue();
      // The host still sees the call, so the page's later calls keep their order.
      await route.fetch();
      await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ error: 'version indisponible' }) });
    };
    await context.route(pattern, refuseVersion);
    try {
      const page = await start(await startSite());
      await menu(page, 'Vérifier la mise à jour');
      await versionDialog(page).waitFor();
      expect(await versionDialog(page).locator('[data-test="published"]').textContent()).toBe('Une nouvelle version est disponible : 1.3.0');
      expect(await versionDialog(page).locator('[data-test="running"]').textContent()).toBe('Version actuelle : inconnue');
      await screenshots(page, 'new-version-dialog-unknown-running');
    } finally {
      await context.unroute(pattern, refuseVersion);
    }
  });

  test('the about dialog links to the site, opened outside the window', async () => {
    const site = await startSite();
    const page = await start(site);
    await menu(page, 'A propos');
    const about = page.locator('.q-dialog .about-dialog');
    await about.waitFor();
    expect(await about.locator('[data-test="site"] a').textContent()).toBe(site);
    expect(await about.locator('li').allTextContents()).toHaveLength(3);
    await screenshots(page, 'about-dialog');
    await about.getByRole('button', { name: 'Fermer' }).last().click();
    await about.waitFor({ state: 'hidden' });
  });
});

test('an unreachable site shows nothing, not even when the check is forced', async () => {
  const page = await start(await deadSite());
  await menu(page, 'Vérifier la mise à jour');
  await page.waitForTimeout(7500); // past the check that runs by itself
  expect(await versionDialog(page).count()).toBe(0);
  expect(await shownNotes(page)).toEqual([]);
});

test('without a site the program asks nothing, says so when asked, and links nowhere', async () => {
  const page = await start();
  await menu(page, 'Vérifier la mise à jour');
  await expect
    .poll(() => notificationTexts(page, 'secondary'))
    .toContain("La recherche de mise à jour n'est pas disponible : aucun site de mise à jour n'est configuré.");
  await menu(page, 'A propos');
  const about = page.locator('.q-dialog .about-dialog');
  await about.waitFor();
  expect(await about.locator('[data-test="site"]').count()).toBe(0);
  expect(await about.textContent()).toContain('Droits d\'auteur :');
  await screenshots(page, 'about-dialog-without-site');
});

test('--test-website takes only a loopback address, and only in browser mode', async () => {
  for (const site of ['https://example.org', 'http://localhost:8080']) {
    await expect(launchProgram({ args: ['--test-website', site] })).rejects.toThrow(/needs an address http:\/\/127\.0\.0\.1:PORT/);
  }
});
