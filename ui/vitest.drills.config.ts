import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

// The long reliability drills (scripts/drills.sh), one file at a time: each drives the real
// program as hard as it can, and the machine may be shared.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    environment: 'node',
    include: ['tests/drills/**/*.drill.ts'],
    fileParallelism: false,
  },
});
