import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// End-to-end tests: Chromium against the real program in browser mode. One file at a time,
// since the machine has two cores and each file starts its own program and browser.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.test.ts'],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 60000,
    // A page on a loaded machine may take a few seconds to follow: a poll gives up after ten,
    // not after the default one.
    expect: { poll: { timeout: 10000 } },
  },
});
