// A pupil's notebook handed from one school to the next as one file: every school year of
// the child, with results, comments, assessments and photos. The host writes and reads the
// archive; this side gathers the years from the repository and checks what a file holds
// before anything of it is written.
import { AppError, logError } from './app-error';
import { Database, type ImportedYear, type NotebookYearRows } from './database';
import { diskFullMessage, explainDiskFull } from './disk-full';
import { fileNamePart } from './export-file-name';
import { FileStore, pathSeparator } from './file-store';
import { invoke } from './host';
import { isPlainObject, parseJsonObject } from './json-object';
import { SkillMapper } from './skill-mapper';
import { domainDepth, newId, skillDepth } from './skill-model';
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
  // What the import would refuse is never written: the file must import again.
  const tooLong = documents.find((year) => year.synthesis && !synthesisFits(year.synthesis));
  if (tooLong) {
    throw new AppError(
      `Le carnet de ${pupil} n'a pas pu être exporté : la synthèse de fin de cycle de ${tooLong.classroom} ` +
        `(${tooLong.startYear}-${tooLong.startYear + 1}) est plus longue qu'un carnet ne peut en contenir.`,
    );
  }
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
  /** The staged photos the years name: only they move into the pictures folder. */
  pictures: string[];
}

export interface YearCounts {
  acquired: number;
  photos: number;
  synthesis: boolean;
}

/** Why a file is refused, as the teacher reads it: the file she chose, and what to do. */
function refusal(file: string, why: string): string {
  return `Le fichier « ${file} » n'a pas été importé. ${why}`;
}
const damagedFile = "Ce carnet est abîmé ou incomplet : demandez à la personne qui vous l'a transmis de l'exporter à nouveau.";
const maxSkillsPerYear = 5000;
const maxText = 1 << 20;

function text(value: unknown, max: number): value is string {
  return typeof value === 'string' && value.length <= max;
}

/** A refusal of the file whose cause goes to the log, not to the teacher. */
class Refusal extends Error {
  constructor(
    readonly why: string,
    readonly detail: string,
  ) {
    super(why);
  }
}

/**
 * Checks one year of a file and gives it as the database will store it: each result with
 * its known members only, its photo renamed to the staged one (a photo the file does not
 * hold is dropped), whose name joins `named`. Throws a Refusal.
 */
function checkedYear(value: unknown, index: number, staged: ReadonlyMap<string, string>, named: Set<string>): ImportedYear {
  const damaged = (cause: string) => new Refusal(damagedFile, `year ${index + 1}: ${cause}`);
  if (!isPlainObject(value)) throw damaged('not an object');
  const { classroom, startYear, pupil, evaluation, skills, synthesis } = value;
  if (!text(classroom, 255) || !text(pupil, 255) || !text(evaluation, maxText)) throw damaged('classroom, pupil or evaluation');
  if (typeof startYear !== 'number' || !Number.isInteger(startYear) || startYear < 1900 || startYear > 2999) throw damaged('startYear');
  if (!Array.isArray(skills) || skills.length > maxSkillsPerYear) throw damaged('skills');
  const ids = new Set<string>();
  const year: ImportedYear = { classroom, startYear, pupil, evaluation, skills: [], synthesis: checkedSynthesis(synthesis, index) };
  for (const [position, skill] of (skills as unknown[]).entries()) {
    if (!isPlainObject(skill)) throw damaged(`skill ${position} is not an object`);
    const { id, parent, title, depth, data } = skill;
    if (!text(id, 64) || id === '' || ids.has(id) || !text(title, 1000)) throw damaged(`skill ${position}: id or title`);
    if (typeof depth !== 'number' || !Number.isInteger(depth) || depth < 0 || depth > skillDepth) throw damaged(`skill ${position}: depth`);
    // Parents come before their children, as the rows are stored.
    if (depth === 0 ? parent !== null : !text(parent, 64) || !ids.has(parent)) throw damaged(`skill ${position}: parent`);
    if (data !== null && !text(data, maxText)) throw damaged(`skill ${position}: data`);
    ids.add(id);
    year.skills.push({ id, parent: parent as string | null, title, depth, data: storedData(depth, data, staged, named) });
  }
  return year;
}

/** A row's `data` as this program writes it, whatever the file held. */
function storedData(depth: number, data: string | null, staged: ReadonlyMap<string, string>, named: Set<string>): string | null {
  const parsed = parseJsonObject(data);
  if (depth === domainDepth) return data === null ? null : SkillMapper.domainOptionsFrom(parsed);
  if (depth !== skillDepth) return null;
  if (data === null) return null;
  const record = SkillMapper.resultRecordFrom(parsed);
  // A map, not an object: a name such as "constructor" names no photo.
  const photo = staged.get(record.picture);
  if (photo !== undefined) named.add(photo);
  record.picture = photo === undefined ? '' : `pictures${pathSeparator()}${photo}`;
  return JSON.stringify(record);
}

/** True when a synthesis fits a notebook file, measured as the import measures it. */
function synthesisFits(synthesis: Record<string, unknown>): boolean {
  return JSON.stringify(synthesis).length <= maxStoredSynthesis;
}

/** The stored text of a year's synthesis, kept as it came; throws a Refusal. */
function checkedSynthesis(value: unknown, index: number): string | null {
  if (value === undefined) return null;
  const synthesis = `La synthèse de fin de cycle de l'année ${index + 1} du carnet`;
  if (!isPlainObject(value)) {
    throw new Refusal(`${synthesis} est abîmée : demandez à la personne qui vous l'a transmis de l'exporter à nouveau.`, `year ${index + 1}: synthesis`);
  }
  if (!synthesisFits(value)) {
    throw new Refusal(`${synthesis} est bien plus longue qu'une synthèse ne peut l'être.`, `year ${index + 1}: synthesis too long`);
  }
  return JSON.stringify(value);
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

function fileName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}

/** Reads and checks a notebook file; its photos wait in the data folder until imported or discarded. */
export async function readNotebookFile(path: string): Promise<NotebookPreview> {
  // What the start left to settle is settled first, so that it never takes this import's folder.
  await settling;
  let read: { staging: string; manifest: Record<string, unknown>; years: unknown[]; pictures: Record<string, string> };
  try {
    read = await invoke('read_notebook', { dataFolder: dataFolder(), archivePath: path });
  } catch (failure) {
    throw new AppError(explainDiskFull(String(failure)));
  }
  try {
    const staged = new Map(Object.entries(read.pictures));
    const named = new Set<string>();
    const years = read.years.map((year, index) => checkedYear(year, index, staged, named));
    const newest = years[years.length - 1];
    return {
      staging: read.staging,
      id: String(read.manifest.notebook),
      pupil: newest.pupil,
      years,
      counts: years.map(countsOf),
      pictures: [...named],
    };
  } catch (failure) {
    await discardNotebookImport(read.staging);
    if (!(failure instanceof Refusal)) throw failure;
    logError(`the notebook ${path} was refused: ${failure.detail}`);
    throw new AppError(refusal(fileName(path), failure.why));
  }
}

/** Removes the staged photos of a notebook that is not imported. */
export async function discardNotebookImport(staging: string): Promise<void> {
  await settleImport(staging, []).catch(() => undefined);
}

function settleImport(staging: string, keep: readonly string[]): Promise<unknown> {
  return invoke('settle_notebook_import', { dataFolder: dataFolder(), staging, keep });
}

/** Ends an import cut off or failed: the photos the database names stay, the others go. */
async function settleByDatabase(db: Database, staging: string, pictures: readonly string[]): Promise<void> {
  const inUse = await db.picturesInUse(pictures);
  await settleImport(staging, [...inUse]);
}

/** What the teacher reads when the database did not take an import, its cause logged. */
function importFailure(pupil: string, failure: unknown): AppError {
  if (failure instanceof AppError) return failure;
  const cause = String(failure);
  logError(`the notebook of ${pupil} was not imported: ${cause}`);
  const why = explainDiskFull(cause) === diskFullMessage ? diskFullMessage : 'Rien n’a été modifié ; vous pouvez recommencer.';
  return new AppError(`Le carnet de ${pupil} n'a pas été importé. ${why}`);
}

/**
 * Creates the pupil of a read notebook in `classroomId`: the photos the years name move into
 * the pictures folder, then the database takes the pupil and its years in one transaction,
 * then the staging folder goes. If anything fails, what the database does not name is
 * removed and nothing is left of the import; if the program is killed midway, the next
 * start does the same. Completes with the new pupil's identifier.
 */
export async function importNotebook(classroomId: string, preview: NotebookPreview, pupil = preview.pupil): Promise<string> {
  const db = await Database.get();
  try {
    await invoke('place_notebook_pictures', { dataFolder: dataFolder(), staging: preview.staging, pictures: preview.pictures });
  } catch (failure) {
    await settleImport(preview.staging, []).catch(() => undefined);
    throw importFailure(pupil, failure);
  }
  let id: string;
  try {
    id = await db.importNotebook(classroomId, { id: preview.id, pupil, years: preview.years });
  } catch (failure) {
    // Left to the next start if the database cannot even say what it names.
    await settleByDatabase(db, preview.staging, preview.pictures).catch(() => undefined);
    throw importFailure(pupil, failure);
  }
  // The pupil and its photos are in place; a staging folder left here goes at the next start.
  await settleImport(preview.staging, preview.pictures).catch((failure: unknown) =>
    logError(`the staging folder of an import was not removed: ${String(failure)}`),
  );
  return id;
}

let settling: Promise<void> = Promise.resolve();

async function settleAll(): Promise<void> {
  const pending = await invoke<Array<{ staging: string; pictures: string[] }>>('list_notebook_imports', { dataFolder: dataFolder() });
  if (pending.length === 0) return;
  const db = await Database.get();
  for (const { staging, pictures } of pending) await settleByDatabase(db, staging, pictures);
}

/**
 * Ends every import that a kill or a failure left unsettled: the photos the database names
 * stay, the others go. Run at start, before any import can begin, and before the data folder
 * moves (its staging folders would not move with it). A failure leaves them for the next try.
 */
export function settleNotebookImports(): Promise<void> {
  settling = settleAll().catch((failure: unknown) => logError(`notebook imports were not settled: ${String(failure)}`));
  return settling;
}
