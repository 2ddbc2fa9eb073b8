// The repository: every SQL statement of the program, and the only reader and writer of
// data.sqlite. Values always travel as bound parameters, never inside the SQL text.
//
// Failures meant for the teacher are raised as AppError (reported the moment they are
// made); failures of the bridge pass through as its message string, unreported.
import { AppError } from './app-error';
import { join } from './host';
import { parseJsonObject } from './json-object';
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
import { SkillMapper } from './skill-mapper';
import type { CycleSkill } from './synthesis/suggestion';
import { synthesisModels } from './synthesis/synthesis-model';
import { parseSynthesis, type SynthesisRecord } from './synthesis/synthesis-record';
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

/** A child's row of an earlier school year, with the classroom it was in. */
export interface EarlierYear {
  student: string;
  name: string;
  classroom: string;
  classroomName: string;
  startYear: number;
}

/** A skill the child acquired in an earlier year: its row, domain title, title and month. */
export interface EarlierAcquired {
  student: string;
  domain: string;
  title: string;
  obtainingMonth: string;
}

/** One earlier school year of a pupil as it prints: that year's row, classroom and skill tree. */
export interface EarlierNotebook {
  student: StudentRow;
  classroom: Pick<ClassroomRow, 'id' | 'name' | 'startYear'>;
  skills: StudentTree;
}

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

export interface StudentSummary {
  id: string;
  name: string;
  valid: number;
}

/** Foreign keys are declared but never enforced: the repository keeps the tables consistent. */
export const repositoryOpenOptions: OpenOptions = { disable_foreign_keys: true };

export const insertClassroom = 'INSERT INTO classroom VALUES (?1, ?2, ?3, false)';
export const insertStudent = 'INSERT INTO student VALUES (?1, ?2, ?3, ?4)';
export const insertClassroomSkill = 'INSERT INTO classroom_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6)';
/** Positions are one counter for the whole table, so they grow in insertion order. */
export const insertStudentSkill =
  'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))';

export const insertStudentHistory = 'INSERT INTO student_history VALUES (?1, ?2)';
const insertArchivedClassroom = 'INSERT INTO classroom VALUES (?1, ?2, ?3, true)';
const insertImportedClassroom = 'INSERT INTO imported_classroom VALUES (?1, ?2, ?3)';
const insertSynthesis = 'INSERT INTO student_synthesis (student, data) VALUES (?1, ?2)';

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

// A child's chain of years is short; the bound only keeps a damaged file whose links loop
// from keeping the query running.
const maxSchoolYears = 50;
const earlierChain = `WITH RECURSIVE chain(id, step) AS (
  SELECT previous, 1 FROM student_history WHERE student = ?1
  UNION ALL
  SELECT student_history.previous, chain.step + 1 FROM student_history JOIN chain ON student_history.student = chain.id
  WHERE chain.step < ?2
)`;
// The earlier rows of a child as far as they sit in imported classrooms.
const importedChainQuery = `WITH RECURSIVE chain(id, step) AS (
  SELECT h.previous, 1 FROM student_history h JOIN student s ON s.id = h.previous
  JOIN imported_classroom i ON i.classroom = s.classroom WHERE h.student = ?1
  UNION ALL
  SELECT h.previous, chain.step + 1 FROM student_history h JOIN chain ON h.student = chain.id
  JOIN student s ON s.id = h.previous JOIN imported_classroom i ON i.classroom = s.classroom
  WHERE chain.step < ?2
)
SELECT DISTINCT student.id AS student, student.classroom AS classroom FROM chain JOIN student ON student.id = chain.id`;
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

/** A pupil of a classroom with the stored text of its synthesis, if any. */
export interface SynthesisRow {
  id: string;
  name: string;
  data: string | null;
}

const studentSummaryQuery = `SELECT student.id AS id, student.name AS name,
  COUNT(CASE WHEN student_skill.data IS NOT NULL AND student_skill.data LIKE '%"valid":true%' THEN 1 END) AS valid
FROM student LEFT JOIN student_skill ON student.id = student_skill.student
WHERE student.classroom = ?1
GROUP BY student.id
ORDER BY student.name`;

/** A pupil's rows copied from the classroom's nodes, in the nodes' order. */
function studentCopy(nodes: ClassroomSkillRow[], studentId: string): SqlValue[][] {
  return nodes.map((row) => SkillMapper.createStudentSkillDb(row, studentId));
}

/** The same statement once per row, as batch items. */
function eachRow(query: string, rows: SqlValue[][]): BatchItem[] {
  return rows.map((row): BatchItem => [query, row]);
}

interface TreeRow {
  id: string;
  parent: string | null;
  depth: number;
}

// Rebuilds the three levels from flat rows: each domain, the rows under it, the rows under
// those; anything not reachable from a domain in two steps is left out.
function buildTree<R extends TreeRow, D extends { skills: M[] }, M extends { skills: unknown[] }>(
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
function groupBy<R>(rows: readonly R[], key: (row: R) => string): Map<string, R[]> {
  const groups = new Map<string, R[]>();
  for (const row of rows) {
    const list = groups.get(key(row));
    if (list) list.push(row);
    else groups.set(key(row), [row]);
  }
  return groups;
}

function deleteClassroomSkillsItems(classroomId: string): BatchItem[] {
  return [['DELETE FROM classroom_skill WHERE classroom = ?1', [classroomId]]];
}

function deleteStudentsOfClassroomItems(classroomId: string): BatchItem[] {
  return [
    ['DELETE FROM student_synthesis WHERE student IN (SELECT id FROM student WHERE classroom = ?1)', [classroomId]],
    // The links go with the rows they join; the other year's rows stay.
    [
      `DELETE FROM student_history WHERE student IN (SELECT id FROM student WHERE classroom = ?1)
       OR previous IN (SELECT id FROM student WHERE classroom = ?1)`,
      [classroomId],
    ],
    ['DELETE FROM student_skill WHERE student IN (SELECT id FROM student WHERE classroom = ?1)', [classroomId]],
    ['DELETE FROM student WHERE classroom = ?1', [classroomId]],
  ];
}

export class Database {
  static path: string | undefined = undefined;
  static instance: Database | null = null;

  readonly db: SqlStore;

  constructor(db: SqlStore) {
    this.db = db;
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

  async getClassroom(id: string): Promise<ClassroomRow> {
    try {
      return await this.db.selectFirst<ClassroomRow>('SELECT * FROM classroom WHERE id=?1', [id]);
    } catch {
      throw new AppError(`La classe avec l'identifiant ${id} n'existe pas.`);
    }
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

  async deleteClassroom(id: string): Promise<boolean> {
    const pupils = await this.db.select<{ id: string }>('SELECT id FROM student WHERE classroom = ?1', [id]);
    const imported = await this.importedYearsOnlyOf(pupils.map((pupil) => pupil.id));
    return this.write([
      ['DELETE FROM classroom WHERE id = ?1', [id]],
      ...deleteClassroomSkillsItems(id),
      ...deleteStudentsOfClassroomItems(id),
      ...imported,
    ]);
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

  getStudents(classroomId: string): Promise<StudentSummary[]> {
    return this.db.select<StudentSummary>(studentSummaryQuery, [classroomId]);
  }

  async getStudent(id: string): Promise<StudentRow> {
    try {
      return await this.db.selectFirst<StudentRow>('SELECT * FROM student WHERE id=?1', [id]);
    } catch {
      throw new AppError(`L'élève avec l'identifiant ${id} n'existe pas.`);
    }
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

  /** The classroom's nodes in storage order; none for a classroom without a tree. */
  private classroomNodesToCopy(classroomId: string): Promise<ClassroomSkillRow[]> {
    return this.db.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE classroom=?1', [classroomId]);
  }

  renameStudent(id: string, name: string): Promise<boolean> {
    return this.db.execute('UPDATE student SET name = ?2 WHERE id = ?1', [id, name]);
  }

  updateStudentEvaluation(studentId: string, evaluation: string): Promise<boolean> {
    return this.db.execute('UPDATE student SET evaluation = ?1 WHERE id = ?2', [evaluation, studentId]);
  }

  async deleteStudent(id: string): Promise<boolean> {
    const imported = await this.importedYearsOnlyOf([id]);
    return this.write([
      ['DELETE FROM student WHERE id = ?1', [id]],
      ['DELETE FROM student_skill WHERE student = ?1', [id]],
      ['DELETE FROM student_synthesis WHERE student = ?1', [id]],
      // Its links to the years before and after; the teacher's own years stay, the years
      // that came with the child's notebook go with the child.
      ['DELETE FROM student_history WHERE student = ?1 OR previous = ?1', [id]],
      ...imported,
    ]);
  }

  /**
   * The deletion of the imported years that belong to these pupils alone: walking back from
   * each through imported classrooms only, so a teacher's own earlier classroom (and the
   * imported years behind it, which belong to that year's row) is never reached.
   */
  private async importedYearsOnlyOf(studentIds: readonly string[]): Promise<BatchItem[]> {
    const items: BatchItem[] = [];
    for (const studentId of studentIds) {
      const years = await this.db.select<{ student: string; classroom: string }>(importedChainQuery, [studentId, maxSchoolYears]);
      for (const year of years) {
        items.push(
          ['DELETE FROM student_skill WHERE student = ?1', [year.student]],
          ['DELETE FROM student_synthesis WHERE student = ?1', [year.student]],
          ['DELETE FROM student_history WHERE student = ?1 OR previous = ?1', [year.student]],
          ['DELETE FROM student WHERE id = ?1', [year.student]],
          ...deleteClassroomSkillsItems(year.classroom),
          ['DELETE FROM classroom WHERE id = ?1', [year.classroom]],
          ['DELETE FROM imported_classroom WHERE classroom = ?1', [year.classroom]],
        );
      }
    }
    return items;
  }

  // ---- notebook files ----

  /** The child's years as a notebook file holds them: the oldest first, this one last. */
  async getNotebookYears(studentId: string): Promise<NotebookYearRows[]> {
    const earlier = await this.getEarlierYears(studentId);
    const chain = [...earlier.map((year) => year.student).reverse(), studentId];
    const years: NotebookYearRows[] = [];
    for (const id of chain) {
      const student = await this.getStudent(id);
      const classroom = await this.getClassroom(student.classroom);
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
    const classroom = await this.getClassroom(classroomId);
    const nodes = await this.classroomNodesToCopy(classroom.id);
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
    await this.write(items);
    return id;
  }

  deleteStudentSkills(studentId: string): Promise<boolean> {
    return this.db.execute('DELETE FROM student_skill WHERE student = ?1', [studentId]);
  }

  deleteStudentFromClassroom(classroomId: string): Promise<boolean> {
    return this.write(deleteStudentsOfClassroomItems(classroomId));
  }

  // ---- school years ----

  /**
   * Carries pupils of a classroom into the next school year, as ONE transaction: the new
   * classroom when one is made, for every pupil a new row in the destination with the
   * destination's tree and the link to the row of the year before, then the archiving of
   * the former classroom. The former rows are never changed. Completes with the
   * destination's identifier.
   */
  async startNewSchoolYear(plan: NewSchoolYear): Promise<string> {
    const from = await this.getClassroom(plan.from);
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
      destination = (await this.getClassroom(plan.destination.classroomId)).id;
      if (destination === from.id) throw new AppError("Les élèves doivent aller dans une autre classe que celle de l'année qui se termine.");
      nodes = await this.classroomNodesToCopy(destination);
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
    await this.write(items);
    return destination;
  }

  /** The pupil's row of the year before, or null for a child met this year. */
  async getPreviousStudent(studentId: string): Promise<string | null> {
    const rows = await this.db.select<{ previous: string }>('SELECT previous FROM student_history WHERE student = ?1', [
      studentId,
    ]);
    return rows[0]?.previous ?? null;
  }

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
      return [{ student, domain, title, obtainingMonth: month }];
    });
  }

  /** The pupils of a classroom who already have a row in a later school year. */
  async getCarriedOverStudents(classroomId: string): Promise<string[]> {
    const rows = await this.db.select<{ previous: string }>(
      'SELECT previous FROM student_history WHERE previous IN (SELECT id FROM student WHERE classroom = ?1)',
      [classroomId],
    );
    return rows.map((row) => row.previous);
  }

  // ---- end-of-cycle synthesis ----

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

  /** Every pupil of the classroom in the side menu's order, with its stored synthesis. */
  getClassroomSyntheses(classroomId: string): Promise<SynthesisRow[]> {
    return this.db.select<SynthesisRow>(
      `SELECT student.id AS id, student.name AS name, student_synthesis.data AS data
       FROM student LEFT JOIN student_synthesis ON student_synthesis.student = student.id
       WHERE student.classroom = ?1 ORDER BY student.name`,
      [classroomId],
    );
  }

  /**
   * Writes the whole synthesis of a pupil row; fails when that row is gone, or when its stored
   * synthesis is of a form only a later version of Pivoine knows.
   */
  async saveSynthesis(studentId: string, record: SynthesisRecord): Promise<void> {
    const text = JSON.stringify(record);
    await this.write([[upsertSynthesis, [studentId, text, JSON.stringify([...synthesisModels.keys()])]]]);
    const rows = await this.db.select<{ data: string }>('SELECT data FROM student_synthesis WHERE student = ?1', [studentId]);
    if (rows.length === 0) throw new AppError("La synthèse n'a pas été enregistrée : l'élève n'existe plus.");
    if (rows[0].data !== text) {
      throw new AppError(
        "La synthèse n'a pas été enregistrée : celle de cet élève a été écrite par une version plus récente de Pivoine, qui seule peut la modifier.",
      );
    }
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
    const students = await this.db.select<StudentRow>('SELECT * FROM student WHERE classroom=?1 ORDER BY name', [classroomId]);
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

  updateClassroomAndStudentsSkillTitle(skillId: string, title: string): Promise<boolean> {
    return this.write([
      ['UPDATE classroom_skill SET title = ?1 WHERE id = ?2', [title, skillId]],
      ['UPDATE student_skill SET title = ?1 WHERE id = ?2', [title, skillId]],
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
