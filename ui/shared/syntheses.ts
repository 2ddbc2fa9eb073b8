// The end-of-cycle syntheses: each pupil row's record, and the skills of the child's cycle
// its suggestions are made from.
import { AppError } from './app-error';
import { earlierChain } from './earlier-years';
import { parseJsonObject } from './json-object';
import { inPupilOrder } from './pupil-order';
import { maxSchoolYears } from './repository-rows';
import { skillDepth } from './skill-model';
import type { SqlStore } from './sql-store';
import type { CycleSkill } from './synthesis/suggestion';
import { synthesisModels } from './synthesis/synthesis-model';
import { isWritten, parseSynthesis, type SynthesisRecord } from './synthesis/synthesis-record';

// Every skill of the child's cycle: the pupil row itself and its earlier years.
const cycleSkillsQuery = `WITH RECURSIVE chain(id, step) AS (
  SELECT ?1, 0
  UNION ALL
  SELECT student_history.previous, chain.step + 1 FROM student_history JOIN chain ON student_history.student = chain.id
  WHERE chain.step < ?2
)
SELECT chain.id AS student, domain.title AS domain, main.title AS main, skill.title AS title, skill.data AS data
FROM chain
JOIN student_skill skill ON skill.student = chain.id AND skill.depth = ${skillDepth}
JOIN student_skill main ON main.student = skill.student AND main.id = skill.parent
JOIN student_skill domain ON domain.student = skill.student AND domain.id = main.parent
ORDER BY chain.step, skill.position`;

// Written only while the pupil row exists, so a save that completes after the pupil was
// deleted leaves no synthesis without its pupil. A stored synthesis of a form this program
// does not know (written by a later version) is never replaced: ?3 lists the known forms.
const upsertSynthesis = `INSERT INTO student_synthesis (student, data) SELECT id, ?2 FROM student WHERE id = ?1
ON CONFLICT(student) DO UPDATE SET data = excluded.data
WHERE json_valid(student_synthesis.data) = 0
  OR json_extract(student_synthesis.data, '$.model') IS NULL
  OR json_extract(student_synthesis.data, '$.model') IN (SELECT value FROM json_each(?3))`;

// The syntheses stored with the child's earlier rows, its own and those a notebook file brought.
const earlierSynthesesQuery = `${earlierChain}
SELECT student.id AS student, classroom.name AS classroomName, classroom.startYear AS startYear, student_synthesis.data AS data
FROM chain JOIN student ON student.id = chain.id JOIN classroom ON classroom.id = student.classroom
JOIN student_synthesis ON student_synthesis.student = chain.id
ORDER BY chain.step`;

/** A synthesis written in one of the child's earlier years. */
export interface EarlierSynthesis {
  /** The pupil row of that year. */
  student: string;
  classroomName: string;
  startYear: number;
  record: SynthesisRecord;
}

/** A pupil of a classroom with the stored text of its synthesis, if any. */
export interface SynthesisRow {
  id: string;
  name: string;
  data: string | null;
}


export class Syntheses {
  constructor(private readonly db: SqlStore) {}

  /** Every skill of the pupil's cycle (this year's row first, then the earlier years). */
  async getCycleSkills(studentId: string): Promise<CycleSkill[]> {
    const rows = await this.db.select<{ student: string; domain: string; main: string; title: string; data: string | null }>(
      cycleSkillsQuery,
      [studentId, maxSchoolYears],
    );
    return rows.map(({ student, domain, main, title, data }) => ({
      student,
      domain,
      main,
      title,
      valid: parseJsonObject(data)?.valid === true,
    }));
  }

  /** The pupil's synthesis; an empty one when none was written. */
  async getSynthesis(studentId: string): Promise<SynthesisRecord> {
    const rows = await this.db.select<{ data: string | null }>('SELECT data FROM student_synthesis WHERE student = ?1', [studentId]);
    return parseSynthesis(rows[0]?.data);
  }

  /**
   * The syntheses of the child's earlier years that hold something (a level, a text, or a form
   * only a later version knows), the year before first.
   */
  async getEarlierSyntheses(studentId: string): Promise<EarlierSynthesis[]> {
    const rows = await this.db.select<{ student: string; classroomName: string; startYear: number; data: string | null }>(
      earlierSynthesesQuery,
      [studentId, maxSchoolYears],
    );
    return rows
      .map(({ student, classroomName, startYear, data }) => ({ student, classroomName, startYear, record: parseSynthesis(data) }))
      .filter(({ record }) => record.laterForm !== undefined || isWritten(record));
  }

  /** Every pupil of the classroom in the side menu's order, with its stored synthesis. */
  async getClassroomSyntheses(classroomId: string): Promise<SynthesisRow[]> {
    const rows = await this.db.select<SynthesisRow>(
      `SELECT student.id AS id, student.name AS name, student_synthesis.data AS data
       FROM student LEFT JOIN student_synthesis ON student_synthesis.student = student.id
       WHERE student.classroom = ?1`,
      [classroomId],
    );
    return inPupilOrder(rows);
  }

  /**
   * Writes the whole synthesis of a pupil row; fails when that row is gone, or when its stored
   * synthesis is of a form only a later version of Pivoine knows.
   */
  async saveSynthesis(studentId: string, record: SynthesisRecord): Promise<void> {
    const text = JSON.stringify(record);
    await this.db.batch([[upsertSynthesis, [studentId, text, JSON.stringify([...synthesisModels.keys()])]]]);
    const rows = await this.db.select<{ data: string }>('SELECT data FROM student_synthesis WHERE student = ?1', [studentId]);
    if (rows.length === 0) throw new AppError("La synthèse n'a pas été enregistrée : l'élève n'existe plus.");
    if (rows[0].data !== text) {
      throw new AppError(
        "La synthèse n'a pas été enregistrée : celle de cet élève a été écrite par une version plus récente de Pivoine, qui seule peut la modifier.",
      );
    }
  }
}
