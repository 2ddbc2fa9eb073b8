// Data layer through the real host and SQL bridge: creating a "Grande section" classroom
// with 30 pupils, and reading one pupil's tree. Each figure is printed next to a reference
// measured in the same run (one statement per node instead of one row-mode call; the bare
// select without building the tree). Nothing here asserts a time.
//
// Run from ui/:  npx vitest bench --run --dir ../bench --benchmark.include='**/*_bench.ts'
// (the program must be built; PIVOINE_BIN names another binary)
import { afterAll, beforeAll, bench, describe } from 'vitest';
import { Database, insertClassroomSkill } from '../ui/shared/database';
import { builtInModels } from '../ui/shared/models';
import { SkillMapper } from '../ui/shared/skill-mapper';
import { createAppStore } from '../ui/shared/store';
import { freshHost, stopHost } from '../ui/tests/support/data-layer';
import type { NodeHost } from '../ui/tests/support/node-host';

const grandeSection = builtInModels.get('Grande section')!;
const pupils = 30;

let host: NodeHost;
let db: Database;
let readPupil = '';

beforeAll(async () => {
  host = await freshHost();
  await createAppStore().loadConfig();
  db = await Database.get();
  const room = await db.createClassroom('Lecture', 2024, grandeSection);
  readPupil = await db.createStudent(room, 'Lecteur');
}, 30000);

afterAll(async () => {
  await stopHost(host);
});

const options = { iterations: 10, warmupIterations: 2, time: 0, warmupTime: 0 };

describe('create "Grande section" with 30 pupils', () => {
  bench(
    'row-mode inserts (one call for the tree, one per pupil)',
    async () => {
      const room = await db.createClassroom('Bench', 2024, grandeSection);
      for (let i = 0; i < pupils; i++) await db.createStudent(room, `Élève ${i}`);
    },
    options,
  );

  bench(
    'reference: classroom tree inserted one statement per node, pupils as above',
    async () => {
      const room = await db.createClassroom('Bench ref', 2024, { title: 'ignore', skills: [] });
      for (const row of SkillMapper.parseSkillsModel(room, grandeSection)) {
        await db.getConnector().execute(insertClassroomSkill, row);
      }
      for (let i = 0; i < pupils; i++) await db.createStudent(room, `Élève ${i}`);
    },
    options,
  );
});

describe("read one pupil's tree (182 nodes)", () => {
  bench('getStudentSkillsTree', async () => {
    await db.getStudentSkillsTree(readPupil);
  }, { iterations: 100, warmupIterations: 10, time: 0, warmupTime: 0 });

  bench('reference: the bare select of the same rows', async () => {
    await db.getConnector().select('SELECT * FROM student_skill WHERE student=?1 ORDER BY position', [readPupil]);
  }, { iterations: 100, warmupIterations: 10, time: 0, warmupTime: 0 });
});
