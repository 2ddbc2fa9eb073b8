// The child's earlier school years, walked back through the links between a pupil's rows.
import { parseJsonObject } from './json-object';
import { buildTree, groupBy, maxSchoolYears, type ClassroomRow, type StudentRow } from './repository-rows';
import { SkillMapper } from './skill-mapper';
import { skillDepth, type StudentSkillRow, type StudentTree } from './skill-model';
import type { SqlStore } from './sql-store';

/** A child's row of an earlier school year, with the classroom it was in. */
export interface EarlierYear {
  student: string;
  name: string;
  classroom: string;
  classroomName: string;
  startYear: number;
}

/** A skill the child acquired in an earlier year: its row, domain title, title, month and comment. */
export interface EarlierAcquired {
  student: string;
  domain: string;
  title: string;
  obtainingMonth: string;
  comment: string;
}

/** One earlier school year of a pupil as it prints: that year's row, classroom and skill tree. */
export interface EarlierNotebook {
  student: StudentRow;
  classroom: Pick<ClassroomRow, 'id' | 'name' | 'startYear'>;
  skills: StudentTree;
}


export const earlierChain = `WITH RECURSIVE chain(id, step) AS (
  SELECT previous, 1 FROM student_history WHERE student = ?1
  UNION ALL
  SELECT student_history.previous, chain.step + 1 FROM student_history JOIN chain ON student_history.student = chain.id
  WHERE chain.step < ?2
)`;
const earlierYearsQuery = `${earlierChain}
SELECT student.id AS student, student.name AS name, classroom.id AS classroom, classroom.name AS classroomName,
  classroom.startYear AS startYear
FROM chain JOIN student ON student.id = chain.id JOIN classroom ON classroom.id = student.classroom
ORDER BY chain.step`;
// The skills valid in the earlier years, with the domain each sits in; the text match only
// narrows the rows, each record is read whole afterwards.
const earlierAcquiredQuery = `${earlierChain}
SELECT chain.id AS student, domain.title AS domain, skill.title AS title, skill.data AS data
FROM chain
JOIN student_skill skill ON skill.student = chain.id AND skill.depth = ${skillDepth}
JOIN student_skill main ON main.student = skill.student AND main.id = skill.parent
JOIN student_skill domain ON domain.student = skill.student AND domain.id = main.parent
WHERE skill.data LIKE '%"valid":true%'
ORDER BY chain.step, skill.position`;

// The earlier rows of several pupils at once, each with the pupil it is an earlier year of
// (`owner`); the pupils are given as a JSON array, so that a whole classroom takes one statement.
const earlierRowsQuery = `WITH RECURSIVE chain(owner, id, step) AS (
  SELECT student, previous, 1 FROM student_history WHERE student IN (SELECT value FROM json_each(?1))
  UNION ALL
  SELECT chain.owner, student_history.previous, chain.step + 1 FROM student_history JOIN chain ON student_history.student = chain.id
  WHERE chain.step < ?2
)
SELECT chain.owner AS owner, student.id AS id, student.classroom AS classroom, student.name AS name,
  student.evaluation AS evaluation, classroom.name AS classroomName, classroom.startYear AS startYear
FROM chain JOIN student ON student.id = chain.id JOIN classroom ON classroom.id = student.classroom
ORDER BY chain.owner, chain.step`;


export class EarlierYears {
  constructor(private readonly db: SqlStore) {}

  /** The child's rows of the earlier years, the year before first. */
  getEarlierYears(studentId: string): Promise<EarlierYear[]> {
    return this.db.select<EarlierYear>(earlierYearsQuery, [studentId, maxSchoolYears]);
  }

  /** The skills valid in the child's earlier years, the year before first. */
  async getEarlierAcquired(studentId: string): Promise<EarlierAcquired[]> {
    const rows = await this.db.select<{ student: string; domain: string; title: string; data: string | null }>(
      earlierAcquiredQuery,
      [studentId, maxSchoolYears],
    );
    return rows.flatMap(({ student, domain, title, data }) => {
      const result = parseJsonObject(data);
      if (result?.valid !== true) return [];
      const month = typeof result.obtainingMonth === 'string' ? result.obtainingMonth : '';
      const comment = typeof result.comment === 'string' ? result.comment : '';
      return [{ student, domain, title, obtainingMonth: month, comment }];
    });
  }

  /**
   * The earlier school years of each of `studentIds`, the earliest first, read in two
   * statements whatever the number of pupils. A pupil met this year has no entry. A damaged
   * file whose links loop gives each year once, and never the pupil's own row.
   */
  async getEarlierNotebooks(studentIds: readonly string[]): Promise<Map<string, EarlierNotebook[]>> {
    const years = new Map<string, EarlierNotebook[]>();
    if (studentIds.length === 0) return years;
    const found = await this.db.select<StudentRow & { owner: string; classroomName: string; startYear: number }>(earlierRowsQuery, [
      JSON.stringify(studentIds),
      maxSchoolYears,
    ]);
    const seen = new Set<string>();
    for (const { owner, id, classroom, name, evaluation, classroomName, startYear } of found) {
      const key = `${owner}\u0000${id}`;
      if (id === owner || seen.has(key)) continue;
      seen.add(key);
      const year: EarlierNotebook = { student: { id, classroom, name, evaluation }, classroom: { id: classroom, name: classroomName, startYear }, skills: [] };
      const list = years.get(owner);
      if (list) list.push(year);
      else years.set(owner, [year]);
    }
    if (years.size === 0) return years;
    const earlierIds = [...new Set([...years.values()].flatMap((list) => list.map((year) => year.student.id)))];
    const rows = await this.db.select<StudentSkillRow>(
      'SELECT * FROM student_skill WHERE student IN (SELECT value FROM json_each(?1)) ORDER BY student, position',
      [JSON.stringify(earlierIds)],
    );
    const trees = new Map<string, StudentTree>();
    for (const [id, list] of groupBy(rows, (row) => row.student)) {
      trees.set(id, buildTree(list, (row) => SkillMapper.studentSkillToObject(row)));
    }
    for (const list of years.values()) {
      for (const year of list) year.skills = trees.get(year.student.id) ?? [];
      // Read the year before first, so that a loop keeps the years as near as they are met.
      list.reverse();
    }
    return years;
  }
}
