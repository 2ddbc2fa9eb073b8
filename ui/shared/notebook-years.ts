// A child's years as a notebook file carries them: read for an export, written by an import.
// (They are deleted with the child they came with: see pupil-removal.ts.)
import { EarlierYears } from './earlier-years';
import {
  classroomNodes,
  eachRow,
  insertArchivedClassroom,
  insertImportedClassroom,
  insertStudent,
  insertStudentHistory,
  insertStudentSkill,
  insertSynthesis,
  readClassroom,
  readStudent,
  studentCopy,
  type ClassroomRow,
  type StudentRow,
} from './repository-rows';
import { newId, type StudentSkillRow } from './skill-model';
import type { BatchItem, SqlStore } from './sql-store';

/** One year of a child as a notebook file is made from: the rows, read as stored. */
export interface NotebookYearRows {
  student: StudentRow;
  classroom: ClassroomRow;
  skills: StudentSkillRow[];
  /** The year's end-of-cycle synthesis as stored, or null when none was written. */
  synthesis: string | null;
}

/** A year read from a notebook file, checked, its photos already renamed. */
export interface ImportedYear {
  classroom: string;
  startYear: number;
  pupil: string;
  evaluation: string;
  skills: Array<{ id: string; parent: string | null; title: string; depth: number; data: string | null }>;
  /** The year's end-of-cycle synthesis to store as it came, or null. */
  synthesis: string | null;
}

export interface ImportedNotebook {
  /** The file's identifier. */
  id: string;
  /** The child's name in the new classroom. */
  pupil: string;
  /** Oldest first. */
  years: ImportedYear[];
}

export class NotebookYears {
  constructor(private readonly db: SqlStore) {}

  /** The child's years as a notebook file holds them: the oldest first, this one last. */
  async getNotebookYears(studentId: string): Promise<NotebookYearRows[]> {
    const earlier = await new EarlierYears(this.db).getEarlierYears(studentId);
    const chain = [...earlier.map((year) => year.student).reverse(), studentId];
    const years: NotebookYearRows[] = [];
    for (const id of chain) {
      const student = await readStudent(this.db, id);
      const classroom = await readClassroom(this.db, student.classroom);
      const skills = await this.db.select<StudentSkillRow>(
        'SELECT * FROM student_skill WHERE student = ?1 ORDER BY position',
        [id],
      );
      const [stored] = await this.db.select<{ data: string | null }>('SELECT data FROM student_synthesis WHERE student = ?1', [id]);
      years.push({ student, classroom, skills, synthesis: stored?.data ?? null });
    }
    return years;
  }

  /** True when a notebook file of this identifier was imported before (and not deleted since). */
  async isNotebookImported(notebook: string): Promise<boolean> {
    const rows = await this.db.select('SELECT 1 FROM imported_classroom WHERE notebook = ?1 LIMIT 1', [notebook]);
    return rows.length > 0;
  }

  /**
   * Creates the child of a notebook file in `classroomId`, as ONE transaction: every year of
   * the file (oldest first) as an archived classroom marked imported, with the child's row,
   * results, assessment and synthesis and the link to the year before; then the child's row in this
   * classroom, with the classroom's tree and the link to the newest year of the file.
   * Completes with the new pupil's identifier.
   */
  async importNotebook(classroomId: string, notebook: ImportedNotebook): Promise<string> {
    const classroom = await readClassroom(this.db, classroomId);
    const nodes = await classroomNodes(this.db, classroom.id);
    const importedAt = new Date().toISOString();
    const items: BatchItem[] = [];
    let previous: string | null = null;
    for (const year of notebook.years) {
      const room = newId();
      const student = newId();
      items.push(
        [insertArchivedClassroom, [room, year.classroom, year.startYear]],
        [insertImportedClassroom, [room, notebook.id, importedAt]],
        [insertStudent, [student, room, year.pupil, year.evaluation]],
        ...year.skills.map((skill): BatchItem => [
          insertStudentSkill,
          [skill.id, student, skill.parent, skill.title, skill.depth, skill.data],
        ]),
      );
      if (year.synthesis !== null) items.push([insertSynthesis, [student, year.synthesis]]);
      if (previous) items.push([insertStudentHistory, [student, previous]]);
      previous = student;
    }
    const id = newId();
    items.push([insertStudent, [id, classroom.id, notebook.pupil, '']]);
    items.push(...eachRow(insertStudentSkill, studentCopy(nodes, id)));
    if (previous) items.push([insertStudentHistory, [id, previous]]);
    await this.db.batch(items);
    return id;
  }

  /**
   * The photo names (file names in the pictures folder) among `names` that a result names:
   * what an import cut off must keep. Every result is read, whatever its form.
   */
  async picturesInUse(names: readonly string[]): Promise<Set<string>> {
    if (names.length === 0) return new Set();
    // CASE, not AND: SQLite does not promise to test json_valid before json_extract fails.
    const rows = await this.db.select<{ picture: unknown }>(
      `SELECT DISTINCT CASE WHEN json_valid(data) THEN json_extract(data, '$.picture') END AS picture FROM student_skill`,
    );
    const used = new Set(rows.map(({ picture }) => (typeof picture === 'string' ? (picture.split(/[\\/]/).pop() ?? '') : '')));
    return new Set(names.filter((name) => used.has(name)));
  }
}
