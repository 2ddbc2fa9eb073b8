// The earlier school years as the print window receives them, against the real host: for
// several pupils at once, each child's years the earliest first with that year's classroom,
// assessment and results, nothing for a child met this year, and each year once even when a
// damaged file links the years in a loop.
import { describe, expect, it } from 'vitest';
import { Database, insertStudentHistory } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import type { StudentTree } from '../../shared/skill-model';
import { rows, withLoadedRepository } from '../support/data-layer';

const model = (name: string) => builtInModels.get(name)!;

/** The valid skills of a tree, as "title: month". */
const validIn = (tree: StudentTree): string[] =>
  tree.flatMap((domain) => domain.skills.flatMap((main) => main.skills.filter((s) => s.valid).map((s) => `${s.title}: ${s.obtainingMonth}`)));

describe('the earlier notebooks of pupils', { timeout: 60000 }, () => {
  let db: Database;
  withLoadedRepository((_host, repository) => {
    db = repository;
  });

  async function firstSkill(student: string): Promise<{ id: string; title: string }> {
    const [skill] = await rows<{ id: string; title: string }>(
      'SELECT id, title FROM student_skill WHERE student = ?1 AND depth = 2 ORDER BY position LIMIT 1',
      [student],
    );
    return skill;
  }

  // Ada: Petite, Moyenne then Grande section; Bruno: Petite then Moyenne; Zoé arrives in Grande.
  async function threeYears() {
    const petite = await db.createClassroom('PS Les Coccinelles', 2024, model('Petite section'));
    const [adaPs, brunoPs] = await db.createStudents(petite, ['Ada', 'Bruno']);
    const psSkill = await firstSkill(adaPs);
    await db.updateStudentSkillOptions(adaPs, psSkill.id, { comment: 'Bravo', obtainingMonth: 'Mars', valid: true, picture: 'pictures/a.jpg' });
    await db.updateStudentEvaluation(adaPs, '<p>Une belle année.</p>');
    const moyenne = await db.startNewSchoolYear({
      from: petite,
      students: [adaPs, brunoPs],
      destination: { kind: 'new', name: 'MS Les Coccinelles', startYear: 2025, model: model('Moyenne section') },
      archive: true,
    });
    const byName = new Map((await db.getStudents(moyenne)).map((pupil) => [pupil.name, pupil.id]));
    const adaMs = byName.get('Ada')!;
    const msSkill = await firstSkill(adaMs);
    await db.updateStudentSkillOptions(adaMs, msSkill.id, { comment: '', obtainingMonth: 'Juillet', valid: true, picture: '' });
    const grande = await db.startNewSchoolYear({
      from: moyenne,
      students: [adaMs],
      destination: { kind: 'new', name: 'GS Les Coccinelles', startYear: 2026, model: model('Grande section') },
      archive: false,
    });
    const [adaGs] = (await db.getStudents(grande)).map((pupil) => pupil.id);
    const zoe = await db.createStudent(grande, 'Zoé');
    return { adaPs, adaMs, adaGs, brunoPs, brunoMs: byName.get('Bruno')!, zoe, psSkill, msSkill };
  }

  it("gives each pupil's earlier years the earliest first, with classroom, assessment and results, and nothing for a child met this year", async () => {
    const { adaPs, adaMs, adaGs, brunoPs, brunoMs, zoe, psSkill, msSkill } = await threeYears();

    const years = await db.getEarlierNotebooks([adaGs, brunoMs, zoe]);

    expect([...years.keys()].sort()).toEqual([adaGs, brunoMs].sort());
    const ada = years.get(adaGs)!;
    expect(ada.map((year) => [year.student.id, year.classroom.name, year.classroom.startYear])).toEqual([
      [adaPs, 'PS Les Coccinelles', 2024],
      [adaMs, 'MS Les Coccinelles', 2025],
    ]);
    expect(ada[0].student).toMatchObject({ name: 'Ada', evaluation: '<p>Une belle année.</p>' });
    // Each year with its own tree and its own results, whatever the month.
    expect(validIn(ada[0].skills)).toEqual([`${psSkill.title}: Mars`]);
    expect(validIn(ada[1].skills)).toEqual([`${msSkill.title}: Juillet`]);
    expect(ada[0].skills).toEqual(await db.getStudentSkillsTree(adaPs));
    expect(years.get(brunoMs)!.map((year) => year.student.id)).toEqual([brunoPs]);

    expect((await db.getEarlierNotebooks([zoe])).size).toBe(0);
    expect((await db.getEarlierNotebooks([])).size).toBe(0);
  });

  it('gives each year once, and never the pupil itself, when the links loop', async () => {
    const { adaPs, adaMs, adaGs } = await threeYears();
    // A damaged file: the earliest year claims the latest as its own year before.
    await db.db.execute(insertStudentHistory, [adaPs, adaGs]);

    const years = await db.getEarlierNotebooks([adaGs]);

    expect(years.get(adaGs)!.map((year) => year.student.id)).toEqual([adaPs, adaMs]);
  });
});
