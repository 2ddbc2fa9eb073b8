// What the synthesis form reads and what it does to a record, apart from the screen.
import { AppError } from '../../shared/app-error';
import type { ClassroomRow, Database, EarlierSynthesis, StudentRow } from '../../shared/database';
import { suggestSynthesis, type Suggestion } from '../../shared/synthesis/suggestion';
import { currentSynthesisModel, firstNameOf, synthesisModel, type SynthesisLevel } from '../../shared/synthesis/synthesis-model';
import type { SynthesisRecord } from '../../shared/synthesis/synthesis-record';
import { pupilWrites } from '../student/ordered-writes';

/** Everything the form shows of one pupil, read together so that it all belongs to that pupil. */
export interface SynthesisForm {
  student: StudentRow;
  classroom: ClassroomRow | null;
  record: SynthesisRecord;
  suggestions: Map<string, Suggestion>;
  /** The syntheses of the child's earlier years, the year before first. */
  earlier: EarlierSynthesis[];
}

/**
 * Reads the form of one pupil. The pupil page's writes, the synthesis's own among them, run
 * in a queue: the synthesis is read once those queued before have landed, so that coming
 * back to a pupil quickly shows (and goes on from) the latest text, never an older one.
 */
export async function readSynthesisForm(db: Database, studentId: string, classroomId: string): Promise<SynthesisForm> {
  await pupilWrites.settled();
  const [student, classroom, record, skills, earlier] = await Promise.all([
    db.getStudent(studentId),
    // A classroom that cannot be read (its error already shown) only leaves the breadcrumb out.
    db.getClassroom(classroomId).catch((failure: unknown) => {
      if (failure instanceof AppError) return null;
      throw failure;
    }),
    db.getSynthesis(studentId),
    db.getCycleSkills(studentId),
    db.getEarlierSyntheses(studentId),
  ]);
  const model = synthesisModel(record.model) ?? currentSynthesisModel;
  return { student, classroom, record, suggestions: suggestSynthesis(model, skills), earlier };
}

/** The first name of the level columns: the one the teacher corrected, else the one read from the name. */
export function firstNameOnForm(record: SynthesisRecord, pupilName: string): string {
  return record.firstName ?? firstNameOf(pupilName);
}

/** The record with every item left empty given its suggested level; ticked items stay as they are. */
export function withSuggestions(record: SynthesisRecord, suggestions: ReadonlyMap<string, Suggestion>): SynthesisRecord {
  const levels: Record<string, SynthesisLevel> = { ...record.levels };
  for (const [item, suggestion] of suggestions) if (suggestion.level) levels[item] ??= suggestion.level;
  return { ...record, levels };
}

/**
 * The record with what an earlier synthesis of the same form holds where it is still empty:
 * the levels of the items not ticked and the texts not written. Nothing written is replaced.
 */
export function withEarlierSynthesis(record: SynthesisRecord, earlier: SynthesisRecord): SynthesisRecord {
  if (earlier.laterForm || earlier.model !== record.model) return record;
  const levels = { ...earlier.levels, ...record.levels };
  const texts = { ...record.texts };
  for (const [domain, text] of Object.entries(earlier.texts)) if (!texts[domain]?.trim()) texts[domain] = text;
  return { ...record, levels, texts };
}

/** How many rows or texts an earlier synthesis would fill on the record. */
export function earlierFills(record: SynthesisRecord, earlier: SynthesisRecord): number {
  const taken = withEarlierSynthesis(record, earlier);
  const levels = Object.keys(taken.levels).length - Object.keys(record.levels).length;
  const texts = Object.keys(taken.texts).filter((domain) => taken.texts[domain] !== record.texts[domain]).length;
  return levels + texts;
}

/** The record with `item` at `level`, or cleared when it already was at that level. */
export function toggledLevel(record: SynthesisRecord, item: string, level: SynthesisLevel): SynthesisRecord {
  const levels = { ...record.levels };
  if (levels[item] === level) delete levels[item];
  else levels[item] = level;
  return { ...record, levels };
}

/** "3 acquises sur 5", shown beside a suggestion under the heading "D'après le cahier". */
export function suggestionText(suggestion: Suggestion): string {
  return `${suggestion.acquired} acquise${suggestion.acquired > 1 ? 's' : ''} sur ${suggestion.total}`;
}

// The list stays short: the first skills say why, the count says how many more.
const shownSkills = 8;

/** The skills a suggestion used, one a line, with how many more were counted. */
export function suggestionDetail(suggestion: Suggestion): string[] {
  const lines = suggestion.skills.slice(0, shownSkills).map((skill) => `${skill.valid ? '✓' : '–'} ${skill.title}`);
  const more = suggestion.skills.length - shownSkills;
  if (more > 0) lines.push(`… et ${more} autre${more > 1 ? 's' : ''}`);
  if (!suggestion.level) lines.push('Trop peu de compétences notées acquises pour suggérer un niveau.');
  return lines;
}
