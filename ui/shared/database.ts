// The repository: every SQL statement of the program, and the only reader and writer of
// data.sqlite. Values always travel as bound parameters, never inside the SQL text.
//
// Failures meant for the teacher are raised as AppError (reported the moment they are
// made); failures of the bridge pass through as its message string, unreported.
import { AppError } from './app-error';
import { EarlierYears, type EarlierAcquired, type EarlierNotebook, type EarlierYear } from './earlier-years';
import { join } from './host';
import { NotebookYears, type ImportedNotebook, type NotebookYearRows } from './notebook-years';
import {
  buildTree,
  classroomNodes,
  deleteClassroomSkillsItems,
  eachRow,
  groupBy,
  insertClassroom,
  insertClassroomSkill,
  insertStudent,
  insertStudentSkill,
  readClassroom,
  readStudent,
  studentCopy,
  type ClassroomRow,
  type StudentRow,
} from './repository-rows';
import {
  createClassroomSkillTable,
  createClassroomTable,
  createPositionIndex,
  createSettingsTable,
  createStudentSkillTable,
  createStudentHistoryTable,
  createStudentSynthesisTable,
  createImportedClassroomTable,
  createStudentTable,
  insertVersionRow,
  schemaVersion,
} from './schema';
import { ReadOnlySqlStore, newerDatabaseMessage, readSchemaState, upgradeItems } from './schema-update';
import { inPupilOrder } from './pupil-order';
import { pupilRowsRemoval, type PupilRemoval } from './pupil-removal';
import { SkillMapper } from './skill-mapper';
import { SchoolYears, type NewSchoolYear } from './school-years';
import { Syntheses, type EarlierSynthesis, type SynthesisRow } from './syntheses';
import type { CycleSkill } from './synthesis/suggestion';
import type { SynthesisRecord } from './synthesis/synthesis-record';
import {
  ClassroomSkillNode,
  ClassroomSkillRow,
  ClassroomTree,
  DomainNode,
  MainSkillNode,
  SkillModel,
  StudentSkillNode,
  StudentSkillRow,
  StudentTree,
  newId,
  skillDepth,
} from './skill-model';
import { BatchItem, OpenOptions, SqlStore, SqlValue } from './sql-store';

export {
  progressByDomainByMonthQuery,
  studentSkillsByMonthQuery,
  studentSkillsDataQuery,
} from './statistics-queries';
export type { ClassroomRow, StudentRow } from './repository-rows';
export { insertClassroom, insertClassroomSkill, insertStudent, insertStudentHistory, insertStudentSkill } from './repository-rows';
export type { EarlierAcquired, EarlierNotebook, EarlierYear } from './earlier-years';
export type { NewSchoolYear, NewYearDestination } from './school-years';
export type { ImportedNotebook, ImportedYear, NotebookYearRows } from './notebook-years';
export type { EarlierSynthesis, SynthesisRow } from './syntheses';

export interface StudentSummary {
  id: string;
  name: string;
  valid: number;
}

/** Foreign keys are declared but never enforced: the repository keeps the tables consistent. */
export const repositoryOpenOptions: OpenOptions = { disable_foreign_keys: true };

const studentSummaryQuery = `SELECT student.id AS id, student.name AS name,
  COUNT(CASE WHEN student_skill.data IS NOT NULL AND student_skill.data LIKE '%"valid":true%' THEN 1 END) AS valid
FROM student LEFT JOIN student_skill ON student.id = student_skill.student
WHERE student.classroom = ?1
GROUP BY student.id`;


export class Database {
  static path: string | undefined = undefined;
  static instance: Database | null = null;

  readonly db: SqlStore;
  private readonly schoolYears: SchoolYears;
  private readonly earlierYears: EarlierYears;
  private readonly notebookYears: NotebookYears;
  private readonly syntheses: Syntheses;

  constructor(db: SqlStore) {
    this.db = db;
    this.schoolYears = new SchoolYears(db);
    this.earlierYears = new EarlierYears(db);
    this.notebookYears = new NotebookYears(db);
    this.syntheses = new Syntheses(db);
  }

  // ---- class level ----

  static async initPath(dataPath: string): Promise<string> {
    Database.path = await join(dataPath, 'data.sqlite');
    return Database.path;
  }

  static getDbFilePath(): string | undefined {
    return Database.path;
  }

  static async get(): Promise<Database> {
    if (Database.instance) return Database.instance;
    if (!Database.path) throw new AppError("Le chemin de la base de données n'est pas défini.");
    const connector = await SqlStore.open(Database.path, repositoryOpenOptions);
    let instance = new Database(connector);
    if ((await readSchemaState(connector)).kind === 'newer') {
      // Whatever goes past the repository's connector meets the connection's own refusal.
      await connector.setPragma('query_only', true).catch(() => undefined);
      instance = new Database(new ReadOnlySqlStore(connector.path));
      void new AppError(newerDatabaseMessage);
    }
    Database.instance = instance;
    await Database.updateDb(instance);
    return instance;
  }

  /** True for the database of a newer program, which this one only reads. */
  get readOnly(): boolean {
    return this.db instanceof ReadOnlySqlStore;
  }

  /**
   * The schema-update step: an older database is raised to the current version in one
   * transaction. A database without a version yet is left to createSchema, which makes it
   * at the current version; a newer one is not touched.
   */
  static async updateDb(instance: Database): Promise<void> {
    if (instance.readOnly) return;
    const state = await readSchemaState(instance.db);
    if (state.kind === 'older') await instance.db.batch(upgradeItems(state.version));
    try {
      // Databases made before the position index existed get it here. Before createSchema
      // has run there is no table to index yet, which is fine: createSchema makes it too.
      await instance.db.execute(createPositionIndex, []);
    } catch {
      // only an optimisation: the data stays usable without it
    }
  }

  getConnector(): SqlStore {
    return this.db;
  }

  // Every statement is idempotent, so this runs at every start and completes a schema
  // whose creation was cut off.
  async createSchema(): Promise<void> {
    if (this.readOnly) return;
    await this.db.batch([
      [createSettingsTable, []],
      [insertVersionRow, [schemaVersion]],
      [createClassroomTable, []],
      [createClassroomSkillTable, []],
      [createStudentTable, []],
      [createStudentSkillTable, []],
      [createStudentHistoryTable, []],
      [createStudentSynthesisTable, []],
      [createImportedClassroomTable, []],
      [createPositionIndex, []],
    ]);
  }

  // Each operation that writes sends all its statements in one batch, which the bridge runs
  // as one transaction: a crash or a failure between two statements leaves nothing of the
  // operation behind (a pupil without its tree could never be printed). Reads that decide
  // what to write come first.
  private write(items: BatchItem[]): Promise<boolean> {
    return this.db.batch(items);
  }

  // ---- classrooms ----

  /** The teacher's classrooms; those that came with an imported notebook are not theirs. */
  getClassrooms(archived = false): Promise<ClassroomRow[]> {
    return this.db.select<ClassroomRow>(
      'SELECT * FROM classroom WHERE archived=?1 AND id NOT IN (SELECT classroom FROM imported_classroom)',
      [archived],
    );
  }

  async getDefaultClassroom(): Promise<string> {
    const classrooms = await this.getClassrooms();
    if (classrooms.length === 0) throw new Error('Aucune classe trouvée.');
    return classrooms[0].id;
  }

  getClassroom(id: string): Promise<ClassroomRow> {
    return readClassroom(this.db, id);
  }

  async createClassroom(name: string, startYear: number, model: SkillModel): Promise<string> {
    const id = newId();
    const rows = SkillMapper.parseSkillsModel(id, model);
    await this.write([[insertClassroom, [id, name, startYear]], ...eachRow(insertClassroomSkill, rows)]);
    if (rows.length === 0 && !model?.title) throw new AppError(`Modèle sans compétences ${model?.title ?? ''}`);
    return id;
  }

  setClassroomArchiveState(id: string, archived: boolean): Promise<boolean> {
    return this.db.execute('UPDATE classroom SET archived = ?2 WHERE id = ?1', [id, archived]);
  }

  renameClassroom(id: string, name: string): Promise<boolean> {
    return this.db.execute('UPDATE classroom SET name = ?2 WHERE id = ?1', [id, name]);
  }

  /** Deletes the classroom's year; its pupils' other years stay, linked over the gap. */
  async deleteClassroom(id: string): Promise<boolean> {
    const pupils = await this.pupilsRemovalOf(id);
    return this.write([['DELETE FROM classroom WHERE id = ?1', [id]], ...deleteClassroomSkillsItems(id), ...pupils.items]);
  }

  /** How many years that came with notebook files would go if the classroom were deleted. */
  async getImportedYearsGoingWithClassroom(id: string): Promise<number> {
    return (await this.pupilsRemovalOf(id)).importedYears;
  }

  deleteClassroomSkills(classroomId: string): Promise<boolean> {
    return this.write(deleteClassroomSkillsItems(classroomId));
  }

  // ---- classroom skills ----

  async getClassroomSkill(
    id: string,
  ): Promise<DomainNode<MainSkillNode<ClassroomSkillNode>> | MainSkillNode<ClassroomSkillNode> | ClassroomSkillNode> {
    const rows = await this.db.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE id=?1', [id]);
    if (rows.length === 0) throw new AppError(`Impossibl d'obtenir la compétence ${id}`);
    return SkillMapper.classroomSkillToObject(rows[0]);
  }

  private async classroomSkillRows(classroomId: string): Promise<ClassroomSkillRow[]> {
    const rows = await this.db.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE classroom=?1', [
      classroomId,
    ]);
    if (rows.length === 0) {
      throw new AppError(`Impossible d'obtenir les compétences de la classe ${classroomId}`);
    }
    return rows;
  }

  async getAllClassroomSkills(classroomId: string) {
    const rows = await this.classroomSkillRows(classroomId);
    return rows.map((row) => SkillMapper.classroomSkillToObject(row));
  }

  async getClassroomSkillsTree(classroomId: string): Promise<ClassroomTree> {
    const rows = await this.classroomSkillRows(classroomId);
    return buildTree(rows, (row) => SkillMapper.classroomSkillToObject(row));
  }

  async addSkillToClassroom(parentId: string, title: string): Promise<string> {
    const id = newId();
    const { item } = await this.addSkillToClassroomItem(parentId, title, id);
    await this.writeNewSkill([item]);
    return id;
  }

  // Checks the parent node and gives the insertion, without writing it.
  private async addSkillToClassroomItem(
    parentId: string,
    title: string,
    id: string,
  ): Promise<{ item: BatchItem; classroom: string }> {
    let rows: ClassroomSkillRow[];
    try {
      rows = await this.db.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE id=?1', [parentId]);
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas.`);
    }
    if (rows.length === 0) throw new AppError(`Impossible de trouver la compétence ${parentId}`);
    const parent = rows[0];
    if (parent.depth >= skillDepth) throw new AppError('Impossible de créer des compétences de profondeur 4');
    return {
      item: [insertClassroomSkill, [id, parent.classroom, parent.id, title, parent.depth + 1, null]],
      classroom: parent.classroom,
    };
  }

  async deleteClassroomSkill(id: string): Promise<boolean> {
    try {
      await this.write(await this.deleteClassroomSkillItems(id));
      return true;
    } catch {
      return false;
    }
  }

  // The node itself, then its descendants in the order the cascade has always used.
  private async deleteClassroomSkillItems(id: string): Promise<BatchItem[]> {
    await this.getClassroomSkill(id);
    return [['DELETE FROM classroom_skill WHERE id = ?1', [id]], ...(await this.classroomSubtreeItems(id))];
  }

  private async classroomSubtreeItems(parentId: string): Promise<BatchItem[]> {
    const children = await this.db.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE parent = ?1', [
      parentId,
    ]);
    const items: BatchItem[] = [];
    for (const child of children) {
      items.push(['DELETE FROM classroom_skill WHERE id = ?1', [child.id]]);
      if (child.depth < skillDepth) items.push(...(await this.classroomSubtreeItems(child.id)));
    }
    return items;
  }

  async deleteTreeClassroomSkills(parentId: string): Promise<void> {
    await this.write(await this.classroomSubtreeItems(parentId));
  }

  updateClassroomSkillTitle(id: string, title: string): Promise<boolean> {
    return this.db.execute('UPDATE classroom_skill SET title = ?1 WHERE id = ?2', [title, id]);
  }

  updateClassroomSkillOptions(id: string, options: unknown): Promise<boolean> {
    const text = options === null || options === undefined ? null : JSON.stringify(options);
    return this.db.execute('UPDATE classroom_skill SET options = ?1 WHERE id = ?2', [text, id]);
  }

  // ---- pupils ----

  /** The classroom's pupils in the order they are listed everywhere, with their count of valid skills. */
  async getStudents(classroomId: string): Promise<StudentSummary[]> {
    return inPupilOrder(await this.db.select<StudentSummary>(studentSummaryQuery, [classroomId]));
  }

  getStudent(id: string): Promise<StudentRow> {
    return readStudent(this.db, id);
  }

  async createStudent(classroomId: string, name: string, copySkills = true): Promise<string> {
    const id = newId();
    const tree = copySkills !== false ? await this.studentCopyOfClassroomTree(classroomId, id) : [];
    await this.write([[insertStudent, [id, classroomId, name, '']], ...eachRow(insertStudentSkill, tree)]);
    return id;
  }

  /**
   * Creates several pupils of one classroom, each with its copy of the classroom's tree, in
   * the order of `names`, as ONE transaction: a list is written whole or not at all, and it
   * costs one durable commit instead of one per pupil. Completes with the new ids.
   */
  async createStudents(classroomId: string, names: readonly string[]): Promise<string[]> {
    if (names.length === 0) return [];
    const nodes = await this.classroomNodesToCopy(classroomId);
    const ids = names.map(() => newId());
    const items = ids.flatMap((id, index): BatchItem[] => [
      [insertStudent, [id, classroomId, names[index], '']],
      ...eachRow(insertStudentSkill, studentCopy(nodes, id)),
    ]);
    await this.write(items);
    return ids;
  }

  async copyClassroomSkillToStudent(classroomId: string, studentId: string): Promise<boolean> {
    const rows = await this.studentCopyOfClassroomTree(classroomId, studentId);
    if (rows.length === 0) return true;
    return this.db.execute(insertStudentSkill, rows);
  }

  private async studentCopyOfClassroomTree(classroomId: string, studentId: string): Promise<SqlValue[][]> {
    return studentCopy(await this.classroomNodesToCopy(classroomId), studentId);
  }

  private classroomNodesToCopy(classroomId: string): Promise<ClassroomSkillRow[]> {
    return classroomNodes(this.db, classroomId);
  }

  renameStudent(id: string, name: string): Promise<boolean> {
    return this.db.execute('UPDATE student SET name = ?2 WHERE id = ?1', [id, name]);
  }

  updateStudentEvaluation(studentId: string, evaluation: string): Promise<boolean> {
    return this.db.execute('UPDATE student SET evaluation = ?1 WHERE id = ?2', [evaluation, studentId]);
  }

  /**
   * Deletes this year of the child: its row, results and synthesis. The child's other years
   * stay, the later one linked to the year before; the years that came with the child's
   * notebook go only when no later year of the child is left.
   */
  async deleteStudent(id: string): Promise<boolean> {
    return this.write((await pupilRowsRemoval(this.db, [id])).items);
  }

  /** How many years that came with the child's notebook file would go if the pupil were deleted. */
  async getImportedYearsGoingWithStudent(id: string): Promise<number> {
    return (await pupilRowsRemoval(this.db, [id])).importedYears;
  }

  private async pupilsRemovalOf(classroomId: string): Promise<PupilRemoval> {
    const pupils = await this.db.select<{ id: string }>('SELECT id FROM student WHERE classroom = ?1', [classroomId]);
    return pupilRowsRemoval(
      this.db,
      pupils.map((pupil) => pupil.id),
    );
  }

  // ---- notebook files ----

  getNotebookYears(studentId: string): Promise<NotebookYearRows[]> {
    return this.notebookYears.getNotebookYears(studentId);
  }

  isNotebookImported(notebook: string): Promise<boolean> {
    return this.notebookYears.isNotebookImported(notebook);
  }

  importNotebook(classroomId: string, notebook: ImportedNotebook): Promise<string> {
    return this.notebookYears.importNotebook(classroomId, notebook);
  }

  picturesInUse(names: readonly string[]): Promise<Set<string>> {
    return this.notebookYears.picturesInUse(names);
  }

  deleteStudentSkills(studentId: string): Promise<boolean> {
    return this.db.execute('DELETE FROM student_skill WHERE student = ?1', [studentId]);
  }

  async deleteStudentFromClassroom(classroomId: string): Promise<boolean> {
    return this.write((await this.pupilsRemovalOf(classroomId)).items);
  }

  // ---- school years ----

  startNewSchoolYear(plan: NewSchoolYear): Promise<string> {
    return this.schoolYears.startNewSchoolYear(plan);
  }

  getPreviousStudent(studentId: string): Promise<string | null> {
    return this.schoolYears.getPreviousStudent(studentId);
  }

  getEarlierYears(studentId: string): Promise<EarlierYear[]> {
    return this.earlierYears.getEarlierYears(studentId);
  }

  getEarlierAcquired(studentId: string): Promise<EarlierAcquired[]> {
    return this.earlierYears.getEarlierAcquired(studentId);
  }

  getCarriedOverStudents(classroomId: string): Promise<string[]> {
    return this.schoolYears.getCarriedOverStudents(classroomId);
  }

  // ---- end-of-cycle synthesis ----

  getCycleSkills(studentId: string): Promise<CycleSkill[]> {
    return this.syntheses.getCycleSkills(studentId);
  }

  getSynthesis(studentId: string): Promise<SynthesisRecord> {
    return this.syntheses.getSynthesis(studentId);
  }

  getClassroomSyntheses(classroomId: string): Promise<SynthesisRow[]> {
    return this.syntheses.getClassroomSyntheses(classroomId);
  }

  saveSynthesis(studentId: string, record: SynthesisRecord): Promise<void> {
    return this.syntheses.saveSynthesis(studentId, record);
  }

  getEarlierSyntheses(studentId: string): Promise<EarlierSynthesis[]> {
    return this.syntheses.getEarlierSyntheses(studentId);
  }

  // ---- pupil skills ----

  async getStudentSkill(
    studentId: string,
    skillId: string,
  ): Promise<DomainNode<MainSkillNode<StudentSkillNode>> | MainSkillNode<StudentSkillNode> | StudentSkillNode> {
    const rows = await this.db.select<StudentSkillRow>('SELECT * FROM student_skill WHERE id=?1 AND student=?2', [
      skillId,
      studentId,
    ]);
    if (rows.length === 0) throw new AppError('Not found');
    return SkillMapper.studentSkillToObject(rows[0]);
  }

  private async studentSkillRows(studentId: string): Promise<StudentSkillRow[]> {
    const rows = await this.db.select<StudentSkillRow>(
      'SELECT * FROM student_skill WHERE student=?1 ORDER BY position',
      [studentId],
    );
    if (rows.length === 0) throw new AppError(`Aucune compétence pour l'élève ${studentId}`);
    return rows;
  }

  async getAllStudentSkills(studentId: string) {
    const rows = await this.studentSkillRows(studentId);
    return rows.map((row) => SkillMapper.studentSkillToObject(row));
  }

  async getStudentSkillsTree(studentId: string): Promise<StudentTree> {
    const rows = await this.studentSkillRows(studentId);
    return buildTree(rows, (row) => SkillMapper.studentSkillToObject(row));
  }

  /**
   * Every pupil of a classroom with their skill tree, in the side menu's order, read in two
   * statements. A pupil without any skill comes with an empty tree rather than a failure.
   */
  async getClassroomNotebooks(classroomId: string): Promise<Array<{ student: StudentRow; skills: StudentTree }>> {
    const students = inPupilOrder(await this.db.select<StudentRow>('SELECT * FROM student WHERE classroom=?1', [classroomId]));
    const rows = await this.db.select<StudentSkillRow>(
      `SELECT student_skill.* FROM student_skill JOIN student ON student.id = student_skill.student
       WHERE student.classroom=?1 ORDER BY student_skill.student, student_skill.position`,
      [classroomId],
    );
    const byStudent = groupBy(rows, (row) => row.student);
    return students.map((student) => ({
      student,
      skills: buildTree(byStudent.get(student.id) ?? [], (row) => SkillMapper.studentSkillToObject(row)),
    }));
  }

  getEarlierNotebooks(studentIds: readonly string[]): Promise<Map<string, EarlierNotebook[]>> {
    return this.earlierYears.getEarlierNotebooks(studentIds);
  }

  async addSkillToStudent(
    studentId: string,
    parentId: string,
    title: string,
    id?: string,
    data?: unknown,
  ): Promise<string> {
    const newNodeId = id || newId();
    const item = await this.addSkillToStudentItem(studentId, parentId, title, newNodeId, data);
    await this.writeNewSkill([item]);
    return newNodeId;
  }

  // Checks the pupil's parent node and gives the insertion, without writing it.
  private async addSkillToStudentItem(
    studentId: string,
    parentId: string,
    title: string,
    id: string,
    data?: unknown,
  ): Promise<BatchItem> {
    let parent: { depth: number };
    try {
      parent = await this.getStudentSkill(studentId, parentId);
    } catch {
      throw new AppError(`Le skill parent ${parentId} n'existe pas dans l'élève ${studentId}`);
    }
    if (parent.depth >= skillDepth) throw new AppError('Impossible de créer des compétences de profondeur 4');
    const text = SkillMapper.getStudentSkillDataAtCreate(parent.depth, data);
    return [insertStudentSkill, [id, studentId, parentId, title, parent.depth + 1, text]];
  }

  private async writeNewSkill(items: BatchItem[]): Promise<void> {
    try {
      await this.write(items);
    } catch {
      throw new AppError('Impossible de créer la compétence');
    }
  }

  async deleteSkillFromStudent(studentId: string, skillId: string): Promise<boolean> {
    try {
      await this.write(await this.deleteSkillFromStudentItems(studentId, skillId));
      return true;
    } catch {
      return false;
    }
  }

  private async deleteSkillFromStudentItems(studentId: string, skillId: string): Promise<BatchItem[]> {
    await this.getStudentSkill(studentId, skillId);
    return [
      ['DELETE FROM student_skill WHERE student = ?1 AND id = ?2', [studentId, skillId]],
      ...(await this.studentSubtreeItems(studentId, skillId)),
    ];
  }

  private async studentSubtreeItems(studentId: string, parentId: string): Promise<BatchItem[]> {
    const children = await this.db.select<StudentSkillRow>(
      'SELECT * FROM student_skill WHERE student = ?1 AND parent = ?2',
      [studentId, parentId],
    );
    const items: BatchItem[] = [];
    for (const child of children) {
      items.push(['DELETE FROM student_skill WHERE student = ?1 AND id = ?2', [studentId, child.id]]);
      if (child.depth < skillDepth) items.push(...(await this.studentSubtreeItems(studentId, child.id)));
    }
    return items;
  }

  async deleteStudentSubSkillsTree(studentId: string, parentId: string): Promise<void> {
    await this.write(await this.studentSubtreeItems(studentId, parentId));
  }

  updateStudentSkillTitle(studentId: string, skillId: string, title: string): Promise<boolean> {
    return this.db.execute('UPDATE student_skill SET title = ?1 WHERE student = ?2 AND id = ?3', [
      title,
      studentId,
      skillId,
    ]);
  }

  updateStudentSkillOptions(studentId: string, skillId: string, data: unknown): Promise<boolean> {
    const text = data === null || data === undefined ? null : JSON.stringify(data);
    return this.db.execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', [
      text,
      studentId,
      skillId,
    ]);
  }

  /**
   * Sets the picture of one pupil's result and leaves the rest of the stored record as it is
   * when the statement runs, for a picture whose import completed after the teacher had moved
   * on. A record that is not JSON is left alone and the statement fails.
   */
  setStudentSkillPicture(studentId: string, skillId: string, picture: string): Promise<boolean> {
    return this.db.execute("UPDATE student_skill SET data = json_set(data, '$.picture', ?1) WHERE student = ?2 AND id = ?3", [
      picture,
      studentId,
      skillId,
    ]);
  }

  // ---- classroom and pupils together ----

  async getClassroomIdFromSkillId(skillId: string): Promise<string> {
    const rows = await this.db.select<{ classroom: string }>('SELECT classroom FROM classroom_skill WHERE id = ?1', [
      skillId,
    ]);
    if (rows.length === 0) throw new AppError(`Aucune classe possédant le skill ${skillId} n'a été trouvé.`);
    return rows[0].classroom;
  }

  async addSkillToClassroomAndStudents(parentId: string, title: string, data?: unknown): Promise<string> {
    const id = newId();
    const { item, classroom } = await this.addSkillToClassroomItem(parentId, title, id);
    const students = await this.getStudents(classroom);
    const copies = await Promise.all(
      students.map((student) => this.addSkillToStudentItem(student.id, parentId, title, id, data)),
    );
    await this.writeNewSkill([item, ...copies]);
    return id;
  }

  async deleteSkillToClassroomAndStudents(skillId: string): Promise<string> {
    const rows = await this.db.select<{ classroom: string }>('SELECT classroom FROM classroom_skill WHERE id = ?1', [
      skillId,
    ]);
    if (rows.length === 0) {
      throw new AppError(`La classe appartenant à la compétence ${skillId} n'a pas été trouvée.`);
    }
    let items: BatchItem[];
    try {
      items = await this.deleteClassroomSkillItems(skillId);
    } catch {
      throw new AppError("L'identifiant n'existe pas");
    }
    const students = await this.getStudents(rows[0].classroom);
    for (const student of students) {
      // A pupil without the copy has nothing to delete; the others still lose theirs.
      const copy = await this.deleteSkillFromStudentItems(student.id, skillId).catch(() => []);
      items.push(...copy);
    }
    await this.write(items);
    return skillId;
  }

  // The pupils' copies share the node's identifier with the rows of other years that were
  // copied from it or came with a notebook file: only this classroom's pupils are renamed.
  updateClassroomAndStudentsSkillTitle(skillId: string, title: string): Promise<boolean> {
    return this.write([
      ['UPDATE classroom_skill SET title = ?1 WHERE id = ?2', [title, skillId]],
      [
        `UPDATE student_skill SET title = ?1 WHERE id = ?2
         AND student IN (SELECT id FROM student WHERE classroom = (SELECT classroom FROM classroom_skill WHERE id = ?2))`,
        [title, skillId],
      ],
    ]);
  }

  // ---- models made from classrooms ----

  async getModelFromClassroom(classroomId: string, name: string): Promise<SkillModel> {
    const skills = await this.getClassroomSkillsTree(classroomId);
    return { title: name, skills: skills as unknown as SkillModel['skills'] };
  }

  async getModelsFromDatabase(): Promise<Map<string, SkillModel>> {
    const classrooms = await this.getClassrooms();
    const models = await Promise.all(classrooms.map((room) => this.getModelFromClassroom(room.id, room.name)));
    const map = new Map<string, SkillModel>();
    for (const model of models) map.set(model.title, model);
    return map;
  }

  async clean(): Promise<void> {
    for (const table of ['student_synthesis', 'imported_classroom', 'student_history', 'student_skill', 'student', 'classroom_skill', 'classroom']) {
      try {
        await this.db.execute(`DELETE FROM ${table}`, []);
      } catch (error) {
        console.error(error);
        throw new AppError(`Erreur au nettoyage de ${table}`);
      }
    }
  }
}
