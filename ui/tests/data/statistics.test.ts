// The statistics reads against the real host: their rows, results that are not JSON text
// left out and their pupils named, and a query the database refuses reported with the
// read's name and SQLite's text.
import { beforeAll, describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import {
  getDamagedResultsOfClassroom,
  getDamagedResultsOfStudent,
  getProgressByDomainByMonth,
  getStudentSkillsByMonth,
  getStudentSkillsData,
} from '../../shared/statistics';
import { rows, withLoadedRepository } from '../support/data-layer';

const hostTimeout = 30000;

let db: Database;

withLoadedRepository((_host, repository) => {
  db = repository;
});

describe('statistics reads', { timeout: hostTimeout }, () => {
  let room: string;
  let pupil: string;
  let skill: { id: string; title: string };

  beforeAll(async () => {
    room = await db.createClassroom('Statistiques', 2024, builtInModels.get('Grande section')!);
    pupil = await db.createStudent(room, 'Léa');
    [skill] = await rows<{ id: string; title: string }>('SELECT id, title FROM classroom_skill WHERE classroom=?1 AND depth=2 LIMIT 1', [room]);
    await db.updateStudentSkillOptions(pupil, skill.id, { comment: '', obtainingMonth: 'Juillet', valid: true, picture: '' });
  }, hostTimeout);

  it('answer the rows of the three queries', async () => {
    expect(await getProgressByDomainByMonth(room)).toEqual([
      { title: 'Mobiliser le langage dans toutes ses dimensions', color: '#C40000', month: 'Juillet', count: 1 },
    ]);
    const shares = await getStudentSkillsData(pupil);
    expect(shares).toHaveLength(6);
    expect(shares.filter((row) => row.percentage !== null)).toEqual([
      { title: 'Mobiliser le langage dans toutes ses dimensions', percentage: expect.any(Number) },
    ]);
    expect(await getStudentSkillsByMonth(pupil)).toEqual([{ title: skill.title, month: 'Juillet' }]);
  });

  it('skip a result that is not JSON, count the others, and name the pupil it belongs to', async () => {
    const other = await db.createStudent(room, 'Malo');
    await db.updateStudentSkillOptions(other, skill.id, { comment: '', obtainingMonth: 'Juillet', valid: true, picture: '' });
    const [second] = await rows<{ id: string }>('SELECT id FROM classroom_skill WHERE classroom=?1 AND depth=2 AND id<>?2 LIMIT 1', [room, skill.id]);
    // Léa: one valid result and two damaged ones (one of them on her domain's own row).
    const [domain] = await rows<{ id: string }>('SELECT id FROM student_skill WHERE student=?1 AND parent IS NULL LIMIT 1', [pupil]);
    for (const id of [second.id, domain.id]) {
      await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', ['{pas du JSON', pupil, id]);
    }
    expect(await getProgressByDomainByMonth(room)).toEqual([
      { title: 'Mobiliser le langage dans toutes ses dimensions', color: '#C40000', month: 'Juillet', count: 2 },
    ]);
    expect((await getStudentSkillsData(pupil)).filter((row) => row.percentage !== null)).toHaveLength(1);
    expect(await getStudentSkillsByMonth(pupil)).toEqual([{ title: skill.title, month: 'Juillet' }]);
    expect(await getDamagedResultsOfClassroom(room)).toEqual([{ name: 'Léa', count: 2 }]);
    expect(await getDamagedResultsOfStudent(pupil)).toEqual([{ name: 'Léa', count: 2 }]);
    expect(await getDamagedResultsOfStudent(other)).toEqual([]);
  });

  it('report a refused query as "Problème SQL : {read} - {error}"', async () => {
    await db.getConnector().execute('ALTER TABLE student_skill RENAME TO student_skill_aside');
    try {
      const reads: Array<[string, () => Promise<unknown>]> = [
        ['getProgressByDomainByMonth', () => getProgressByDomainByMonth(room)],
        ['getStudentSkillsData', () => getStudentSkillsData(pupil)],
        ['getStudentSkillsByMonth', () => getStudentSkillsByMonth(pupil)],
        ['getDamagedResultsOfClassroom', () => getDamagedResultsOfClassroom(room)],
      ];
      for (const [name, read] of reads) {
        const failure = await read().then(() => undefined, (error: unknown) => error);
        expect(failure).toBeInstanceOf(AppError);
        expect((failure as AppError).message).toMatch(new RegExp(`^Problème SQL : ${name} - .*no such table: student_skill`));
      }
    } finally {
      await db.getConnector().execute('ALTER TABLE student_skill_aside RENAME TO student_skill');
    }
  });
});
