// The rows of the repository's tables as the statements read them, the insertions several
// operations share, and the helpers that turn flat rows into trees.
import { AppError } from './app-error';
import { SkillMapper } from './skill-mapper';
import type { ClassroomSkillRow } from './skill-model';
import type { BatchItem, SqlStore, SqlValue } from './sql-store';

export interface ClassroomRow {
  id: string;
  name: string;
  startYear: number;
  archived: number;
}

export interface StudentRow {
  id: string;
  classroom: string;
  name: string;
  evaluation: string | null;
}


export const insertClassroom = 'INSERT INTO classroom VALUES (?1, ?2, ?3, false)';
export const insertStudent = 'INSERT INTO student VALUES (?1, ?2, ?3, ?4)';
export const insertClassroomSkill = 'INSERT INTO classroom_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6)';
/** Positions are one counter for the whole table, so they grow in insertion order. */
export const insertStudentSkill =
  'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))';

export const insertStudentHistory = 'INSERT INTO student_history VALUES (?1, ?2)';
export const insertArchivedClassroom = 'INSERT INTO classroom VALUES (?1, ?2, ?3, true)';
export const insertImportedClassroom = 'INSERT INTO imported_classroom VALUES (?1, ?2, ?3)';
export const insertSynthesis = 'INSERT INTO student_synthesis (student, data) VALUES (?1, ?2)';

// A child's chain of years is short; the bound only keeps a damaged file whose links loop
// from keeping the query running.
export const maxSchoolYears = 50;

/** A pupil's rows copied from the classroom's nodes, in the nodes' order. */
export function studentCopy(nodes: ClassroomSkillRow[], studentId: string): SqlValue[][] {
  return nodes.map((row) => SkillMapper.createStudentSkillDb(row, studentId));
}

/** The same statement once per row, as batch items. */
export function eachRow(query: string, rows: SqlValue[][]): BatchItem[] {
  return rows.map((row): BatchItem => [query, row]);
}

interface TreeRow {
  id: string;
  parent: string | null;
  depth: number;
}

// Rebuilds the three levels from flat rows: each domain, the rows under it, the rows under
// those; anything not reachable from a domain in two steps is left out.
export function buildTree<R extends TreeRow, D extends { skills: M[] }, M extends { skills: unknown[] }>(
  rows: R[],
  toObject: (row: R) => unknown,
): D[] {
  const children = new Map<string, R[]>();
  for (const row of rows) {
    if (row.parent === null || row.parent === undefined) continue;
    const list = children.get(row.parent);
    if (list) list.push(row);
    else children.set(row.parent, [row]);
  }
  const domains: D[] = [];
  for (const row of rows) {
    if (row.depth !== 0) continue;
    const domain = toObject(row) as D;
    for (const middleRow of children.get(row.id) ?? []) {
      const middle = toObject(middleRow) as M;
      for (const leafRow of children.get(middleRow.id) ?? []) {
        middle.skills.push(toObject(leafRow));
      }
      domain.skills.push(middle);
    }
    domains.push(domain);
  }
  return domains;
}

/** The rows by `key`, each list in the rows' order. */
export function groupBy<R>(rows: readonly R[], key: (row: R) => string): Map<string, R[]> {
  const groups = new Map<string, R[]>();
  for (const row of rows) {
    const list = groups.get(key(row));
    if (list) list.push(row);
    else groups.set(key(row), [row]);
  }
  return groups;
}

export function deleteClassroomSkillsItems(classroomId: string): BatchItem[] {
  return [['DELETE FROM classroom_skill WHERE classroom = ?1', [classroomId]]];
}

export async function readStudent(db: SqlStore, id: string): Promise<StudentRow> {
  try {
    return await db.selectFirst<StudentRow>('SELECT * FROM student WHERE id=?1', [id]);
  } catch {
    throw new AppError(`L'élève avec l'identifiant ${id} n'existe pas.`);
  }
}

export async function readClassroom(db: SqlStore, id: string): Promise<ClassroomRow> {
  try {
    return await db.selectFirst<ClassroomRow>('SELECT * FROM classroom WHERE id=?1', [id]);
  } catch {
    throw new AppError(`La classe avec l'identifiant ${id} n'existe pas.`);
  }
}

/** The classroom's nodes in storage order; none for a classroom without a tree. */
export function classroomNodes(db: SqlStore, classroomId: string): Promise<ClassroomSkillRow[]> {
  return db.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE classroom=?1', [classroomId]);
}
