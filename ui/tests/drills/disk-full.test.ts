// Disk full: the profile (configuration and data folder) lies on a tmpfs of a few MiB that is
// then filled. Saves, pupil creations, settings changes and picture imports must fail with a
// French explanation, leave everything already stored as it was, and work again, without a
// restart, once space is freed. Needs root to mount the tmpfs (as CI runs); skipped otherwise.
import { execFileSync } from 'node:child_process';
import { closeSync, mkdirSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { importPicture } from '../../main/components/picture-import';
import { failureText } from '../../main/notify';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { defaultSettings } from '../../shared/settings';
import { createAppStore, type AppStore } from '../../shared/store';
import { freshHost, rows, stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

const isRoot = process.getuid?.() === 0;
const diskFull = /disque est plein/;

describe.skipIf(!isRoot)('a data folder on a full disk', { timeout: 120000 }, () => {
  let root = '';
  let mounted = '';
  let host: NodeHost;
  let store: AppStore;
  let db: Database;
  let room = '';
  let pupil = '';
  let skill = '';
  let photo = '';
  const filler = () => path.join(mounted, 'filler');

  beforeAll(async () => {
    root = mkdtempSync(path.join(tmpdir(), 'pivoine-disk-full-'));
    mounted = path.join(root, 'config');
    mkdirSync(mounted);
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=4m,mode=0700', 'tmpfs', mounted]);
    photo = path.join(root, 'photo.jpg');
    execFileSync('convert', ['-size', '1200x900', 'gradient:red-blue', photo]);
    host = await freshHost({ root });
    store = createAppStore();
    await store.loadConfig();
    db = await Database.get();
  }, 60000);

  afterAll(async () => {
    await stopHost(host);
    if (mounted) execFileSync('umount', ['--lazy', mounted]);
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // Everything the teacher has stored: the tables, settings.json and the pictures.
  async function stored() {
    const tables = await Promise.all(
      ['classroom', 'classroom_skill', 'student', 'student_skill'].map((table) => rows(`SELECT * FROM ${table} ORDER BY rowid`)),
    );
    const pictures = path.join(store.dataPath, 'pictures');
    const files = readdirSync(pictures)
      .sort()
      .map((name) => [name, readFileSync(path.join(pictures, name)).toString('base64')]);
    return { tables, settings: readFileSync(path.join(store.dataPath, 'settings.json'), 'utf8'), files };
  }

  function fillDisk(): void {
    const fd = openSync(filler(), 'w');
    const chunk = Buffer.alloc(64 * 1024, 1);
    try {
      for (let size = chunk.length; size >= 1; ) {
        try {
          writeSync(fd, chunk, 0, size);
        } catch (error) {
          if ((error as NodeJS.ErrnoException).code !== 'ENOSPC') throw error;
          size = Math.floor(size / 2);
        }
      }
    } finally {
      closeSync(fd);
    }
  }

  it('refuses new writes in French, keeps what was stored, and goes on once space is freed', async () => {
    room = await db.createClassroom('Petits', 2024, builtInModels.get('Petite section')!);
    pupil = await db.createStudent(room, 'Alice');
    skill = (await rows<{ id: string }>('SELECT id FROM student_skill WHERE student = ?1 AND depth = 2', [pupil]))[0].id;
    const picture = await importPicture(photo);
    await db.updateStudentSkillOptions(pupil, skill, { valid: true, obtainingMonth: 'Octobre', comment: '', picture });
    store.settings = { ...defaultSettings(), schoolName: 'Les Lilas' };
    await store.saveSettings();
    const before = await stored();

    fillDisk();
    const attempts: [string, () => Promise<unknown>][] = [
      ['result', () => db.updateStudentSkillOptions(pupil, skill, { valid: false, obtainingMonth: 'Mai', comment: 'perdu ?', picture: '' })],
      ['assessment', () => db.updateStudentEvaluation(pupil, `<p>${'Très bien. '.repeat(2000)}</p>`)],
      ['pupil', () => db.createStudent(room, 'Bob')],
      ['picture', () => importPicture(photo)],
      [
        'settings',
        () => {
          store.settings = { ...defaultSettings(), schoolName: 'Les Tilleuls' };
          return store.saveSettings();
        },
      ],
    ];
    for (const [what, attempt] of attempts) {
      const failure = await attempt().then(
        () => undefined,
        (error: unknown) => error,
      );
      expect(failure, `${what} on a full disk`).toBeDefined();
      expect(failureText(failure), what).toMatch(diskFull);
    }
    // The failed import showed itself to the teacher, in French.
    expect(await host.waitForEvent('notify-error', (payload) => typeof payload === 'string' && diskFull.test(payload))).toMatch(
      /^L'image n'a pas pu être importée : Le disque est plein/,
    );
    expect(await rows('PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }]);
    expect(await stored()).toEqual(before);

    // Space comes back: the same program takes the same writes.
    rmSync(filler());
    const record = { valid: false, obtainingMonth: 'Mai', comment: 'enregistré', picture: await importPicture(photo) };
    await db.updateStudentSkillOptions(pupil, skill, record);
    await db.createStudent(room, 'Bob');
    store.settings = { ...defaultSettings(), schoolName: 'Les Tilleuls' };
    await store.saveSettings();
    expect(await rows('SELECT data FROM student_skill WHERE student = ?1 AND id = ?2', [pupil, skill])).toEqual([
      { data: JSON.stringify(record) },
    ]);
    expect(await rows('SELECT name FROM student WHERE classroom = ?1 ORDER BY name', [room])).toEqual([{ name: 'Alice' }, { name: 'Bob' }]);
    expect(JSON.parse(readFileSync(path.join(store.dataPath, 'settings.json'), 'utf8'))).toMatchObject({ schoolName: 'Les Tilleuls' });
  });
});
