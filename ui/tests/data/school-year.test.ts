// A new school year against the real host: pupils carried over into the next classroom with
// the link to their former row, the upgrade of a database made before the link existed, and
// a database from a newer program, which is only read.
import { createHash, randomUUID } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import {
  createClassroomSkillTable,
  createClassroomTable,
  createSettingsTable,
  createStudentSkillTable,
  createStudentTable,
  createImportedClassroomTable,
  createStudentHistoryTable,
  createStudentSynthesisTable,
  insertVersionRow,
  schemaVersion,
} from '../../shared/schema';
import { readOnlyRefusal } from '../../shared/schema-update';
import { SkillModel } from '../../shared/skill-model';
import { SqlStore } from '../../shared/sql-store';
import { createAppStore } from '../../shared/store';
import { freshHost, rows, stopHost, withLoadedRepository } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

const hostTimeout = 60000;
const model = (name: string): SkillModel => builtInModels.get(name)!;

interface TreeNode {
  id: string;
  skills?: TreeNode[];
}
/** The identifiers of a tree, level by level. */
const ids = (tree: readonly TreeNode[]): unknown => tree.map((node) => [node.id, ids(node.skills ?? [])]);

// Every table, to compare before and after.
async function everything(): Promise<unknown[]> {
  return Promise.all(
    ['classroom', 'classroom_skill', 'student', 'student_skill', 'student_history'].map((table) =>
      rows(`SELECT * FROM ${table} ORDER BY rowid`),
    ),
  );
}

describe('a new school year', { timeout: hostTimeout }, () => {
  let db: Database;
  withLoadedRepository((_host, repository) => {
    db = repository;
  });

  // A Petite section of three pupils, each with a result of their own.
  async function endingYear() {
    const room = await db.createClassroom('PS Les Coccinelles', 2024, model('Petite section'));
    const [ada, bruno, chloe] = await db.createStudents(room, ['Ada', 'Bruno', 'Chloé']);
    const skill = (await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom = ?1 AND depth = 2', [room]))[0].id;
    for (const [pupil, month] of [[ada, 'Octobre'], [bruno, 'Mars'], [chloe, 'Juin']]) {
      await db.updateStudentSkillOptions(pupil, skill, { comment: month, obtainingMonth: month, valid: true, picture: '' });
    }
    await db.updateStudentEvaluation(ada, '<p>Belle année</p>');
    return { room, ada, bruno, chloe };
  }

  const classroomOf = (room: string) =>
    Promise.all([
      rows('SELECT * FROM classroom_skill WHERE classroom = ?1 ORDER BY rowid', [room]),
      rows('SELECT * FROM student WHERE classroom = ?1 ORDER BY rowid', [room]),
      rows(
        `SELECT student_skill.* FROM student_skill JOIN student ON student.id = student_skill.student
         WHERE student.classroom = ?1 ORDER BY student_skill.rowid`,
        [room],
      ),
    ]);

  it('carries the ticked pupils into a new classroom with its own tree, linked, and archives the old one only', async () => {
    const { room, ada, chloe } = await endingYear();
    const [oldClassroom] = await rows('SELECT * FROM classroom WHERE id = ?1', [room]);
    const oldContent = await classroomOf(room);

    const next = await db.startNewSchoolYear({
      from: room,
      students: [ada, chloe],
      destination: { kind: 'new', name: 'MS Les Coccinelles', startYear: 2025, model: model('Moyenne section') },
      archive: true,
    });

    expect(await rows('SELECT * FROM classroom WHERE id = ?1', [room])).toEqual([{ ...oldClassroom, archived: 1 }]);
    expect(await classroomOf(room)).toEqual(oldContent);
    expect(await db.getClassroom(next)).toMatchObject({ name: 'MS Les Coccinelles', startYear: 2025, archived: 0 });

    const pupils = await rows<{ id: string; name: string; evaluation: string }>(
      'SELECT id, name, evaluation FROM student WHERE classroom = ?1 ORDER BY name',
      [next],
    );
    expect(pupils.map((p) => [p.name, p.evaluation])).toEqual([['Ada', ''], ['Chloé', '']]);
    const moyenne = await db.getClassroomSkillsTree(next);
    for (const pupil of pupils) {
      // The new year's tree, fresh: no result carried over.
      const tree = await db.getStudentSkillsTree(pupil.id);
      expect(ids(tree)).toEqual(ids(moyenne));
      expect(tree.flatMap((d) => d.skills.flatMap((m) => m.skills)).some((k) => k.valid)).toBe(false);
    }
    expect((await db.getStudents(next)).map((s) => s.valid)).toEqual([0, 0]);

    // Each new row is linked to the same child's row of the year before.
    const byName = new Map(pupils.map((p) => [p.name, p.id]));
    expect(await db.getPreviousStudent(byName.get('Ada')!)).toBe(ada);
    expect(await db.getPreviousStudent(byName.get('Chloé')!)).toBe(chloe);
    expect(await db.getPreviousStudent(ada)).toBeNull();
    expect(await db.getEarlierYears(byName.get('Ada')!)).toEqual([
      { student: ada, name: 'Ada', classroom: room, classroomName: 'PS Les Coccinelles', startYear: 2024 },
    ]);
    expect((await db.getCarriedOverStudents(room)).sort()).toEqual([ada, chloe].sort());

    // A second run would make the same children twice.
    const before = await everything();
    await expect(
      db.startNewSchoolYear({ from: room, students: [chloe], destination: { kind: 'existing', classroomId: next }, archive: false }),
    ).rejects.toThrow('Déjà inscrits dans l\'année suivante : Chloé');
    expect(await everything()).toEqual(before);

    // The chain goes on over a third year, the year before first.
    const grande = await db.startNewSchoolYear({
      from: next,
      students: [byName.get('Ada')!],
      destination: { kind: 'new', name: 'GS', startYear: 2026, model: model('Grande section') },
      archive: false,
    });
    const [adaGs] = await rows<{ id: string }>('SELECT id FROM student WHERE classroom = ?1', [grande]);
    expect((await db.getEarlierYears(adaGs.id)).map((year) => [year.classroomName, year.startYear])).toEqual([
      ['MS Les Coccinelles', 2025],
      ['PS Les Coccinelles', 2024],
    ]);
  });

  it('joins an existing classroom of the next year, whose pupils and tree stay as they were', async () => {
    const { room, bruno } = await endingYear();
    const mixed = await db.createClassroom('MS-GS', 2025, model('Moyenne section'));
    const [already] = await db.createStudents(mixed, ['Zoé']);
    const mixedBefore = await classroomOf(mixed);

    expect(
      await db.startNewSchoolYear({ from: room, students: [bruno], destination: { kind: 'existing', classroomId: mixed }, archive: false }),
    ).toBe(mixed);

    expect((await db.getClassroom(room)).archived).toBe(0);
    const [tree, pupils] = await classroomOf(mixed);
    expect(tree).toEqual(mixedBefore[0]);
    expect((pupils as { name: string }[]).map((p) => p.name)).toEqual(['Zoé', 'Bruno']);
    const newBruno = (pupils as { id: string }[])[1].id;
    expect(await db.getPreviousStudent(newBruno)).toBe(bruno);
    expect((await db.getStudentSkillsTree(newBruno)).map((d) => d.id)).toEqual(
      (await db.getStudentSkillsTree(already)).map((d) => d.id),
    );
  });

  it('refuses a pupil of another classroom and the classroom itself as destination, writing nothing', async () => {
    const { room, ada } = await endingYear();
    const other = await endingYear();
    const before = await everything();
    for (const plan of [
      { students: [other.ada], destination: { kind: 'new', name: 'MS', startYear: 2025, model: model('Moyenne section') } },
      { students: [ada], destination: { kind: 'existing', classroomId: room } },
    ] as const) {
      const failure = await db.startNewSchoolYear({ from: room, archive: true, ...plan }).catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(AppError);
    }
    expect(await everything()).toEqual(before);
  });

  it('is one transaction: a failure of its last statement leaves every table as it was', async () => {
    const { room, ada, bruno } = await endingYear();
    const connector = db.getConnector();
    // Made as a full disk would: only the archiving, the last statement, is rejected.
    await connector.execute(
      "CREATE TEMP TRIGGER reject_archive BEFORE UPDATE ON classroom BEGIN SELECT RAISE(ABORT, 'disque plein'); END",
      [],
    );
    try {
      const before = await everything();
      const failure = await db
        .startNewSchoolYear({
          from: room,
          students: [ada, bruno],
          destination: { kind: 'new', name: 'MS', startYear: 2025, model: model('Moyenne section') },
          archive: true,
        })
        .catch((e: unknown) => e);
      expect(String(failure)).toContain('disque plein');
      expect(await everything()).toEqual(before);
    } finally {
      await connector.execute('DROP TRIGGER reject_archive', []);
    }
  });

  // Deleting one year of a child, the year before or this year, never deletes another year.
  describe('deleting one year of a child', () => {
    const carry = (from: string, students: string[], name: string, startYear: number, section: string) =>
      db.startNewSchoolYear({ from, students, destination: { kind: 'new', name, startYear, model: model(section) }, archive: true });
    const rowIn = async (room: string, name: string) =>
      (await rows<{ id: string }>('SELECT id FROM student WHERE classroom = ?1 AND name = ?2', [room, name]))[0].id;
    const yearsOf = async (student: string) => (await db.getEarlierYears(student)).map((year) => year.classroomName);
    const resultsOf = (student: string) => rows('SELECT * FROM student_skill WHERE student = ?1 ORDER BY rowid', [student]);

    // Ada, Bruno and Chloé from W (Petite section) through X (Moyenne) to Y (Grande).
    async function ownChain() {
      const { room: w, ada, bruno, chloe } = await endingYear();
      const x = await carry(w, [ada, bruno, chloe], 'MS', 2025, 'Moyenne section');
      const y = await carry(x, [await rowIn(x, 'Ada'), await rowIn(x, 'Bruno'), await rowIn(x, 'Chloé')], 'GS', 2026, 'Grande section');
      return { w, x, y, ada, bruno, chloe };
    }

    it.each([
      ['its classroom of the middle year', 'classroom'],
      ['its row of the middle year', 'pupil'],
    ] as const)('W → X → Y: deleting %s links Y to W, and W keeps its results', async (_label, what) => {
      const { w, x, y, ada } = await ownChain();
      const adaX = await rowIn(x, 'Ada');
      const adaY = await rowIn(y, 'Ada');
      const wBefore = await resultsOf(ada);
      if (what === 'classroom') await db.deleteClassroom(x);
      else await db.deleteStudent(adaX);
      expect(await rows('SELECT id FROM student WHERE id = ?1', [adaX])).toEqual([]);
      expect(await db.getPreviousStudent(adaY)).toBe(ada);
      expect(await yearsOf(adaY)).toEqual(['PS Les Coccinelles']);
      expect(await resultsOf(ada)).toEqual(wBefore);
      expect(await rows('SELECT * FROM student_history WHERE student = ?1 OR previous = ?1', [adaX])).toEqual([]);
      // The other children of a deleted classroom keep their chain too; of a deleted row, they never lost it.
      const brunoY = await rowIn(y, 'Bruno');
      expect(await yearsOf(brunoY)).toEqual(what === 'classroom' ? ['PS Les Coccinelles'] : ['MS', 'PS Les Coccinelles']);
      expect((await db.getNotebookYears(adaY)).map((year) => year.classroom.id)).toEqual([w, y]);
    });

    it('deleting the first or the last year removes only that row and its link', async () => {
      const { w, x, y, ada, bruno } = await ownChain();
      const [adaX, adaY, brunoX, brunoY] = [await rowIn(x, 'Ada'), await rowIn(y, 'Ada'), await rowIn(x, 'Bruno'), await rowIn(y, 'Bruno')];
      await db.deleteStudent(ada);
      expect(await db.getPreviousStudent(adaX)).toBeNull();
      expect(await yearsOf(adaY)).toEqual(['MS']);
      await db.deleteStudent(brunoY);
      expect(await db.getCarriedOverStudents(x)).not.toContain(brunoX);
      expect(await yearsOf(brunoX)).toEqual(['PS Les Coccinelles']);
      expect(await rowIn(w, 'Bruno')).toBe(bruno);
    });

    // A child who came from another school with two years (imported into X), then went on to Y.
    async function importedChain() {
      const x = await db.createClassroom('MS Les Lutins', 2025, model('Moyenne section'));
      const [classmate] = await db.createStudents(x, ['Lou']);
      // The file carries the rows of its own classroom: here, as a file this program wrote from
      // X would, with X's skill identifiers.
      const skills = await rows<{ id: string; parent: string | null; title: string; depth: number }>(
        'SELECT id, parent, title, depth FROM student_skill WHERE student = ?1 ORDER BY position',
        [classmate],
      );
      const year = (classroom: string, startYear: number, comment: string) => ({
        classroom,
        startYear,
        pupil: 'Inès',
        evaluation: `<p>${comment}</p>`,
        skills: skills.map((skill) => ({
          ...skill,
          data: skill.depth === 2 ? JSON.stringify({ comment, obtainingMonth: 'Mars', valid: true, picture: '' }) : null,
        })),
        synthesis: startYear === 2024 ? '{"model":"fin-maternelle-2015","levels":{},"texts":{},"date":"2025-06-20"}' : null,
      });
      const notebook = randomUUID();
      const ines = await db.importNotebook(x, {
        id: notebook,
        pupil: 'Inès',
        years: [year('TPS Les Pinsons', 2023, 'Toute petite section'), year('PS Les Pinsons', 2024, 'Petite section')],
      });
      const y = await carry(x, [ines], 'GS Les Lutins', 2026, 'Grande section');
      return { x, y, ines, inesY: await rowIn(y, 'Inès'), skills, notebook };
    }

    it.each([
      ['the classroom X', 'classroom'],
      ['the child\'s row in X', 'pupil'],
    ] as const)('imported years, then X, then Y: deleting %s keeps both imported years with their results for Y', async (_label, what) => {
      const { x, ines, inesY, notebook } = await importedChain();
      const imported = (await db.getEarlierYears(ines)).map((year) => year.student);
      const keptBefore = await Promise.all(imported.map((id) => Promise.all([resultsOf(id), db.getSynthesis(id), db.getStudent(id)])));
      expect(await db.getImportedYearsGoingWithStudent(ines)).toBe(0);
      expect(await db.getImportedYearsGoingWithClassroom(x)).toBe(0);

      if (what === 'classroom') await db.deleteClassroom(x);
      else await db.deleteStudent(ines);

      expect(await yearsOf(inesY)).toEqual(['PS Les Pinsons', 'TPS Les Pinsons']);
      expect(await db.getPreviousStudent(inesY)).toBe(imported[0]);
      expect(await Promise.all(imported.map((id) => Promise.all([resultsOf(id), db.getSynthesis(id), db.getStudent(id)])))).toEqual(keptBefore);
      // Its next hand-over file holds every year.
      expect((await db.getNotebookYears(inesY)).map((year) => year.classroom.name)).toEqual(['TPS Les Pinsons', 'PS Les Pinsons', 'GS Les Lutins']);
      expect((await rows('SELECT * FROM imported_classroom WHERE notebook = ?1', [notebook])).length).toBe(2);

      // The child's last row gone, the years that came with it go too, and nothing else.
      expect(await db.getImportedYearsGoingWithStudent(inesY)).toBe(2);
      await db.deleteStudent(inesY);
      expect(await rows('SELECT * FROM imported_classroom WHERE notebook = ?1', [notebook])).toEqual([]);
      expect(await rows('SELECT id FROM student WHERE id IN (SELECT value FROM json_each(?1))', [JSON.stringify(imported)])).toEqual([]);
      expect(await rows('SELECT * FROM student_synthesis WHERE student IN (SELECT value FROM json_each(?1))', [JSON.stringify(imported)])).toEqual([]);
    });

    it('deleting X takes the imported years of a child who never went on, and keeps those of one who did', async () => {
      const { x, notebook } = await importedChain();
      const noe = await db.importNotebook(x, {
        id: 'notebook-noe',
        pupil: 'Noé',
        years: [{ classroom: 'PS Ailleurs', startYear: 2024, pupil: 'Noé', evaluation: '', skills: [], synthesis: null }],
      });
      expect(await db.getImportedYearsGoingWithClassroom(x)).toBe(1);
      await db.deleteClassroom(x);
      expect(await rows('SELECT * FROM imported_classroom WHERE notebook = ?1', ['notebook-noe'])).toEqual([]);
      expect(await rows('SELECT * FROM student WHERE id = ?1 OR name = ?2', [noe, 'Noé'])).toEqual([]);
      expect((await rows('SELECT * FROM imported_classroom WHERE notebook = ?1', [notebook])).length).toBe(2);
    });

    it('renaming a skill renames it for this classroom\'s pupils only, never in the years of a notebook carrying the same skill', async () => {
      const { x, ines, skills } = await importedChain();
      const skill = skills.find((row) => row.depth === 2)!;
      const imported = (await db.getEarlierYears(ines)).map((year) => year.student);
      await db.updateClassroomAndStudentsSkillTitle(skill.id, 'Compter loin');
      expect((await db.getClassroomSkill(skill.id)).title).toBe('Compter loin');
      const titles = await rows<{ student: string; title: string }>('SELECT student, title FROM student_skill WHERE id = ?1', [skill.id]);
      const pupilsOfX = new Set((await db.getStudents(x)).map((pupil) => pupil.id));
      expect(titles.filter((row) => pupilsOfX.has(row.student)).map((row) => row.title)).toEqual(['Compter loin', 'Compter loin']);
      expect(titles.filter((row) => imported.includes(row.student)).map((row) => row.title)).toEqual([skill.title, skill.title]);
    });
  });

  it('lists the skills acquired in the earlier years with their domain and comment, the year before first, valid ones only', async () => {
    const { room, ada } = await endingYear();
    const [first] = await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom = ?1 AND depth = 2 LIMIT 1', [room]);
    const skills = await rows<{ id: string }>(
      'SELECT id FROM student_skill WHERE student = ?1 AND depth = 2 AND id != ?2 ORDER BY position LIMIT 3',
      [ada, first.id],
    );
    // Not valid although the text says so; damaged; valid without a month.
    await db.updateStudentSkillOptions(ada, skills[0].id, { comment: '"valid":true', obtainingMonth: 'Mai', valid: false, picture: '' });
    await db.getConnector().execute('UPDATE student_skill SET data = ?3 WHERE student = ?1 AND id = ?2', [ada, skills[1].id, '{"valid":true']);
    await db.updateStudentSkillOptions(ada, skills[2].id, { comment: '', obtainingMonth: '', valid: true, picture: '' });
    const ms = await db.startNewSchoolYear({
      from: room,
      students: [ada],
      destination: { kind: 'new', name: 'MS', startYear: 2025, model: model('Moyenne section') },
      archive: true,
    });
    const [adaMs] = await rows<{ id: string }>('SELECT id FROM student WHERE classroom = ?1', [ms]);
    const msSkill = (await rows<{ id: string }>('SELECT id FROM student_skill WHERE student = ?1 AND depth = 2 LIMIT 1', [adaMs.id]))[0];
    await db.updateStudentSkillOptions(adaMs.id, msSkill.id, { comment: '', obtainingMonth: 'Avril', valid: true, picture: '' });
    const gs = await db.startNewSchoolYear({
      from: ms,
      students: [adaMs.id],
      destination: { kind: 'new', name: 'GS', startYear: 2026, model: model('Grande section') },
      archive: true,
    });
    const [adaGs] = await rows<{ id: string }>('SELECT id FROM student WHERE classroom = ?1', [gs]);

    const titleOf = async (student: string, id: string) =>
      (await rows<{ title: string }>('SELECT title FROM student_skill WHERE student = ?1 AND id = ?2', [student, id]))[0].title;
    const domainOf = async (student: string, id: string) =>
      (
        await rows<{ title: string }>(
          `SELECT domain.title FROM student_skill skill JOIN student_skill main ON main.student = skill.student AND main.id = skill.parent
           JOIN student_skill domain ON domain.student = skill.student AND domain.id = main.parent WHERE skill.student = ?1 AND skill.id = ?2`,
          [student, id],
        )
      )[0].title;
    const expected = async (student: string, id: string, obtainingMonth: string, comment: string) => ({
      student,
      domain: await domainOf(student, id),
      title: await titleOf(student, id),
      obtainingMonth,
      comment,
    });
    expect(await db.getEarlierAcquired(adaGs.id)).toEqual([
      await expected(adaMs.id, msSkill.id, 'Avril', ''),
      await expected(ada, first.id, 'Octobre', 'Octobre'),
      await expected(ada, skills[2].id, '', ''),
    ]);
    // A child met this year has no earlier year.
    expect(await db.getEarlierAcquired(ada)).toEqual([]);
  });
});

describe('a database file made before the link existed', { timeout: hostTimeout }, () => {
  let root = '';
  let host: NodeHost | undefined;

  afterEach(async () => {
    await stopHost(host);
    host = undefined;
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // data.sqlite as the program wrote it at schema version `version`: the five tables and a
  // classroom with one pupil and a result. `extra` statements run last.
  async function versionFile(version: number, extra: string[] = []): Promise<{ file: string; classroom: string; pupil: string }> {
    root = mkdtempSync(path.join(tmpdir(), 'pivoine-schema-'));
    host = await freshHost({ root });
    mkdirSync(host.appConfigDir, { recursive: true });
    const file = path.join(host.appConfigDir, 'data.sqlite');
    const store = await SqlStore.open(file, { disable_foreign_keys: true });
    await store.batch([
      [createSettingsTable, []],
      [insertVersionRow, [version]],
      [createClassroomTable, []],
      [createClassroomSkillTable, []],
      [createStudentTable, []],
      [createStudentSkillTable, []],
    ]);
    const older = new Database(store);
    const classroom = await older.createClassroom('PS', 2024, model('Petite section'));
    const pupil = await older.createStudent(classroom, 'Ada');
    const [skill] = await store.select<{ id: string }>('SELECT id FROM classroom_skill WHERE depth = 2 LIMIT 1');
    await older.updateStudentSkillOptions(pupil, skill.id, { comment: '', obtainingMonth: 'Mai', valid: true, picture: '' });
    for (const statement of extra) await store.execute(statement, []);
    await store.close();
    return { file, classroom, pupil };
  }

  const tables = async () =>
    (await rows<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")).map((t) => t.name);

  it('is upgraded to the current version when opened, its data and every statement unchanged', async () => {
    const { classroom, pupil } = await versionFile(1);
    await createAppStore().loadConfig();
    const db = await Database.get();
    expect(await rows("SELECT value FROM settings WHERE id = 'version'")).toEqual([{ value: String(schemaVersion) }]);
    expect(await tables()).toEqual(expect.arrayContaining(['student_history', 'student_synthesis', 'imported_classroom']));
    expect(await db.getStudents(classroom)).toEqual([{ id: pupil, name: 'Ada', valid: 1 }]);
    expect(await db.getPreviousStudent(pupil)).toBeNull();
    const next = await db.startNewSchoolYear({
      from: classroom,
      students: [pupil],
      destination: { kind: 'new', name: 'MS', startYear: 2025, model: model('Moyenne section') },
      archive: true,
    });
    const [moved] = await db.getStudents(next);
    expect(await db.getPreviousStudent(moved.id)).toBe(pupil);
  });

  it('is upgraded in one transaction: a failure of its last step leaves it at version 1, whole', async () => {
    // The version row cannot be changed, as on a full disk: the table made before it must go too.
    const { classroom } = await versionFile(1, [
      "CREATE TRIGGER keep_version BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'disque plein'); END",
    ]);
    await expect(createAppStore().loadConfig()).rejects.toBeInstanceOf(AppError);
    const store = await SqlStore.open(path.join(host!.appConfigDir, 'data.sqlite'), { disable_foreign_keys: true });
    expect(await store.select("SELECT value FROM settings WHERE id = 'version'")).toEqual([{ value: '1' }]);
    expect(await store.select("SELECT name FROM sqlite_master WHERE name = 'student_history'")).toEqual([]);
    expect(await store.select('SELECT id FROM classroom')).toEqual([{ id: classroom }]);
  });

  it('from a newer program is only read, with a French message, and its file stays byte for byte', async () => {
    // A later program's file holds the tables of every version before its own.
    const { file, classroom } = await versionFile(schemaVersion + 1, [createStudentHistoryTable, createStudentSynthesisTable, createImportedClassroomTable]);
    const digest = () => createHash('sha256').update(readFileSync(file)).digest('hex');
    const before = digest();
    const store = createAppStore();
    await store.loadConfig();
    const db = await Database.get();
    expect(db.readOnly).toBe(true);
    expect(store.databaseReadOnly).toBe(true);
    expect((await db.getClassrooms()).map((room) => room.id)).toEqual([classroom]);
    for (const write of [
      () => db.createClassroom('MS', 2025, model('Moyenne section')),
      () => db.renameClassroom(classroom, 'Autre'),
      () => db.getConnector().execute('DELETE FROM classroom', []),
    ]) {
      const failure = await write().catch((e: unknown) => e);
      expect(failure).toBeInstanceOf(AppError);
      expect((failure as AppError).message).toBe(readOnlyRefusal);
    }
    await stopHost(host);
    host = undefined;
    expect(digest()).toBe(before);
  });
});
