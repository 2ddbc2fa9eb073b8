// Killed mid-save: the real program is driven at full speed through the data layer (result
// saves, assessment edits, settings changes, pupil creations, picture imports), ended with
// SIGKILL at a random moment, and started again on the same profile. Whatever it acknowledged
// must be there with its last acknowledged value (or a later one it was sent), the database
// must be whole, both JSON files complete, every picture the database names present, and the
// program must start without an error.
//
// CI runs a short count; `PIVOINE_DRILL_KILLS=100 scripts/drills.sh` the long one. The figures
// are printed at the end (and written to `<artifacts>/drills/kill.json`).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { importPicture } from '../../main/components/picture-import';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { Settings, defaultSettings } from '../../shared/settings';
import { createAppStore, type AppStore } from '../../shared/store';
import { freshHost, rows, stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder } from '../support/program';

const kills = Number(process.env.PIVOINE_DRILL_KILLS ?? 20);
const longestRunMs = 1500;

/**
 * The writes made to one stored value, in the order they reached the host. The stored value
 * must be the last acknowledged one or one sent after it: the host handles one page's calls
 * in order, so an answer also vouches for everything sent before.
 */
class Track<T> {
  sent: T[];
  acked = 0;
  constructor(stored: T) {
    this.sent = [stored];
  }
  send(value: T): number {
    this.sent.push(value);
    return this.sent.length - 1;
  }
  ack(index: number): void {
    this.acked = Math.max(this.acked, index);
  }
  allowed(): T[] {
    return this.sent.slice(this.acked);
  }
  restart(stored: T): void {
    this.sent = [stored];
    this.acked = 0;
  }
}

const figures = { kills: 0, acknowledged: 0, lost: 0, picturesImported: 0, pupilsCreated: 0, startErrors: 0, leftovers: 0 };
let root = '';
let host: NodeHost | undefined;

afterAll(async () => {
  await stopHost(host);
  if (root && !process.env.PIVOINE_KEEP_TEST_FOLDERS) rmSync(root, { recursive: true, force: true });
  const report = figures;
  writeFileSync(path.join(artifactsFolder('drills'), 'kill.json'), JSON.stringify(report, null, 2));
  console.log(`kill drill: ${JSON.stringify(report)}`);
});

function random(below: number): number {
  return Math.floor(Math.random() * below);
}

async function start(): Promise<{ store: AppStore; db: Database }> {
  host = await freshHost({ root });
  const store = createAppStore();
  await store.loadConfig();
  return { store, db: await Database.get() };
}

it(`keeps every acknowledged write through ${kills} kills`, { timeout: 60000 + kills * 30000 }, async () => {
  root = mkdtempSync(path.join(tmpdir(), 'pivoine-kill-drill-'));
  // A photograph large enough that its import (decode, turn, reduce, encode) takes a while.
  const photo = path.join(root, 'photo.jpg');
  execFileSync('convert', ['-size', '1600x1200', 'gradient:red-blue', '-quality', '90', photo]);

  let { store, db } = await start();
  const room = await db.createClassroom('Exercice', 2024, builtInModels.get('Moyenne section')!);
  const classroomNodes = (await rows('SELECT id FROM classroom_skill WHERE classroom = ?1', [room])).length;
  // One pupil per result writer, so each stored value has one writer and one order.
  const writers = 4;
  const pupils: string[] = [];
  for (let i = 0; i < writers + 1; i++) pupils.push(await db.createStudent(room, `Élève ${i + 1}`));
  const skills = (await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom = ?1 AND depth = 2', [room]))
    .map((row) => row.id)
    .slice(0, 12);

  // Each result starts as the pupil's creation stored it.
  const results = new Map<string, Track<string | null>>();
  for (const pupil of pupils) {
    for (const skill of skills) {
      const [row] = await rows<{ data: string | null }>('SELECT data FROM student_skill WHERE student = ?1 AND id = ?2', [pupil, skill]);
      results.set(`${pupil}/${skill}`, new Track(row.data));
    }
  }
  const assessments = new Map(pupils.map((pupil) => [pupil, new Track<string>('')]));
  const settings = new Track<Settings>(defaultSettings());
  const created = new Set<string>();
  const pictures = new Set<string>();
  let stamp = 0;

  for (let kill = 1; kill <= kills; kill++) {
    let running = true;
    const loop = async (step: () => Promise<void>) => {
      while (running) await step();
    };
    const saveResult = async (pupil: string, picture = '') => {
      const skill = skills[random(skills.length)];
      const record = { valid: Math.random() < 0.5, obtainingMonth: 'Octobre', comment: `n° ${++stamp}`, picture };
      const track = results.get(`${pupil}/${skill}`)!;
      const index = track.send(JSON.stringify(record));
      await db.updateStudentSkillOptions(pupil, skill, record);
      track.ack(index);
      figures.acknowledged++;
    };
    const workers = [
      ...pupils.slice(0, writers).map((pupil) => loop(() => saveResult(pupil))),
      loop(async () => {
        const pupil = pupils[random(pupils.length)];
        const track = assessments.get(pupil)!;
        const text = `<p>Bilan n° ${++stamp}</p>`;
        const index = track.send(text);
        await db.updateStudentEvaluation(pupil, text);
        track.ack(index);
        figures.acknowledged++;
      }),
      loop(async () => {
        // A new record each time: the one written is the one tracked.
        store.settings = { ...defaultSettings(), schoolName: `École n° ${++stamp}`, showCover: Math.random() < 0.5 };
        const index = settings.send(store.settings);
        await store.saveSettings();
        settings.ack(index);
        figures.acknowledged++;
      }),
      loop(async () => {
        const name = `Nouvel élève ${++stamp}`;
        await db.createStudent(room, name);
        created.add(name);
        figures.acknowledged++;
        figures.pupilsCreated++;
      }),
      loop(async () => {
        const relative = await importPicture(photo);
        pictures.add(relative);
        figures.acknowledged++;
        figures.picturesImported++;
        await saveResult(pupils[writers], relative);
      }),
    ];
    const ended = Promise.all(workers.map((worker) => worker.catch(() => undefined)));
    await new Promise((resolve) => setTimeout(resolve, random(longestRunMs)));
    host!.kill();
    figures.kills++;
    running = false;
    await ended;
    await stopHost(host);

    // The files as the kill left them, before the program may touch them again.
    const appConfigDir = path.join(root, 'config', 'fr.pivoine-app');
    const config = JSON.parse(readFileSync(path.join(appConfigDir, 'config.json'), 'utf8')) as { dataPath?: unknown };
    expect(typeof config.dataPath).toBe('string');
    const settingsOnDisk = JSON.parse(readFileSync(path.join(appConfigDir, 'settings.json'), 'utf8')) as Settings;
    expect(Object.keys(settingsOnDisk).sort()).toEqual(Object.keys(defaultSettings()).sort());
    expect(settings.allowed()).toContainEqual(settingsOnDisk);

    ({ store, db } = await start());
    expect(store.settingsReadOnly).toBe(false);
    const startErrors = host!.events.filter((event) => event.event === 'notify-error');
    figures.startErrors += startErrors.length;
    expect(startErrors).toEqual([]);
    expect(await rows('PRAGMA integrity_check')).toEqual([{ integrity_check: 'ok' }]);

    const stored = await rows<{ student: string; id: string; data: string | null }>(
      'SELECT student, id, data FROM student_skill WHERE student IN (SELECT id FROM student WHERE classroom = ?1) AND depth = 2',
      [room],
    );
    const storedResults = new Map(stored.map((row) => [`${row.student}/${row.id}`, row.data]));
    for (const [key, track] of results) {
      const value = storedResults.get(key) ?? null;
      if (!track.allowed().includes(value)) figures.lost++;
      expect(track.allowed(), `result ${key}`).toContain(value);
      track.restart(value);
    }
    const pupilRows = await rows<{ id: string; name: string; evaluation: string | null; nodes: number }>(
      `SELECT student.id AS id, student.name AS name, student.evaluation AS evaluation, COUNT(student_skill.id) AS nodes
       FROM student LEFT JOIN student_skill ON student_skill.student = student.id GROUP BY student.id`,
    );
    for (const [pupil, track] of assessments) {
      const value = pupilRows.find((row) => row.id === pupil)?.evaluation ?? '';
      if (!track.allowed().includes(value)) figures.lost++;
      expect(track.allowed(), `assessment of ${pupil}`).toContain(value);
      track.restart(value);
    }
    // Every pupil is whole (a creation is one transaction) and every acknowledged one is there.
    for (const pupil of pupilRows) expect(pupil.nodes, pupil.name).toBe(classroomNodes);
    const names = new Set(pupilRows.map((row) => row.name));
    const missing = [...created].filter((name) => !names.has(name));
    figures.lost += missing.length;
    expect(missing).toEqual([]);
    // Every acknowledged import is a whole file, and so is every picture the database names.
    const named = stored.flatMap((row) => {
      const picture = row.data ? (JSON.parse(row.data) as { picture?: string }).picture : '';
      return picture ? [picture] : [];
    });
    for (const relative of new Set([...pictures, ...named])) {
      const file = path.join(String(config.dataPath), relative);
      const size = statSync(file, { throwIfNoEntry: false })?.size ?? 0;
      if (size === 0) figures.lost++;
      expect(size, relative).toBeGreaterThan(0);
      expect(readFileSync(file).subarray(0, 2)).toEqual(Buffer.from([0xff, 0xd8]));
    }
    settings.restart(settingsOnDisk);
    store.settings = settingsOnDisk;
  }

  // Half-written temporary files a kill left beside the data (never read back): counted, not
  // judged, since each is harmless but stays until the teacher removes it.
  const dataFolder = path.join(root, 'config', 'fr.pivoine-app');
  figures.leftovers = [...readdirSync(dataFolder), ...readdirSync(path.join(dataFolder, 'pictures'))].filter(
    (name) => name.includes('.pivoine-write-') || name.endsWith('.part'),
  ).length;

  // What the guarantees above rest on: a rollback journal, synced in full at each commit.
  expect(await rows('PRAGMA journal_mode')).toEqual([{ journal_mode: 'delete' }]);
  expect(await rows('PRAGMA synchronous')).toEqual([{ synchronous: 2 }]);
});
