// Builds the pages for real and checks the output against what the windows'
// content-security policy and the page table need: no inline script, no data:
// URL, fonts as WOFF2 files under /assets/, the cover pictures at the top, and no file named
// from the top of the site, since browser mode serves the pages under a path prefix.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';

const uiRoot = fileURLToPath(new URL('..', import.meta.url));
let outDir = '';
let files: string[] = [];

function listFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    return entry.isDirectory() ? listFiles(path) : ['/' + relative(outDir, path)];
  });
}

const read = (file: string) => readFileSync(join(outDir, file), 'utf8');

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'pivoine-pages-'));
  await build({ root: uiRoot, configFile: join(uiRoot, 'vite.config.ts'), logLevel: 'silent', build: { outDir, emptyOutDir: true } });
  files = listFiles(outDir);
}, 120_000);

afterAll(() => {
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe('page build', () => {
  it('makes both entry pages, each loading its scripts as files', () => {
    for (const page of ['/index.html', '/src-print/index.html']) {
      const html = read(page);
      expect(html).toContain('<html lang="fr" translate="no">');
      const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
      expect(scripts.length).toBeGreaterThan(0);
      for (const [, attributes, body] of scripts) {
        expect(attributes).toMatch(/src="assets\/[^"]+\.js"/);
        expect(body.trim()).toBe('');
      }
    }
  });

  it('names every file from the entry page\'s <base>, which is "/" unless the host puts its own first', () => {
    for (const page of ['/index.html', '/src-print/index.html']) {
      const html = read(page);
      expect(html, page).toMatch(/<head>\s*<meta charset="utf-8"\s*\/?>\s*<base href="\/"\s*\/?>/);
      const named = [...html.matchAll(/\b(?:src|href)="([^"]*)"/g)].map((match) => match[1]).filter((url) => url !== '/');
      expect(named.length, page).toBeGreaterThan(1);
      for (const url of named) {
        expect(url, page).not.toMatch(/^(\/|\.\.?\/|[a-z]+:)/);
        expect(files, page).toContain('/' + url);
      }
    }
  });

  it('names files from style sheets and scripts relative to themselves', () => {
    for (const file of files.filter((name) => /\.(css|js)$/.test(name))) {
      const text = read(file);
      expect(text, file).not.toMatch(/url\(\s*["']?\//);
      expect(text, file).not.toMatch(/["']\/assets\//);
    }
  });

  it('keeps everything under /assets/ and the cover pictures at the top', () => {
    for (const cover of ['/classroom.jpg', '/pencils.jpg', '/papers.jpg']) {
      expect(files).toContain(cover);
      expect(statSync(join(outDir, cover)).size).toBeLessThan(200_000);
    }
    const outside = files.filter((file) => !file.startsWith('/assets/'));
    expect(outside.every((file) => /^\/(src-print\/)?index\.html$|^\/[\w-]+\.(jpg|svg)$/.test(file))).toBe(true);
    expect(files.filter((file) => file.endsWith('.map'))).toEqual([]);
  });

  it('writes no data: URL and no network address into scripts or style sheets', () => {
    for (const file of files.filter((name) => /\.(css|js|html)$/.test(name))) {
      const text = read(file);
      expect(text, file).not.toMatch(/url\(\s*["']?data:/);
      expect(text, file).not.toMatch(/url\(\s*["']?https?:/);
      expect(text, file).not.toMatch(/<link[^>]+href="https?:/);
    }
  });

  it('embeds every font as a WOFF2 file that the style sheet points to', () => {
    const sheets = files.filter((file) => file.endsWith('.css'));
    const fonts = sheets.flatMap((sheet) =>
      [...read(sheet).matchAll(/url\(([^)]+\.(woff2?|ttf|eot|otf))\)/g)].map((match) => new URL(match[1], `file://${sheet}`).pathname),
    );
    expect(fonts.length).toBeGreaterThan(0);
    for (const font of fonts) {
      expect(font).toMatch(/^\/assets\/[^/]+\.woff2$/);
      expect(files).toContain(font);
    }
    const css = sheets.map(read).join('\n');
    const declared = [...css.matchAll(/@font-face\s*\{\s*font-family:\s*["']?([^"';]+)/g)].map((match) => match[1]);
    const families = ['Roboto', 'Material Icons', 'Font Awesome 6 Free', 'Font Awesome 6 Brands'];
    expect(families.filter((family) => !declared.includes(family))).toEqual([]);
    expect(files.filter((file) => /\.(ttf|eot|otf|woff)$/.test(file))).toEqual([]);
  });
});
