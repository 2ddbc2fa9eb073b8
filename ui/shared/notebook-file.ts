// A pupil's notebook handed from one school to the next as one file: every school year of
// the child, with results, comments, assessments and photos. The host writes and reads the
// archive; this side gathers the years from the repository and checks what a file holds
// before anything of it is written.
import { AppError } from './app-error';
import { Database, type ImportedYear, type NotebookYearRows } from './database';
import { explainDiskFull } from './disk-full';
import { fileNamePart } from './export-file-name';
import { FileStore, pathSeparator } from './file-store';
import { invoke } from './host';
import { isPlainObject, parseJsonObject } from './json-object';
import { newId, skillDepth } from './skill-model';
import { maxStoredSynthesis } from './synthesis/synthesis-record';

export const notebookExtension = 'pivoine';

/** "{pupil} - carnet.pivoine", cleaned as the exported PDF notebooks are. */
export function notebookFileName(pupil: string): string {
  return `${fileNamePart(pupil, 'Élève')} - carnet.${notebookExtension}`;
}

/** One year as the file holds it. */
interface YearDocument {
  classroom: string;
  startYear: number;
  pupil: string;
  evaluation: string;
  skills: Array<{ id: string; parent: string | null; title: string; depth: number; data: string | null }>;
  /**
   * The year's end-of-cycle synthesis, the stored record as it is (a form this program does
   * not know included); absent when none was written. A reader that predates it ignores it.
   */
  synthesis?: Record<string, unknown>;
}

interface PictureMember {
  member: string;
  source: string;
}

const fileExtensions = ['jpg', 'jpeg', 'png'];

function dataFolder(): string {
  const folder = FileStore.dataPath;
  return folder.length > 1 && folder.endsWith(pathSeparator()) ? folder.slice(0, -1) : folder;
}

/**
 * The documents of the years and the photos they name, each photo under its name in the
 * file ("pictures/photo-N.jpg"); a photo whose extension the format does not take is left out.
 */
export function notebookDocuments(years: readonly NotebookYearRows[]): { documents: YearDocument[]; pictures: PictureMember[] } {
  const pictures: PictureMember[] = [];
  const members = new Map<string, string>();
  const documents = years.map(({ student, classroom, skills, synthesis }): YearDocument => ({
    // A stored text that is not an object reads as no synthesis here too.
    ...withSynthesis(parseJsonObject(synthesis)),
    classroom: classroom.name,
    startYear: classroom.startYear,
    pupil: student.name,
    evaluation: student.evaluation ?? '',
    skills: skills.map((skill) => {
      const result = parseJsonObject(skill.data);
      if (!result || typeof result.picture !== 'string' || result.picture === '') {
        return { id: skill.id, parent: skill.parent, title: skill.title, depth: skill.depth, data: skill.data };
      }
      const source = result.picture;
      let member = members.get(source);
      const extension = source.split('.').pop()?.toLowerCase() ?? '';
      if (member === undefined && fileExtensions.includes(extension)) {
        member = `pictures/photo-${pictures.length + 1}.${extension}`;
        members.set(source, member);
        pictures.push({ member, source: source.replaceAll('\\', '/') });
      }
      const data = JSON.stringify({ ...result, picture: member ?? '' });
      return { id: skill.id, parent: skill.parent, title: skill.title, depth: skill.depth, data };
    }),
  }));
  return { documents, pictures };
}

function withSynthesis(synthesis: Record<string, unknown> | null): Pick<YearDocument, 'synthesis'> {
  return synthesis ? { synthesis } : {};
}

export interface ExportedNotebook {
  file: string;
  /** Photos that were no longer in the data folder. */
  missing: number;
}

/** Writes the notebook file of a pupil into `folder`; never replaces a file (" (2)"…). */
export async function exportNotebook(studentId: string, folder: string): Promise<ExportedNotebook> {
  const db = await Database.get();
  const years = await db.getNotebookYears(studentId);
  const pupil = years[years.length - 1].student.name;
  const { documents, pictures } = notebookDocuments(years);
  try {
    const written = await invoke<{ file: string; missing: string[] }>('export_notebook', {
      dataFolder: dataFolder(),
      folder,
      fileName: notebookFileName(pupil),
      notebook: newId(),
      pupil,
      years: documents,
      pictures,
    });
    return { file: written.file, missing: written.missing.length };
  } catch (failure) {
    throw new AppError(`Le carnet de ${pupil} n'a pas pu être exporté : ${explainDiskFull(String(failure))}`);
  }
}

/** A notebook file read and checked, its photos staged in the data folder. */
export interface NotebookPreview {
  staging: string;
  id: string;
  pupil: string;
  years: ImportedYear[];
  /** Per year, the skills acquired, the photos and whether it holds a synthesis. */
  counts: YearCounts[];
}

export interface YearCounts {
  acquired: number;
  photos: number;
  synthesis: boolean;
}

const refusal = (why: string) => `Ce fichier ne peut pas être importé : ${why}`;
const maxSkillsPerYear = 5000;
const maxText = 1 << 20;

function text(value: unknown, max: number): value is string {
  return typeof value === 'string' && value.length <= max;
}

/**
 * Checks one year of a file and gives it with its photos renamed; a photo the file does not
 * hold is dropped. Throws the French reason of a refusal.
 */
function checkedYear(value: unknown, index: number, pictures: Record<string, string>): ImportedYear {
  const damaged = () => new Error(refusal(`l'année ${index + 1} est abîmée.`));
  if (!isPlainObject(value)) throw damaged();
  const { classroom, startYear, pupil, evaluation, skills, synthesis } = value;
  if (!text(classroom, 255) || !text(pupil, 255) || !text(evaluation, maxText)) throw damaged();
  if (typeof startYear !== 'number' || !Number.isInteger(startYear) || startYear < 1900 || startYear > 2999) throw damaged();
  if (!Array.isArray(skills) || skills.length > maxSkillsPerYear) throw damaged();
  const ids = new Set<string>();
  const year: ImportedYear = { classroom, startYear, pupil, evaluation, skills: [], synthesis: checkedSynthesis(synthesis, index) };
  for (const skill of skills as unknown[]) {
    if (!isPlainObject(skill)) throw damaged();
    const { id, parent, title, depth, data } = skill;
    if (!text(id, 64) || id === '' || ids.has(id) || !text(title, 1000)) throw damaged();
    if (typeof depth !== 'number' || !Number.isInteger(depth) || depth < 0 || depth > skillDepth) throw damaged();
    // Parents come before their children, as the rows are stored.
    if (depth === 0 ? parent !== null : !text(parent, 64) || !ids.has(parent)) throw damaged();
    if (data !== null && !text(data, maxText)) throw damaged();
    ids.add(id);
    let stored = data as string | null;
    const result = parseJsonObject(stored);
    if (result && 'picture' in result) {
      const staged = typeof result.picture === 'string' ? pictures[result.picture] : undefined;
      const picture = staged ? `pictures${pathSeparator()}${staged}` : '';
      stored = JSON.stringify({ ...result, picture });
    }
    year.skills.push({ id, parent: parent as string | null, title, depth, data: stored });
  }
  return year;
}

/** The stored text of a year's synthesis, kept as it came; throws the reason of a refusal. */
function checkedSynthesis(value: unknown, index: number): string | null {
  if (value === undefined) return null;
  const damaged = (why: string) => new Error(refusal(`la synthèse de fin de cycle de l'année ${index + 1} ${why}`));
  if (!isPlainObject(value)) throw damaged('est abîmée.');
  const stored = JSON.stringify(value);
  if (stored.length > maxStoredSynthesis) throw damaged("est bien plus longue qu'une synthèse ne peut l'être.");
  return stored;
}

function countsOf(year: ImportedYear): YearCounts {
  let acquired = 0;
  let photos = 0;
  for (const skill of year.skills) {
    const result = parseJsonObject(skill.data);
    if (skill.depth === skillDepth && result?.valid === true) acquired += 1;
    if (typeof result?.picture === 'string' && result.picture !== '') photos += 1;
  }
  return { acquired, photos, synthesis: year.synthesis !== null };
}

/** Reads and checks a notebook file; its photos wait in the data folder until imported or discarded. */
export async function readNotebookFile(path: string): Promise<NotebookPreview> {
  let read: { staging: string; manifest: Record<string, unknown>; years: unknown[]; pictures: Record<string, string> };
  try {
    read = await invoke('read_notebook', { dataFolder: dataFolder(), archivePath: path });
  } catch (failure) {
    throw new AppError(explainDiskFull(String(failure)));
  }
  try {
    const years = read.years.map((year, index) => checkedYear(year, index, read.pictures));
    const newest = years[years.length - 1];
    return {
      staging: read.staging,
      id: String(read.manifest.notebook),
      pupil: newest.pupil,
      years,
      counts: years.map(countsOf),
    };
  } catch (failure) {
    await discardNotebookImport(read.staging);
    throw new AppError(failure instanceof Error ? failure.message : String(failure));
  }
}

/** Removes the staged photos of a notebook that is not imported. */
export async function discardNotebookImport(staging: string): Promise<void> {
  await invoke('discard_notebook_import', { dataFolder: dataFolder(), staging }).catch(() => undefined);
}

/**
 * Creates the pupil of a read notebook in `classroomId`: the database in one transaction,
 * then the photos moved in. If the database refuses, the photos are removed and nothing is
 * left of the import. Completes with the new pupil's identifier.
 */
export async function importNotebook(classroomId: string, preview: NotebookPreview, pupil = preview.pupil): Promise<string> {
  const db = await Database.get();
  let id: string;
  try {
    id = await db.importNotebook(classroomId, { id: preview.id, pupil, years: preview.years });
  } catch (failure) {
    await discardNotebookImport(preview.staging);
    if (failure instanceof AppError) throw failure;
    throw new AppError(`Le carnet n'a pas été importé : ${explainDiskFull(String(failure))}`);
  }
  try {
    await invoke('place_notebook_pictures', { dataFolder: dataFolder(), staging: preview.staging });
  } catch (failure) {
    // The pupil is there; the photos stay staged and the next import moves them in.
    throw new AppError(`${pupil} a été importé, mais ses photos n'ont pas pu être rangées : ${explainDiskFull(String(failure))}`);
  }
  return id;
}

/**
 * At start: photos an import killed after its database write left staged are moved in (the
 * database may name them). A failure only leaves them staged for the next try.
 */
export async function settleNotebookImports(): Promise<void> {
  await invoke('settle_notebook_imports', { dataFolder: dataFolder() }).catch(() => undefined);
}
