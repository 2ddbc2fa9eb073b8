// Runs the data layer benchmark of bench/ (outside the page sources) against the real host:
//   cd ui && npx vitest run --config tests/support/bench.config.ts
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const repository = fileURLToPath(new URL('../../..', import.meta.url));

export default defineConfig({
  root: repository,
  test: {
    environment: 'node',
    include: ['bench/*_bench.ts'],
  },
});
