// Data layer through the real host and SQL bridge: creating a "Grande section" classroom
// with 30 pupils, and reading one pupil's tree. Each figure is printed next to a reference
// measured in the same run; nothing here asserts a time.
//
// - create: the classroom and 30 pupils as the repository writes them (one row-mode call
//   for the tree, one per pupil, each row taking MAX(position) + 1 of the whole table);
//   reference: the same pupil rows with their positions computed in the script, so the
//   difference is the cost of the position sub-select. Repeated on a growing database,
//   since that sub-select reads the whole table for every row.
// - read: getStudentSkillsTree of one pupil; reference: the bare select of the same rows.
// - paste: the pupil-list dialog's 30 names in a "Grande section" classroom, against the
//   150 ms target: the list as one transaction (what the dialog sends), and as 30
//   creations sent at once, one transaction each; both in the rollback journal the
//   program uses and in a write-ahead log, every commit synced in full.
//
// Run from ui/ (the program must be built; PIVOINE_BIN names another binary):
//   npx vitest run --config tests/support/bench.config.ts
import { describe, it } from 'vitest';
import { median, ms, timed } from './timing';
import { Database } from '../ui/shared/database';
import { builtInModels } from '../ui/shared/models';
import { SkillMapper } from '../ui/shared/skill-mapper';
import { ClassroomSkillRow } from '../ui/shared/skill-model';
import { withLoadedRepository } from '../ui/tests/support/data-layer';

const grandeSection = builtInModels.get('Grande section')!;
const pupils = 30;
const rounds = 4;
const reads = 50;

let db: Database;

withLoadedRepository((_host, repository) => {
  db = repository;
});

async function storedRows(): Promise<number> {
  const [row] = await db.getConnector().select<{ n: number }>('SELECT COUNT(*) AS n FROM student_skill');
  return row.n;
}

async function createWithRepository(): Promise<void> {
  const room = await db.createClassroom('Bench', 2024, grandeSection);
  for (let i = 0; i < pupils; i++) await db.createStudent(room, `Élève ${i}`);
}

// Same statements and row counts, positions numbered by the script instead of SQLite.
async function createWithScriptPositions(): Promise<void> {
  const connector = db.getConnector();
  const room = await db.createClassroom('Reference', 2024, grandeSection);
  const nodes = await connector.select<ClassroomSkillRow>('SELECT * FROM classroom_skill WHERE classroom=?1', [room]);
  const [{ next }] = await connector.select<{ next: number }>(
    'SELECT IFNULL(MAX(position) + 1, 0) AS next FROM student_skill',
  );
  let position = next;
  for (let i = 0; i < pupils; i++) {
    const pupil = await db.createStudent(room, `Élève ${i}`, false);
    const values = nodes.map((node) => [...SkillMapper.createStudentSkillDb(node, pupil), position++]);
    await connector.execute('INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)', values);
  }
}

type JournalMode = 'delete' | 'wal';

async function useJournal(mode: JournalMode): Promise<void> {
  const connector = db.getConnector();
  // journal_mode answers a row, so it goes through select rather than set_pragma.
  const [row] = await connector.select<{ journal_mode: string }>(`PRAGMA journal_mode = ${mode}`);
  if (row.journal_mode !== mode) throw new Error(`journal_mode ${mode} refused: ${row.journal_mode}`);
  await connector.setPragma('synchronous', 'FULL');
}

const pasteTarget = 150;
const pastes = 5;
const pastedNames = Array.from({ length: pupils }, (_, i) => `Élève collé ${i + 1}`);

async function pupilCount(room: string): Promise<number> {
  const [row] = await db.getConnector().select<{ n: number }>('SELECT COUNT(*) AS n FROM student WHERE classroom = ?1', [room]);
  return row.n;
}

async function paste(how: 'list' | 'one by one'): Promise<number> {
  const room = await db.createClassroom('Collage', 2024, grandeSection);
  const elapsed = await timed(() =>
    how === 'list'
      ? db.createStudents(room, pastedNames)
      : Promise.all(pastedNames.map((name) => db.createStudent(room, name))),
  );
  // A figure only counts when the whole list was written.
  const made = await pupilCount(room);
  if (made !== pupils) throw new Error(`the paste made ${made} pupils instead of ${pupils}`);
  return elapsed;
}

describe('data layer', () => {
  it(`pastes a list of ${pupils} pupils in "Grande section"`, async () => {
    console.log(`paste ${pupils} pupils in "Grande section" (182 nodes each), median of ${pastes}, target ${pasteTarget} ms`);
    for (const mode of ['delete', 'wal'] as const) {
      await useJournal(mode);
      for (const how of ['list', 'one by one'] as const) {
        const times: number[] = [];
        for (let i = 0; i < pastes; i++) times.push(await paste(how));
        const figure = median(times);
        console.log(
          `  journal ${mode.padEnd(6)} ${how === 'list' ? 'one transaction   ' : '30 transactions   '} ` +
            `${ms(figure).padStart(9)}  target ${pasteTarget} ms  ratio ${(figure / pasteTarget).toFixed(2)}`,
        );
      }
    }
    await useJournal('delete');
  }, 600000);

  it('creates "Grande section" with 30 pupils', async () => {
    console.log(`create "Grande section" + ${pupils} pupils (${grandeSection.skills.length} domains, 182 nodes each)`);
    for (let round = 1; round <= rounds; round++) {
      const before = await storedRows();
      const repository = await timed(createWithRepository);
      const reference = await timed(createWithScriptPositions);
      console.log(
        `  round ${round}, ${before} pupil rows stored before: repository ${ms(repository)}, ` +
          `reference (positions from the script) ${ms(reference)}, ratio ${(repository / reference).toFixed(2)}`,
      );
    }
  }, 600000);

  it("reads one pupil's tree", async () => {
    const room = await db.createClassroom('Lecture', 2024, grandeSection);
    const pupil = await db.createStudent(room, 'Lecteur');
    const tree: number[] = [];
    const bare: number[] = [];
    for (let i = 0; i < reads; i++) {
      tree.push(await timed(() => db.getStudentSkillsTree(pupil)));
      bare.push(await timed(() => db.getConnector().select('SELECT * FROM student_skill WHERE student=?1 ORDER BY position', [pupil])));
    }
    console.log(
      `read one pupil's tree (182 nodes, ${await storedRows()} rows stored), median of ${reads}: ` +
        `getStudentSkillsTree ${ms(median(tree))}, reference bare select ${ms(median(bare))}`,
    );
  }, 600000);
});
