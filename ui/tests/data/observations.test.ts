// The counts of "Observations de la classe" against the real host: results counted in the
// month of their obtainingMonth across the school year's turn, a pupil's own skills counted in
// their domain, results without a month kept out of every period, a damaged record skipped and
// its pupil named, and a refused read told to the teacher.
import { beforeAll, describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { getClassroomObservations } from '../../shared/observations';
import { observationTable, type ObservationPeriod } from '../../shared/observations-table';
import { rows, withLoadedRepository } from '../support/data-layer';

const hostTimeout = 30000;

let db: Database;

withLoadedRepository((_host, repository) => {
  db = repository;
});

interface Skill {
  id: string;
  domain: string;
}

const record = (obtainingMonth: string, extra: Record<string, unknown> = {}) => ({
  comment: '',
  obtainingMonth,
  valid: false,
  picture: '',
  ...extra,
});

describe('classroom observations', { timeout: hostTimeout }, () => {
  let room: string;
  let lea: string;
  let malo: string;
  let nina: string;
  // Two skills of the first domain, one of the second.
  let first: Skill;
  let second: Skill;
  let other: Skill;
  let domains: string[];

  beforeAll(async () => {
    room = await db.createClassroom('Observations', 2025, builtInModels.get('Grande section')!);
    // Created out of order: the table lists them as the side menu does.
    nina = await db.createStudent(room, 'Nina');
    lea = await db.createStudent(room, 'Léa');
    malo = await db.createStudent(room, 'malo');
    const skills = await rows<Skill>(
      `SELECT skill.id AS id, main.parent AS domain FROM classroom_skill AS skill
       JOIN classroom_skill AS main ON main.id = skill.parent WHERE skill.classroom = ?1 AND skill.depth = 2`,
      [room],
    );
    domains = (await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=0', [room])).map((row) => row.id);
    [first, second] = skills.filter((skill) => skill.domain === domains[0]);
    other = skills.find((skill) => skill.domain === domains[1])!;
  }, hostTimeout);

  it('count results by the month of their obtainingMonth across the turn of the year, one query for the whole classroom', async () => {
    // Léa: Septembre and Août (the year's two ends), Décembre and Janvier (the calendar's turn).
    await db.updateStudentSkillOptions(lea, first.id, record('Septembre', { valid: true }));
    await db.updateStudentSkillOptions(lea, second.id, record('Août'));
    await db.updateStudentSkillOptions(lea, other.id, record('Décembre', { comment: 'en cours' }));
    // Malo: one in Janvier, and one in a skill of his own under the first domain.
    await db.updateStudentSkillOptions(malo, first.id, record('Janvier', { valid: true }));
    const [main] = await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE parent = ?1 LIMIT 1', [domains[0]]);
    const own = await db.addSkillToStudent(malo, main.id, 'Rien que pour Malo');
    await db.updateStudentSkillOptions(malo, own, record('Janvier'));

    const data = await getClassroomObservations(room);
    expect(data.pupils.map((pupil) => pupil.name)).toEqual(['Léa', 'malo', 'Nina']);
    expect(data.domains.map((domain) => domain.id)).toEqual(domains);
    expect(data.domains[0]).toMatchObject({ title: 'Mobiliser le langage dans toutes ses dimensions', color: '#C40000' });

    const cases: Array<[ObservationPeriod, number[][]]> = [
      [{ kind: 'year' }, [[2, 1], [2, 0], [0, 0]]],
      [{ kind: 'month', month: 'Août' }, [[1, 0], [0, 0], [0, 0]]],
      [{ kind: 'months', start: 'Décembre', end: 'Janvier' }, [[0, 1], [2, 0], [0, 0]]],
      [{ kind: 'months', start: 'Septembre', end: 'Novembre' }, [[1, 0], [0, 0], [0, 0]]],
    ];
    for (const [period, expected] of cases) {
      const table = observationTable(data, period);
      expect(table.rows.map((row) => row.cells.slice(0, 2)), JSON.stringify(period)).toEqual(expected);
      expect(table.rows.map((row) => row.total)).toEqual(expected.map((cells) => cells[0] + cells[1]));
    }
    // The latest month is the school year's, whatever the period: Août comes after Janvier.
    expect(observationTable(data, { kind: 'month', month: 'Mars' }).rows.map((row) => row.latestMonth)).toEqual(['Août', 'Janvier', null]);
  });

  it('keep results without a month out of every period, and leave untouched records uncounted', async () => {
    // A comment without a month is recorded, but belongs to no month; a month that is no
    // school-year month neither. Nina's other skills keep the default record: nothing recorded.
    await db.updateStudentSkillOptions(nina, first.id, record('', { comment: 'A parlé en regroupement' }));
    await db.updateStudentSkillOptions(nina, second.id, record('Sept', { valid: true }));
    const table = observationTable(await getClassroomObservations(room), { kind: 'year' });
    const ninaRow = table.rows.find((row) => row.pupil.id === nina)!;
    expect(ninaRow.total).toBe(0);
    expect(ninaRow.latestMonth).toBeNull();
    expect(table.undated).toBe(2);
  });

  it('skip a damaged record, count the others, and name its pupil', async () => {
    await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', ['{"valid":tru', lea, second.id]);
    const data = await getClassroomObservations(room);
    expect(data.damaged).toEqual([{ name: 'Léa', count: 1 }]);
    const leaRow = observationTable(data, { kind: 'year' }).rows.find((row) => row.pupil.id === lea)!;
    expect(leaRow.cells.slice(0, 2)).toEqual([1, 1]);
    expect(leaRow.latestMonth).toBe('Décembre');
  });

  it('count an archived classroom of an earlier year as well', async () => {
    const earlier = await db.createClassroom('Archivée', 2019, builtInModels.get('Petite section')!);
    const pupil = await db.createStudent(earlier, 'Ana');
    const [skill] = await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=2 LIMIT 1', [earlier]);
    await db.updateStudentSkillOptions(pupil, skill.id, record('Mai', { valid: true }));
    await db.setClassroomArchiveState(earlier, true);
    const data = await getClassroomObservations(earlier);
    expect(data.classroom).toMatchObject({ startYear: 2019, archived: 1 });
    expect(observationTable(data, { kind: 'year' }).rows.map((row) => row.total)).toEqual([1]);
  });

  it('report a refused read in plain French, the database\'s text left to the log', async () => {
    await db.getConnector().execute('ALTER TABLE student_skill RENAME TO student_skill_aside');
    try {
      const failure = await getClassroomObservations(room).then(() => undefined, (error: unknown) => error);
      expect(failure).toBeInstanceOf(AppError);
      expect((failure as AppError).message).toBe("Les observations de la classe n'ont pas pu être lues. Fermez ce tableau et ouvrez-le à nouveau.");
    } finally {
      await db.getConnector().execute('ALTER TABLE student_skill_aside RENAME TO student_skill');
    }
  });
});
