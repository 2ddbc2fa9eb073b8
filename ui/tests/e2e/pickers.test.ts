// The file picker in browser mode: answered by a test through a test-only endpoint that
// exists only with --test-pickers.
import { afterEach, expect, test } from 'vitest';
import { invokeOver, launchProgram, windowsTarget, type RunningProgram } from '../support/program';

let program: RunningProgram | undefined;
afterEach(async () => {
  await program?.stop();
  program = undefined;
});

const answerPicker = (running: RunningProgram, path: string | null) =>
  fetch(`${running.base}/__pivoine/test/picker`, {
    method: 'POST',
    headers: { 'X-Pivoine-Secret': running.secret, 'Content-Type': 'application/json' },
    body: JSON.stringify({ path }),
  }).then((response) => response.status);

test('with --test-pickers, a test answers the picker, in order, a path or a cancel', async () => {
  program = await launchProgram({ args: ['--test-pickers'] });
  const options = { options: { filters: [{ name: 'Images', extensions: ['png', 'jpeg', 'jpg'] }] } };
  // An answer given before the picker opens waits for it; a picker opened first waits for its answer.
  expect(await answerPicker(program, '/home/teacher/photo é.jpg')).toBe(200);
  expect(await invokeOver(program, 'host:dialog|open', options)).toEqual({ value: '/home/teacher/photo é.jpg' });
  // Like a file dialog, the test picker cannot choose a file its filters do not show; the
  // extensions match in any letter case.
  expect(await answerPicker(program, '/home/teacher/photo.GIF')).toBe(200);
  expect(await invokeOver(program, 'host:dialog|open', options)).toHaveProperty('error');
  expect(await answerPicker(program, '/home/teacher/photo.JPEG')).toBe(200);
  expect(await invokeOver(program, 'host:dialog|open', options)).toEqual({ value: '/home/teacher/photo.JPEG' });
  const pending = invokeOver(program, 'host:dialog|open', { options: { directory: true } });
  expect(await answerPicker(program, null)).toBe(200);
  expect(await pending).toEqual({ value: null });
});

test('without the flag there is no such endpoint and no picker in browser mode', async () => {
  program = await launchProgram();
  expect(await answerPicker(program, '/etc/passwd')).toBe(404);
  // The Windows program shows the system's dialog, which headless Wine cannot make: said in French.
  expect(await invokeOver(program, 'host:dialog|open', {})).toEqual({
    error: windowsTarget
      ? "La fenêtre de choix de fichier n'a pas pu s'ouvrir. Réessayez ; si cela recommence, redémarrez Pivoine."
      : "Aucune fenêtre de choix de fichier n'est disponible ici.",
  });
});
