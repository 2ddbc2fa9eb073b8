// The statistics reads against the real host: their rows, and a database that refuses a
// query (a result that is not JSON text) reported with the read's name and SQLite's text.
import { beforeAll, describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { getProgressByDomainByMonth, getStudentSkillsByMonth, getStudentSkillsData } from '../../shared/statistics';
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

  it('report a refused query as "Problème SQL : {read} - {error}"', async () => {
    // A result that is not JSON makes SQLite's JSON functions fail for the whole query.
    await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', ['{pas du JSON', pupil, skill.id]);
    const reads: Array<[string, () => Promise<unknown>]> = [
      ['getProgressByDomainByMonth', () => getProgressByDomainByMonth(room)],
      ['getStudentSkillsData', () => getStudentSkillsData(pupil)],
      ['getStudentSkillsByMonth', () => getStudentSkillsByMonth(pupil)],
    ];
    for (const [name, read] of reads) {
      const failure = await read().then(() => undefined, (error: unknown) => error);
      expect(failure).toBeInstanceOf(AppError);
      expect((failure as AppError).message).toMatch(new RegExp(`^Problème SQL : ${name} - .*malformed JSON`));
    }
  });
});
