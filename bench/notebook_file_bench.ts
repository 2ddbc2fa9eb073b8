// A child's notebook file and the new school year, through the real host and SQL bridge,
// against their targets; nothing here asserts a time.
//
// - new school year: 28 pupils of a Petite section carried into a new Moyenne section, then
//   into a Grande section (one transaction each, as the dialog sends it); target 1 s.
// - export: a Grande section pupil with three years of 120 results (comments on a third)
//   and 20 photos each (150 kB JPEG files, the size of an imported phone photo), written to
//   one file; target 2 s. The file's size is printed.
// - import: that file read, checked and staged, then the pupil created with its three years
//   in one transaction and the photos moved in; target 2 s.
//
// Run from ui/ (the program must be built; PIVOINE_BIN names another binary):
//   npx vitest run --config tests/support/bench.config.ts bench/notebook_file_bench.ts
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, it } from 'vitest';
import { Database } from '../ui/shared/database';
import { builtInModels } from '../ui/shared/models';
import { exportNotebook, importNotebook, readNotebookFile } from '../ui/shared/notebook-file';
import type { SkillModel } from '../ui/shared/skill-model';
import { withLoadedRepository } from '../ui/tests/support/data-layer';
import type { NodeHost } from '../ui/tests/support/node-host';

const pupils = 28;
const results = 120;
const photos = 20;
const photoBytes = 150 * 1024;
const rounds = 3;

let db: Database;
let host: NodeHost;
withLoadedRepository((started, repository) => {
  host = started;
  db = repository;
});

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(0)} ms`;
const line = (what: string, value: number, target: number) =>
  console.log(`${what.padEnd(58)} ${ms(value).padStart(9)}   target ${ms(target)}   (${(value / target).toFixed(2)} of it)`);

// A model with at least `count` skills, the built-in one's and more under its first main skill.
function modelWith(name: string, count: number): SkillModel {
  const model = structuredClone(builtInModels.get(name)!) as SkillModel & { skills: Array<{ skills: Array<{ skills: Array<{ title: string }> }> }> };
  const skills = model.skills.flatMap((d) => d.skills.flatMap((m) => m.skills)).length;
  for (let i = skills; i < count; i++) model.skills[0].skills[0].skills.push({ title: `Compétence ajoutée n° ${i + 1}` });
  return model;
}

// 120 results of the year, a comment on every third, a photo on the first 20.
async function fillYear(student: string, year: number, pictures: string): Promise<void> {
  const skills = await db.getConnector().select<{ id: string }>(
    'SELECT id FROM student_skill WHERE student = ?1 AND depth = 2 ORDER BY position LIMIT ?2',
    [student, results],
  );
  const cover = readFileSync(path.join(__dirname, '..', 'public', 'pencils.jpg'));
  for (const [index, skill] of skills.entries()) {
    let picture = '';
    if (index < photos) {
      picture = `pictures/bench-${year}-${index}.jpg`;
      writeFileSync(path.join(pictures, `bench-${year}-${index}.jpg`), Buffer.concat([cover, randomBytes(photoBytes - cover.length)]));
    }
    await db.updateStudentSkillOptions(student, skill.id, {
      comment: index % 3 === 0 ? 'Réussi seul, avec beaucoup d’application et de plaisir.' : '',
      obtainingMonth: ['Octobre', 'Janvier', 'Mars', 'Juin'][index % 4],
      valid: true,
      picture,
    });
  }
  await db.updateStudentEvaluation(student, `<p>Bilan de l'année ${year} : une année de beaux progrès.</p>`);
}

describe('notebook file and new school year', { timeout: 600000 }, () => {
  it('prints their figures', async () => {
    const pictures = path.join(host.appConfigDir, 'pictures');
    mkdirSync(pictures, { recursive: true });
    let room = await db.createClassroom('PS Les Coccinelles', 2023, modelWith('Petite section', results));
    const names = Array.from({ length: pupils }, (_, i) => `Élève ${i + 1}`);
    let ada = (await db.createStudents(room, names))[0];
    const newYear: number[] = [];
    const sections = ['Moyenne section', 'Grande section'];
    for (let year = 0; year < 3; year++) {
      await fillYear(ada, year, pictures);
      if (year === 2) break;
      const carried = (await db.getStudents(room)).map((pupil) => pupil.id);
      const start = performance.now();
      room = await db.startNewSchoolYear({
        from: room,
        students: carried,
        destination: { kind: 'new', name: `${sections[year]} Les Coccinelles`, startYear: 2024 + year, model: modelWith(sections[year], results) },
        archive: true,
      });
      newYear.push(performance.now() - start);
      ada = (await db.getStudents(room)).find((pupil) => pupil.name === 'Élève 1')!.id;
    }

    const folder = mkdtempSync(path.join(tmpdir(), 'pivoine-notebook-bench-'));
    const exports: number[] = [];
    let file = '';
    for (let round = 0; round < rounds; round++) {
      const start = performance.now();
      file = (await exportNotebook(ada, folder)).file;
      exports.push(performance.now() - start);
    }
    const target = await db.createClassroom('CP Les Hiboux', 2026, builtInModels.get('Grande section')!);
    const imports: number[] = [];
    for (let round = 0; round < rounds; round++) {
      const start = performance.now();
      await importNotebook(target, await readNotebookFile(file));
      imports.push(performance.now() - start);
    }

    console.log(`One pupil of ${pupils}, with 3 years of ${results} results and ${photos} photos of ${photoBytes / 1024} kB each; medians of ${rounds} (shared machine: other work runs meanwhile)`);
    line(`new school year, ${pupils} pupils, PS -> MS`, newYear[0], 1000);
    line(`new school year, ${pupils} pupils, MS -> GS`, newYear[1], 1000);
    line('export of the notebook file (3 years)', median(exports), 2000);
    console.log(`${'size of the notebook file'.padEnd(58)} ${(statSync(file).size / 1024 / 1024).toFixed(2).padStart(6)} MiB`);
    line('import of the notebook file (read, check, write, photos)', median(imports), 2000);
  });
});
