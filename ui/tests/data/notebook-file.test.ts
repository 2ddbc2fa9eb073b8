// A child's notebook file against the real host: three years written to a file and read
// back into another classroom as earlier years, whole, syntheses included; imported years
// kept out of the teacher's classrooms and deleted with the child; an import whose last
// statement fails, and a file whose synthesis is malformed, leaving the database and the
// pictures folder as they were.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { invoke } from '../../shared/host';
import { exportNotebook, importNotebook, notebookDocuments, readNotebookFile } from '../../shared/notebook-file';
import type { SynthesisRecord } from '../../shared/synthesis/synthesis-record';
import { parseJsonObject } from '../../shared/json-object';
import { exportClassNotebooks } from '../../main/notebook/notebook-export';
import { rows, withLoadedRepository } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

const model = (name: string) => builtInModels.get(name)!;

const gsSynthesis: SynthesisRecord = {
  model: 'fin-maternelle-2015',
  levels: { 'langage-oral': 'often', temps: 'on-the-way' },
  texts: { langage: 'Raconte avec plaisir, « à sa façon ».' },
  date: '2026-06-20',
};
// Written by a later version on a form this one does not know: it must travel untouched.
const laterSynthesis = JSON.stringify({ model: 'fin-maternelle-2031', levels: { nouveau: 3 }, notes: [{ page: 2 }], date: '2025-06-27' });

async function everything(): Promise<unknown[]> {
  return Promise.all(
    ['classroom', 'classroom_skill', 'student', 'student_skill', 'student_history', 'imported_classroom', 'student_synthesis'].map((table) =>
      rows(`SELECT * FROM ${table} ORDER BY rowid`),
    ),
  );
}

// The child's results of a year as the file should give them back: the photo by its bytes.
function resultsOf(skills: Array<{ id: string; title: string; data: string | null }>, dataFolder: string) {
  return skills.map(({ id, title, data }) => {
    const result = parseJsonObject(data);
    if (!result || typeof result.picture !== 'string' || result.picture === '') return { id, title, data };
    const { picture, ...rest } = result;
    return { id, title, rest, photo: readFileSync(path.join(dataFolder, picture)).toString('hex') };
  });
}

describe('a notebook file', { timeout: 120000 }, () => {
  let db: Database;
  let host: NodeHost;
  withLoadedRepository((started, repository) => {
    host = started;
    db = repository;
  });
  const pictures = () => path.join(host.appConfigDir, 'pictures');

  // Ada from Petite to Grande section, each year with results, a comment and a photo; a
  // synthesis of a later form in Moyenne section, one of this form in Grande section.
  async function threeYears(): Promise<string> {
    mkdirSync(pictures(), { recursive: true });
    let room = await db.createClassroom('PS Les Coccinelles', 2023, model('Petite section'));
    let [ada] = await db.createStudents(room, ['Ada']);
    const sections = ['Moyenne section', 'Grande section'];
    for (let year = 0; year < 3; year += 1) {
      const skills = await rows<{ id: string }>('SELECT id FROM student_skill WHERE student = ?1 AND depth = 2 ORDER BY position LIMIT 3', [ada]);
      const photo = `pictures/${year}-photo.JPG`;
      writeFileSync(path.join(host.appConfigDir, photo), Buffer.from(`jpeg of year ${year} ${'x'.repeat(year * 100)}`));
      await db.updateStudentSkillOptions(ada, skills[0].id, { comment: `Année ${year}`, obtainingMonth: 'Mars', valid: true, picture: photo });
      await db.updateStudentSkillOptions(ada, skills[1].id, { comment: '', obtainingMonth: 'Juin', valid: true, picture: '' });
      await db.updateStudentEvaluation(ada, `<p>Bilan de l'année ${year}</p>`);
      if (year === 1) await db.getConnector().execute('INSERT INTO student_synthesis VALUES (?1, ?2)', [ada, laterSynthesis]);
      if (year === 2) await db.saveSynthesis(ada, gsSynthesis);
      if (year === 2) break;
      room = await db.startNewSchoolYear({
        from: room,
        students: [ada],
        destination: { kind: 'new', name: `${sections[year].slice(0, 1)}S Les Coccinelles`, startYear: 2024 + year, model: model(sections[year]) },
        archive: true,
      });
      [ada] = (await db.getStudents(room)).map((pupil) => pupil.id);
    }
    return ada;
  }

  it('brings every year back as the earlier years of a new pupil, kept out of the classrooms, and goes with the child', async () => {
    const ada = await threeYears();
    const exportFolder = mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-'));
    const exported = await exportNotebook(ada, exportFolder);
    expect(path.basename(exported.file)).toBe('Ada - carnet.pivoine');
    expect(exported.missing).toBe(0);
    const sourceYears = await db.getNotebookYears(ada);
    const before = sourceYears.map((year) => resultsOf(year.skills, host.appConfigDir));

    const ownClassrooms = await db.getClassrooms(false);
    const archived = await db.getClassrooms(true);
    const target = await db.createClassroom('CP Les Hiboux', 2026, model('Grande section'));
    const preview = await readNotebookFile(exported.file);
    expect(preview.pupil).toBe('Ada');
    expect(preview.years.map((y) => [y.classroom, y.startYear])).toEqual([
      ['PS Les Coccinelles', 2023],
      ['MS Les Coccinelles', 2024],
      ['GS Les Coccinelles', 2025],
    ]);
    expect(preview.counts).toEqual([
      { acquired: 2, photos: 1, synthesis: false },
      { acquired: 2, photos: 1, synthesis: true },
      { acquired: 2, photos: 1, synthesis: true },
    ]);
    expect(await db.isNotebookImported(preview.id)).toBe(false);

    const pupil = await importNotebook(target, preview, 'Ada Martin');
    expect(await db.getStudents(target)).toEqual([{ id: pupil, name: 'Ada Martin', valid: 0 }]);
    const earlier = await db.getEarlierYears(pupil);
    expect(earlier.map((y) => [y.name, y.classroomName, y.startYear])).toEqual([
      ['Ada', 'GS Les Coccinelles', 2025],
      ['Ada', 'MS Les Coccinelles', 2024],
      ['Ada', 'PS Les Coccinelles', 2023],
    ]);
    const imported = await db.getNotebookYears(pupil);
    expect(imported.slice(0, 3).map((year) => resultsOf(year.skills, host.appConfigDir))).toEqual(before);
    expect(imported.slice(0, 3).map((year) => year.student.evaluation)).toEqual(sourceYears.map((y) => y.student.evaluation));
    // Each synthesis with its own year, the later form's whole; none on the new row.
    expect(imported.map((year) => year.synthesis && JSON.parse(year.synthesis))).toEqual([null, JSON.parse(laterSynthesis), gsSynthesis, null]);
    expect(await db.getSynthesis(imported[2].student.id)).toEqual(gsSynthesis);
    expect((await db.getSynthesis(imported[1].student.id)).laterForm).toBe('fin-maternelle-2031');
    // The imported syntheses show beside the new pupil's form, the year before first.
    expect((await db.getEarlierSyntheses(pupil)).map((year) => [year.classroomName, year.record.laterForm ?? year.record])).toEqual([
      ['GS Les Coccinelles', gsSynthesis],
      ['MS Les Coccinelles', 'fin-maternelle-2031'],
    ]);
    // The new pupil's synthesis form reads the imported years' results.
    expect((await db.getCycleSkills(pupil)).filter((skill) => skill.valid)).toHaveLength(6);
    // Photos under new names of their own, beside the others; nothing left staged.
    expect(readdirSync(pictures()).length).toBe(6);
    expect(readdirSync(host.appConfigDir).filter((name) => name.startsWith('.notebook-import-'))).toEqual([]);
    // Not this teacher's classrooms: no tab, no archive, no model.
    expect(await db.getClassrooms(false)).toEqual([...ownClassrooms, expect.objectContaining({ id: target })]);
    expect(await db.getClassrooms(true)).toEqual(archived);
    expect(await db.isNotebookImported(preview.id)).toBe(true);

    // The same file again: the repository can tell, so the dialog asks.
    const again = await readNotebookFile(exported.file);
    expect(await db.isNotebookImported(again.id)).toBe(true);
    const second = await importNotebook(target, again);

    // Deleting the first child takes its imported years, never the second's nor the teacher's own.
    const sourceBefore = await Promise.all(sourceYears.map((year) => rows('SELECT * FROM student_skill WHERE student = ?1', [year.student.id])));
    await db.deleteStudent(pupil);
    expect(await rows('SELECT * FROM student WHERE id IN (?1, ?2, ?3)', imported.slice(0, 3).map((y) => y.student.id))).toEqual([]);
    expect(await rows('SELECT * FROM classroom WHERE id IN (?1, ?2, ?3)', imported.slice(0, 3).map((y) => y.classroom.id))).toEqual([]);
    expect(await rows('SELECT * FROM student_synthesis WHERE student IN (?1, ?2, ?3)', imported.slice(0, 3).map((y) => y.student.id))).toEqual([]);
    expect((await db.getEarlierYears(second)).length).toBe(3);
    expect(await Promise.all(sourceYears.map((year) => rows('SELECT * FROM student_skill WHERE student = ?1', [year.student.id])))).toEqual(sourceBefore);
    expect((await rows('SELECT * FROM imported_classroom')).length).toBe(3);
  });

  it('that cannot be written whole changes nothing: the last statement failing undoes the rest, photos included', async () => {
    const ada = await threeYears();
    const file = (await exportNotebook(ada, mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-')))).file;
    const target = await db.createClassroom('CP Les Chouettes', 2026, model('Grande section'));
    // The new pupil's link to its newest imported year is the import's last statement.
    await db.getConnector().execute(
      `CREATE TRIGGER refuse_last BEFORE INSERT ON student_history
       WHEN NEW.student IN (SELECT id FROM student WHERE classroom = '${target}')
       BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`,
    );
    const tablesBefore = await everything();
    const picturesBefore = readdirSync(pictures()).sort();
    const preview = await readNotebookFile(file);
    await expect(importNotebook(target, preview)).rejects.toBeInstanceOf(AppError);
    expect(await everything()).toEqual(tablesBefore);
    expect(readdirSync(pictures()).sort()).toEqual(picturesBefore);
    expect(readdirSync(host.appConfigDir).filter((name) => name.startsWith('.notebook-import-'))).toEqual([]);
    await db.getConnector().execute('DROP TRIGGER refuse_last');
  });

  it('whose synthesis is malformed is refused whole, with the year named, and nothing is imported', async () => {
    const ada = await threeYears();
    const { documents, pictures: photos } = notebookDocuments(await db.getNotebookYears(ada));
    const folder = mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-'));
    const cases: Array<[string, unknown, RegExp]> = [
      ['a text', JSON.stringify(gsSynthesis), /synthèse de fin de cycle de l'année 2 est abîmée/],
      ['a list', [gsSynthesis], /synthèse de fin de cycle de l'année 2 est abîmée/],
      ['null', null, /synthèse de fin de cycle de l'année 2 est abîmée/],
      ['too long', { ...gsSynthesis, texts: { langage: 'é'.repeat(70000) } }, /synthèse de fin de cycle de l'année 2 est bien plus longue/],
    ];
    const tablesBefore = await everything();
    const picturesBefore = readdirSync(pictures()).sort();
    for (const [name, synthesis, why] of cases) {
      const years = documents.map((year, index) => (index === 1 ? { ...year, synthesis } : year));
      const written = await invoke<{ file: string }>('export_notebook', {
        dataFolder: host.appConfigDir,
        folder,
        fileName: `${name}.pivoine`,
        notebook: name,
        pupil: 'Ada',
        years,
        pictures: photos,
      });
      const refused = readNotebookFile(written.file);
      await expect(refused, name).rejects.toBeInstanceOf(AppError);
      await expect(refused, name).rejects.toThrow(why);
    }
    expect(await everything()).toEqual(tablesBefore);
    expect(readdirSync(pictures()).sort()).toEqual(picturesBefore);
    expect(readdirSync(host.appConfigDir).filter((entry) => entry.startsWith('.notebook-import-'))).toEqual([]);
  });

  it('of a whole classroom is one file per pupil, numbered rather than replaced, with progress', async () => {
    const room = await db.createClassroom('GS/MS Les Lilas', 2026, model('Grande section'));
    await db.createStudents(room, ['Léo', 'Léo', 'Zoé: la "grande"']);
    const folder = mkdtempSync(path.join(tmpdir(), 'pivoine-class-notebooks-'));
    writeFileSync(path.join(folder, 'Zoé- la -grande- - carnet.pivoine'), 'un fichier de la maîtresse');
    const seen: Array<[number, string]> = [];
    const outcome = await exportClassNotebooks(await db.getStudents(room), folder, (done, name) => seen.push([done, name]));
    expect(outcome).toEqual({ written: 3, missing: 0, failed: [] });
    expect(seen).toEqual([[0, 'Léo'], [1, 'Léo'], [2, 'Zoé: la "grande"'], [3, '']]);
    expect(readdirSync(folder).sort()).toEqual(
      ['Léo - carnet (2).pivoine', 'Léo - carnet.pivoine', 'Zoé- la -grande- - carnet (2).pivoine', 'Zoé- la -grande- - carnet.pivoine'].sort(),
    );
    expect(readFileSync(path.join(folder, 'Zoé- la -grande- - carnet.pivoine'), 'utf8')).toBe('un fichier de la maîtresse');
  });
});
