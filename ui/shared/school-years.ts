// A new school year: pupils carried into the next classroom, each row linked to the year before.
import { AppError } from './app-error';
import {
  classroomNodes,
  eachRow,
  insertClassroom,
  insertClassroomSkill,
  insertStudent,
  insertStudentHistory,
  insertStudentSkill,
  readClassroom,
  studentCopy,
  type StudentRow,
} from './repository-rows';
import { SkillMapper } from './skill-mapper';
import { newId, type ClassroomSkillRow, type SkillModel } from './skill-model';
import type { BatchItem, SqlStore } from './sql-store';

/** Where the pupils of a new school year go. */
export type NewYearDestination =
  | { kind: 'new'; name: string; startYear: number; model: SkillModel }
  | { kind: 'existing'; classroomId: string };

export interface NewSchoolYear {
  /** The classroom of the year that ends. */
  from: string;
  /** Its pupils who go on, in the order their new rows are made. */
  students: readonly string[];
  destination: NewYearDestination;
  archive: boolean;
}

export class SchoolYears {
  constructor(private readonly db: SqlStore) {}

  /**
   * Carries pupils of a classroom into the next school year, as ONE transaction: the new
   * classroom when one is made, for every pupil a new row in the destination with the
   * destination's tree and the link to the row of the year before, then the archiving of
   * the former classroom. The former rows are never changed. Completes with the
   * destination's identifier.
   */
  async startNewSchoolYear(plan: NewSchoolYear): Promise<string> {
    const from = await readClassroom(this.db, plan.from);
    const chosen = [...new Set(plan.students)];
    const pupils = new Map(
      (await this.db.select<StudentRow>('SELECT * FROM student WHERE classroom = ?1', [from.id])).map((row) => [row.id, row]),
    );
    if (chosen.some((id) => !pupils.has(id))) {
      throw new AppError(`Un des élèves choisis n'est plus dans la classe ${from.name} : rouvrez la fenêtre et choisissez à nouveau.`);
    }
    // A second run would give the same child two rows in the new year.
    const gone = new Set(await this.getCarriedOverStudents(from.id));
    const twice = chosen.filter((id) => gone.has(id)).map((id) => pupils.get(id)!.name);
    if (twice.length > 0) {
      throw new AppError(`Déjà inscrits dans l'année suivante : ${twice.join(', ')}`);
    }

    const items: BatchItem[] = [];
    let destination: string;
    let nodes: ClassroomSkillRow[];
    if (plan.destination.kind === 'new') {
      const { name, startYear, model } = plan.destination;
      destination = newId();
      const rows = SkillMapper.parseSkillsModel(destination, model);
      if (rows.length === 0 && !model?.title) throw new AppError(`Modèle sans compétences ${model?.title ?? ''}`);
      items.push([insertClassroom, [destination, name, startYear]], ...eachRow(insertClassroomSkill, rows));
      nodes = rows.map(([id, classroom, parent, title, depth, options]) => ({ id, classroom, parent, title, depth, options }));
    } else {
      destination = (await readClassroom(this.db, plan.destination.classroomId)).id;
      if (destination === from.id) throw new AppError("Les élèves doivent aller dans une autre classe que celle de l'année qui se termine.");
      nodes = await classroomNodes(this.db, destination);
    }

    for (const previous of chosen) {
      const id = newId();
      items.push(
        [insertStudent, [id, destination, pupils.get(previous)!.name, '']],
        ...eachRow(insertStudentSkill, studentCopy(nodes, id)),
        [insertStudentHistory, [id, previous]],
      );
    }
    if (plan.archive) items.push(['UPDATE classroom SET archived = ?2 WHERE id = ?1', [from.id, true]]);
    await this.db.batch(items);
    return destination;
  }

  /** The pupil's row of the year before, or null for a child met this year. */
  async getPreviousStudent(studentId: string): Promise<string | null> {
    const rows = await this.db.select<{ previous: string }>('SELECT previous FROM student_history WHERE student = ?1', [
      studentId,
    ]);
    return rows[0]?.previous ?? null;
  }

  /** The pupils of a classroom who already have a row in a later school year. */
  async getCarriedOverStudents(classroomId: string): Promise<string[]> {
    const rows = await this.db.select<{ previous: string }>(
      'SELECT previous FROM student_history WHERE previous IN (SELECT id FROM student WHERE classroom = ?1)',
      [classroomId],
    );
    return rows.map((row) => row.previous);
  }
}
