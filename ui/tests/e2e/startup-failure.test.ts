// A service that cannot start ends the program before anything is shown, saying why.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { expect, test } from 'vitest';
import { launchProgram } from '../support/program';

test('a log folder that cannot be created ends the start-up with a diagnostic naming it', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'pivoine-start-failure-'));
  try {
    // A file stands where the log folder should be.
    mkdirSync(path.join(root, 'config', 'fr.pivoine-app'), { recursive: true });
    writeFileSync(path.join(root, 'config', 'fr.pivoine-app', 'logs'), 'not a folder');
    const failure = await launchProgram({ root }).then(
      () => 'started',
      (error: Error) => error.message,
    );
    expect(failure).toMatch(/exit 1/);
    expect(failure).toMatch(/Pivoine cannot start: .*logs/);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
