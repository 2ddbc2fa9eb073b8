// The tables of data.sqlite. Foreign keys are declared for the record but the
// connection disables them: the repository keeps the tables consistent itself.

/** The version this program writes; each step up is made by the repository's updateDb. */
export const schemaVersion = 3;

export const createSettingsTable =
  'CREATE TABLE IF NOT EXISTS settings (id VARCHAR(32) PRIMARY KEY,value TEXT)';

export const insertVersionRow = "INSERT OR IGNORE INTO settings (id, value) VALUES ('version', ?1)";

export const createClassroomTable =
  'CREATE TABLE IF NOT EXISTS classroom (id VARCHAR(36) PRIMARY KEY,name VARCHAR(255) NOT NULL,' +
  'startYear INTEGER NOT NULL,archived BOOLEAN NOT NULL)';

export const createClassroomSkillTable =
  'CREATE TABLE IF NOT EXISTS classroom_skill (id VARCHAR(36) PRIMARY KEY,classroom VARCHAR(36) NOT NULL,' +
  'parent VARCHAR(36),title VARCHAR(255) NOT NULL,depth INTEGER NOT NULL,options TEXT,' +
  'FOREIGN KEY(classroom) REFERENCES classroom(id),FOREIGN KEY(parent) REFERENCES classroom_skill(id))';

export const createStudentTable =
  'CREATE TABLE IF NOT EXISTS student (id VARCHAR(36) PRIMARY KEY,classroom VARCHAR(36) NOT NULL,' +
  'name VARCHAR(255) NOT NULL,evaluation TEXT,FOREIGN KEY(classroom) REFERENCES classroom(id))';

export const createStudentSkillTable =
  'CREATE TABLE IF NOT EXISTS student_skill (id VARCHAR(36),student VARCHAR(36) NOT NULL,' +
  'parent VARCHAR(36),title VARCHAR(255) NOT NULL,depth INTEGER NOT NULL,data TEXT,position INTEGER DEFAULT 0,' +
  'FOREIGN KEY(student) REFERENCES student(id),FOREIGN KEY(parent) REFERENCES student_skill(id),' +
  'PRIMARY KEY(student,id))';

// Version 2. One row per pupil carried over into a new school year: `student` is the
// pupil's row of the new year, `previous` the same child's row of the year before, so a
// child's years form a chain walked backwards from the newest row.
export const createStudentHistoryTable =
  'CREATE TABLE IF NOT EXISTS student_history (student VARCHAR(36) PRIMARY KEY,previous VARCHAR(36) NOT NULL,' +
  'FOREIGN KEY(student) REFERENCES student(id),FOREIGN KEY(previous) REFERENCES student(id))';

// Version 3. A pupil's end-of-cycle synthesis, one row per pupil row: it stays with the
// row of the year it was written in. `data` is compact JSON (model, levels, texts, date).
export const createStudentSynthesisTable =
  'CREATE TABLE IF NOT EXISTS student_synthesis (student VARCHAR(36) PRIMARY KEY,data TEXT,' +
  'FOREIGN KEY(student) REFERENCES student(id))';

// Version 3. The classrooms of a child's earlier years brought in from another school with
// the child's notebook file: not this teacher's classrooms, so never listed as such.
// `notebook` is the file's identifier, to notice the same file imported twice.
export const createImportedClassroomTable =
  'CREATE TABLE IF NOT EXISTS imported_classroom (classroom VARCHAR(36) PRIMARY KEY,notebook VARCHAR(64) NOT NULL,' +
  'importedAt TEXT,FOREIGN KEY(classroom) REFERENCES classroom(id))';

export const readVersion = "SELECT value FROM settings WHERE id = 'version'";
export const writeVersion = "UPDATE settings SET value = ?1 WHERE id = 'version'";

// Every pupil row takes MAX(position) + 1 of the whole table; without this index SQLite reads
// the whole table for each inserted row, so adding a pupil slows down as the years of
// results pile up (measured: seconds per pupil at a few tens of thousands of rows).
export const createPositionIndex =
  'CREATE INDEX IF NOT EXISTS student_skill_position ON student_skill (position)';
