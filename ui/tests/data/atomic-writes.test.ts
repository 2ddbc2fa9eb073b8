// Every repository operation that writes is one transaction: a statement that fails after
// others of the same operation leaves nothing of the operation, and a program killed in
// the middle of a list of operations leaves each of them whole or absent.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { SkillModel } from '../../shared/skill-model';
import { createAppStore } from '../../shared/store';
import { freshHost, rows, stopHost, withLoadedRepository } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

const hostTimeout = 60000;
const model = (name: string): SkillModel => builtInModels.get(name)!;

// A snapshot of every table, to compare before and after a failed operation.
async function everything(): Promise<unknown[]> {
  return Promise.all(
    ['classroom', 'classroom_skill', 'student', 'student_skill'].map((table) =>
      rows(`SELECT * FROM ${table} ORDER BY rowid`),
    ),
  );
}

describe('an operation whose later statement fails leaves nothing behind', { timeout: hostTimeout }, () => {
  let db: Database;
  withLoadedRepository((_host, repository) => {
    db = repository;
  });

  // Made as a disk-full or a constraint would: the trigger rejects only the statement that
  // comes after the first one of each operation.
  async function rejecting(when: string, table: string, run: () => Promise<unknown>) {
    const connector = db.getConnector();
    await connector.execute(
      `CREATE TEMP TRIGGER reject_write ${when} ON ${table} BEGIN SELECT RAISE(ABORT, 'disque plein'); END`,
      [],
    );
    try {
      const before = await everything();
      await expect(run()).rejects.toBeDefined();
      expect(await everything()).toEqual(before);
    } finally {
      await connector.execute('DROP TRIGGER reject_write', []);
    }
  }

  async function classroomWithPupils() {
    const room = await db.createClassroom('Atomique', 2024, model('Petite section'));
    const pupils = [await db.createStudent(room, 'Alice'), await db.createStudent(room, 'Bob')];
    const tree = await db.getClassroomSkillsTree(room);
    return { room, pupils, domain: tree[0], mainSkill: tree[0].skills[0] };
  }

  type Fixture = Awaited<ReturnType<typeof classroomWithPupils>>;
  const cases: [string, string, string, (f: Fixture) => Promise<unknown>][] = [
    ['createClassroom', 'BEFORE INSERT', 'classroom_skill', () => db.createClassroom('Nouvelle', 2024, model('Grande section'))],
    ['createStudent', 'BEFORE INSERT', 'student_skill', (f) => db.createStudent(f.room, 'Chloé')],
    [
      // The third pupil's tree fails: the two before it must go too.
      'createStudents',
      'BEFORE INSERT',
      "student_skill WHEN new.student = (SELECT id FROM student WHERE name = 'Élise')",
      (f) => db.createStudents(f.room, ['Chloé', 'David', 'Élise', 'Farid']),
    ],
    ['deleteClassroom', 'BEFORE DELETE', 'student', (f) => db.deleteClassroom(f.room)],
    ['deleteStudent', 'BEFORE DELETE', 'student_skill', (f) => db.deleteStudent(f.pupils[0])],
    ['deleteStudentFromClassroom', 'BEFORE DELETE', 'student', (f) => db.deleteStudentFromClassroom(f.room)],
    [
      'addSkillToClassroomAndStudents',
      'BEFORE INSERT',
      'student_skill WHEN new.student = (SELECT id FROM student WHERE name = \'Bob\' ORDER BY rowid DESC LIMIT 1)',
      (f) => db.addSkillToClassroomAndStudents(f.mainSkill.id, 'Je saute.'),
    ],
    ['deleteSkillToClassroomAndStudents', 'BEFORE DELETE', 'student_skill', (f) => db.deleteSkillToClassroomAndStudents(f.domain.id)],
    ['deleteTreeClassroomSkills', 'BEFORE DELETE', 'classroom_skill WHEN old.depth = 2', (f) => db.deleteTreeClassroomSkills(f.domain.id)],
    [
      'deleteStudentSubSkillsTree',
      'BEFORE DELETE',
      'student_skill WHEN old.depth = 2',
      (f) => db.deleteStudentSubSkillsTree(f.pupils[0], f.domain.id),
    ],
    [
      'updateClassroomAndStudentsSkillTitle',
      'BEFORE UPDATE',
      'student_skill',
      (f) => db.updateClassroomAndStudentsSkillTitle(f.mainSkill.id, 'Autre'),
    ],
  ];

  it.each(cases)('%s', async (_name, when, table, operation) => {
    // The fixture is written before the trigger exists; only the operation meets it.
    const fixture = await classroomWithPupils();
    await rejecting(when, table, () => operation(fixture));
  });
});

describe('a program killed while pupils are being created', { timeout: hostTimeout }, () => {
  let root = '';
  let host: NodeHost | undefined;

  afterEach(async () => {
    await stopHost(host);
    host = undefined;
    if (root) rmSync(root, { recursive: true, force: true });
  });

  it('leaves every pupil it made with the whole tree', async () => {
    root = mkdtempSync(path.join(tmpdir(), 'pivoine-kill-'));
    host = await freshHost({ root });
    await createAppStore().loadConfig();
    let db = await Database.get();
    const room = await db.createClassroom('GS', 2024, model('Grande section'));
    const nodes = (await rows('SELECT id FROM classroom_skill WHERE classroom = ?1', [room])).length;

    // Every creation sent at once, then the power goes.
    const names = Array.from({ length: 40 }, (_, i) => `Élève ${i + 1}`);
    // Calls reach the bridge in the order sent, so a count asked for now would only be answered
    // after the whole list: the kill follows the fifth creation's answer instead.
    let made = 0;
    let fifthMade = () => {};
    const fifth = new Promise<void>((resolve) => (fifthMade = resolve));
    const pending = names.map((name) =>
      db.createStudent(room, name).then(
        () => (++made === 5 ? fifthMade() : undefined),
        () => undefined,
      ),
    );
    await fifth;
    host.kill();
    await Promise.all(pending);
    await stopHost(host);

    host = await freshHost({ root });
    await createAppStore().loadConfig();
    db = await Database.get();
    const pupils = await rows<{ name: string; nodes: number }>(
      `SELECT student.name AS name, COUNT(student_skill.id) AS nodes FROM student
       LEFT JOIN student_skill ON student_skill.student = student.id GROUP BY student.id`,
    );
    // The kill must have come in the middle of the list for the case to mean anything.
    expect(pupils.length).toBeGreaterThan(0);
    expect(pupils.length).toBeLessThan(names.length);
    for (const pupil of pupils) expect(pupil).toEqual({ name: pupil.name, nodes });
  });

  it('leaves a pasted list whole or absent', async () => {
    root = mkdtempSync(path.join(tmpdir(), 'pivoine-kill-'));
    host = await freshHost({ root });
    await createAppStore().loadConfig();
    const db = await Database.get();
    const room = await db.createClassroom('GS', 2024, model('Grande section'));
    const nodes = (await rows('SELECT id FROM classroom_skill WHERE classroom = ?1', [room])).length;

    // Two lists sent one after the other; the power goes as soon as the first is answered,
    // while the second is being written (or before it started).
    const list = (tag: string) => Array.from({ length: 30 }, (_, i) => `${tag} ${i + 1}`);
    const first = db.createStudents(room, list('Matin'));
    const second = db.createStudents(room, list('Soir')).catch(() => undefined);
    await first;
    host.kill();
    await second;
    await stopHost(host);

    host = await freshHost({ root });
    await createAppStore().loadConfig();
    const pupils = await rows<{ name: string; nodes: number }>(
      `SELECT student.name AS name, COUNT(student_skill.id) AS nodes FROM student
       LEFT JOIN student_skill ON student_skill.student = student.id GROUP BY student.id`,
    );
    const evening = pupils.filter((pupil) => pupil.name.startsWith('Soir')).length;
    expect(pupils.length - evening).toBe(30);
    expect([0, 30]).toContain(evening);
    for (const pupil of pupils) expect(pupil).toEqual({ name: pupil.name, nodes });
  });
});
