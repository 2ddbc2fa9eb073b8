// Deleting pupil rows without cutting the child's history. A row is one school year of a
// child; the teacher who deletes a classroom, or a pupil of one, deletes that year only. The
// child's later row is linked over the gap to the nearest year before, and the years that
// came with the child's notebook stay as long as a later row of the child does: they go with
// the child's last row only.
import { deleteClassroomSkillsItems, maxSchoolYears } from './repository-rows';
import type { BatchItem, SqlStore } from './sql-store';

interface Link {
  student: string;
  previous: string;
}

/** What deleting some pupil rows writes, and how many imported years go with them. */
export interface PupilRemoval {
  items: BatchItem[];
  importedYears: number;
}

const linksAround = `SELECT student, previous FROM student_history
WHERE student IN (SELECT value FROM json_each(?1)) OR previous IN (SELECT value FROM json_each(?1))`;

// The earlier rows of a child as far as they sit in imported classrooms: walking back through
// imported classrooms only, a teacher's own earlier classroom (and the imported years behind
// it, which belong to that year's row) is never reached.
const importedChainQuery = `WITH RECURSIVE chain(id, step) AS (
  SELECT h.previous, 1 FROM student_history h JOIN student s ON s.id = h.previous
  JOIN imported_classroom i ON i.classroom = s.classroom WHERE h.student = ?1
  UNION ALL
  SELECT h.previous, chain.step + 1 FROM student_history h JOIN chain ON h.student = chain.id
  JOIN student s ON s.id = h.previous JOIN imported_classroom i ON i.classroom = s.classroom
  WHERE chain.step < ?2
)
SELECT DISTINCT student.id AS student, student.classroom AS classroom FROM chain JOIN student ON student.id = chain.id`;

/**
 * The deletion of the rows `studentIds` with their results and syntheses, to be written in
 * one batch with the rest of the operation (the reads come first). A later row of the child
 * is linked to the nearest year before that stays, or to none; imported years go only when
 * no later row of the child stays.
 */
export async function pupilRowsRemoval(db: SqlStore, studentIds: readonly string[]): Promise<PupilRemoval> {
  const deleted = new Set(studentIds);
  if (deleted.size === 0) return { items: [], importedYears: 0 };
  const links = await db.select<Link>(linksAround, [JSON.stringify([...deleted])]);
  const previousOf = new Map<string, string>();
  const laterOf = new Map<string, string[]>();
  for (const { student, previous } of links) {
    if (deleted.has(student)) previousOf.set(student, previous);
    const later = laterOf.get(previous);
    if (later) later.push(student);
    else laterOf.set(previous, [student]);
  }

  // The nearest row before `id` that stays; a loop in a damaged file ends the walk.
  const keptBefore = (id: string): string | null => {
    const seen = new Set<string>();
    let at = previousOf.get(id);
    while (at !== undefined && deleted.has(at) && !seen.has(at)) {
      seen.add(at);
      at = previousOf.get(at);
    }
    return at !== undefined && !deleted.has(at) ? at : null;
  };
  // Whether a row that stays comes after `id` among the child's years.
  const keptAfter = (id: string, seen = new Set<string>()): boolean => {
    if (seen.has(id)) return false;
    seen.add(id);
    return (laterOf.get(id) ?? []).some((later) => !deleted.has(later) || keptAfter(later, seen));
  };

  const items: BatchItem[] = [];
  for (const { student, previous } of links) {
    if (deleted.has(student) || !deleted.has(previous)) continue;
    const bridge = keptBefore(previous);
    items.push(
      bridge === null
        ? ['DELETE FROM student_history WHERE student = ?1', [student]]
        : ['UPDATE student_history SET previous = ?2 WHERE student = ?1', [student, bridge]],
    );
  }
  for (const id of deleted) {
    items.push(
      ['DELETE FROM student_history WHERE student = ?1', [id]],
      ['DELETE FROM student_synthesis WHERE student = ?1', [id]],
      ['DELETE FROM student_skill WHERE student = ?1', [id]],
      ['DELETE FROM student WHERE id = ?1', [id]],
    );
  }

  // The imported years behind a row that no later year follows belong to no one any more.
  const importedYears = new Map<string, string>();
  for (const id of deleted) {
    if (keptAfter(id)) continue;
    const years = await db.select<{ student: string; classroom: string }>(importedChainQuery, [id, maxSchoolYears]);
    for (const year of years) importedYears.set(year.student, year.classroom);
  }
  for (const [student, classroom] of importedYears) {
    items.push(
      ['DELETE FROM student_skill WHERE student = ?1', [student]],
      ['DELETE FROM student_synthesis WHERE student = ?1', [student]],
      ['DELETE FROM student_history WHERE student = ?1 OR previous = ?1', [student]],
      ['DELETE FROM student WHERE id = ?1', [student]],
      ...deleteClassroomSkillsItems(classroom),
      ['DELETE FROM classroom WHERE id = ?1', [classroom]],
      ['DELETE FROM imported_classroom WHERE classroom = ?1', [classroom]],
    );
  }
  return { items, importedYears: importedYears.size };
}
