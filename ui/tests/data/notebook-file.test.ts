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
import {
  exportNotebook,
  importNotebook,
  notebookDocuments,
  readNotebookFile,
  settleNotebookImports,
  type NotebookPreview,
} from '../../shared/notebook-file';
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
      ['a text', JSON.stringify(gsSynthesis), /^Le fichier « a text\.pivoine » n'a pas été importé\. La synthèse de fin de cycle de l'année 2 du carnet est abîmée/],
      ['a list', [gsSynthesis], /synthèse de fin de cycle de l'année 2 du carnet est abîmée/],
      ['null', null, /synthèse de fin de cycle de l'année 2 du carnet est abîmée/],
      ['too long', { ...gsSynthesis, texts: { langage: 'é'.repeat(70000) } }, /synthèse de fin de cycle de l'année 2 du carnet est bien plus longue/],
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

  const stagingFolders = () => readdirSync(host.appConfigDir).filter((name) => name.startsWith('.notebook-import-'));

  // A file as another program might have written it: the documents given, with their photos.
  async function fileOf(name: string, years: unknown[], photos: Array<{ member: string; source: string }>): Promise<string> {
    const written = await invoke<{ file: string }>('export_notebook', {
      dataFolder: host.appConfigDir,
      folder: mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-')),
      fileName: `${name}.pivoine`,
      notebook: name,
      pupil: 'Ada',
      years,
      pictures: photos,
    });
    return written.file;
  }

  it('stores each result as this program writes it: the known members with their types, a photo only when the file holds it', async () => {
    const ada = await threeYears();
    const { documents, pictures: photos } = notebookDocuments(await db.getNotebookYears(ada));
    const first = documents[0];
    const results = first.skills.filter((skill) => skill.depth === 2).slice(0, 7);
    const data: Array<[unknown, unknown]> = [
      // [as the file holds it, as the database must store it]
      ['{"valid": true, "obtainingMonth": "Mars"}', { comment: '', obtainingMonth: 'Mars', valid: true, picture: '' }],
      [
        JSON.stringify({ valid: 'yes', id: 'pirate', title: 'Pirate', depth: 0, comment: 3, obtainingMonth: 'Mai', extra: [1] }),
        { comment: '', obtainingMonth: 'Mai', valid: false, picture: '' },
      ],
      [JSON.stringify({ valid: true, picture: 'constructor' }), { comment: '', obtainingMonth: '', valid: true, picture: '' }],
      [JSON.stringify({ valid: true, picture: '__proto__' }), { comment: '', obtainingMonth: '', valid: true, picture: '' }],
      [JSON.stringify({ valid: true, picture: 'toString' }), { comment: '', obtainingMonth: '', valid: true, picture: '' }],
      ['[1,2]', { comment: '', obtainingMonth: '', valid: false, picture: '' }],
      [JSON.stringify({ comment: 'Bravo', valid: true, picture: 'pictures/photo-1.jpg' }), { comment: 'Bravo', obtainingMonth: '', valid: true, picture: 'photo' }],
    ];
    const skills = first.skills.map((skill) => {
      const index = results.indexOf(skill);
      return index < 0 ? skill : { ...skill, data: data[index][0] };
    });
    const file = await fileOf('results', [{ ...first, skills }, ...documents.slice(1)], photos);
    const target = await db.createClassroom('CP Les Merles', 2026, model('Grande section'));
    const preview = await readNotebookFile(file);
    expect(preview.counts[0].photos).toBe(1);
    const pupil = await importNotebook(target, preview);
    const [year] = await db.getNotebookYears(pupil);
    const stored = new Map(year.skills.map((skill) => [skill.id, skill.data]));
    for (const [index, skill] of results.entries()) {
      const text = stored.get(skill.id) ?? '';
      const expected = data[index][1] as { picture: string };
      const record = JSON.parse(text) as { picture: string };
      if (expected.picture === 'photo') {
        expect(record.picture).toMatch(/^pictures[\\/][0-9a-f-]{36}\.jpg$/);
        expect(readFileSync(path.join(host.appConfigDir, record.picture), 'utf8')).toBe('jpeg of year 0 ');
        record.picture = 'photo';
      }
      // Compact, in the stored order: the counts look for the text "valid":true.
      expect(text === JSON.stringify(JSON.parse(text)), text).toBe(true);
      expect(record, String(data[index][0])).toEqual(expected);
      expect(Object.keys(record)).toEqual(['comment', 'obtainingMonth', 'valid', 'picture']);
    }
    expect(stagingFolders()).toEqual([]);
  });

  it('moves in only the photos its years name, and nothing of a preview left unimported', async () => {
    const ada = await threeYears();
    const { documents, pictures: photos } = notebookDocuments(await db.getNotebookYears(ada));
    // A photo no result names: it would only take room, and go into every backup.
    const file = await fileOf('unnamed', documents, [...photos, { member: 'pictures/photo-9.jpg', source: photos[0].source }]);
    const target = await db.createClassroom('CP Les Pinsons', 2026, model('Grande section'));
    const picturesBefore = new Set(readdirSync(pictures()));
    const added = () => readdirSync(pictures()).filter((name) => !picturesBefore.has(name));

    // Read, then the program closed with the preview open: the next start takes nothing in.
    await readNotebookFile(file);
    expect(stagingFolders()).toHaveLength(1);
    await settleNotebookImports();
    expect(stagingFolders()).toEqual([]);
    expect(added()).toEqual([]);

    const preview = await readNotebookFile(file);
    expect(preview.pictures).toHaveLength(3);
    await importNotebook(target, preview);
    expect(added().sort()).toEqual([...preview.pictures].sort());
    expect(stagingFolders()).toEqual([]);
  });

  it('cut off at any point leaves the photos the database names and no other, once the next start has settled it', async () => {
    const ada = await threeYears();
    const file = (await exportNotebook(ada, mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-')))).file;
    const target = await db.createClassroom('CP Les Mésanges', 2026, model('Grande section'));
    const place = (preview: NotebookPreview) =>
      invoke('place_notebook_pictures', { dataFolder: host.appConfigDir, staging: preview.staging, pictures: preview.pictures });
    // What importNotebook has done when the program is killed.
    const cuts: Array<[string, (preview: NotebookPreview) => Promise<string | null>]> = [
      ['read', async () => null],
      ['photos placed', async (preview) => (await place(preview), null)],
      [
        'the database written',
        async (preview) => {
          await place(preview);
          return db.importNotebook(target, { id: preview.id, pupil: preview.pupil, years: preview.years });
        },
      ],
    ];
    for (const [cut, steps] of cuts) {
      const picturesBefore = new Set(readdirSync(pictures()));
      const preview = await readNotebookFile(file);
      const pupil = await steps(preview);
      await settleNotebookImports();
      expect(stagingFolders(), cut).toEqual([]);
      const added = readdirSync(pictures()).filter((name) => !picturesBefore.has(name));
      if (pupil === null) {
        expect(added, cut).toEqual([]);
        continue;
      }
      expect(added.sort(), cut).toEqual([...preview.pictures].sort());
      const imported = await db.getNotebookYears(pupil);
      expect(imported.slice(0, 3).map((year) => resultsOf(year.skills, host.appConfigDir)), cut).toEqual(
        (await db.getNotebookYears(ada)).map((year) => resultsOf(year.skills, host.appConfigDir)),
      );
    }
  });

  it('is never written with a synthesis that the import would refuse', async () => {
    const ada = await threeYears();
    // A later form's synthesis, stored as a later version wrote it: longer than a file takes.
    const long = JSON.stringify({ model: 'fin-maternelle-2031', notes: 'x'.repeat(70000) });
    await db.getConnector().execute('UPDATE student_synthesis SET data = ?1 WHERE student = ?2', [long, ada]);
    const folder = mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-'));
    const exported = exportNotebook(ada, folder);
    await expect(exported).rejects.toBeInstanceOf(AppError);
    await expect(exported).rejects.toThrow(
      "Le carnet de Ada n'a pas pu être exporté : la synthèse de fin de cycle de GS Les Coccinelles (2025-2026) est plus longue qu'un carnet ne peut en contenir.",
    );
    expect(readdirSync(folder)).toEqual([]);
    await db.getConnector().execute('DELETE FROM student_synthesis WHERE student = ?1', [ada]);
  });

  it('that is not a notebook, or is damaged, is refused in plain French naming only the chosen file', async () => {
    const folder = mkdtempSync(path.join(tmpdir(), 'pivoine-notebooks-'));
    writeFileSync(path.join(folder, 'vacances.zip'), Buffer.from('PK\u0005\u0006' + '\u0000'.repeat(18), 'latin1'));
    await expect(readNotebookFile(path.join(folder, 'vacances.zip'))).rejects.toThrow(
      /^Le fichier « vacances\.zip » n'a pas été importé\. Ce fichier n'est pas un carnet Pivoine\.$/,
    );
    const ada = await threeYears();
    const file = (await exportNotebook(ada, folder)).file;
    const bytes = readFileSync(file);
    writeFileSync(file, bytes.subarray(0, bytes.length / 2));
    await expect(readNotebookFile(file)).rejects.toThrow(
      /^Le fichier « Ada - carnet\.pivoine » n'a pas été importé\. Ce carnet est abîmé ou incomplet : demandez à la personne qui vous l'a transmis de l'exporter à nouveau\.$/,
    );
    expect(stagingFolders()).toEqual([]);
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
