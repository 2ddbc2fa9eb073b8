// A pupil's synthesis as stored in `student_synthesis.data`: the model it was written on,
// the level the teacher ticked for each item, the text of each domain and the date on the
// sheet, and the first name the teacher corrected. A level or a text under an item or a
// domain the model no longer has is kept aside, written back with the record and never
// dropped; anything else a damaged or foreign record holds is dropped, never trusted.
import { isPlainObject, parseJsonObject } from '../json-object';
import { currentSynthesisModel, modelItems, synthesisLevels, synthesisModel, type SynthesisLevel, type SynthesisModel } from './synthesis-model';

export interface SynthesisRecord {
  model: string;
  levels: Record<string, SynthesisLevel>;
  texts: Record<string, string>;
  /** The date on the sheet, "YYYY-MM-DD"; empty until the teacher first writes. */
  date: string;
  /** The first name the level columns use, when the teacher corrected the one read from the name. */
  firstName?: string;
  /** Levels stored under items the model no longer has. */
  retiredLevels?: Record<string, SynthesisLevel>;
  /** Texts stored under domains the model no longer has. */
  retiredTexts?: Record<string, string>;
  /** Set on reading a synthesis of a form only a later version knows: it is not shown nor replaced. */
  laterForm?: string;
}

// A text of the form is a few lines beside its domain; the cap keeps the sheet to two pages
// at most even with every text at its longest.
export const maxSynthesisText = 800;

// A first name is a few words at most.
export const maxFirstName = 60;

// The stored text of a synthesis, as a notebook file may carry it: the current form with every
// text at its longest takes about 6 000 characters (under 30 000 however its texts escape);
// the cap leaves room for a later, larger form.
export const maxStoredSynthesis = 64 * 1024;

export function emptySynthesis(model: SynthesisModel = currentSynthesisModel): SynthesisRecord {
  return { model: model.id, levels: {}, texts: {}, date: '' };
}

const isLevel = (value: unknown): value is SynthesisLevel => synthesisLevels.includes(value as SynthesisLevel);

/** The stored text read back; null, damaged or unknown-model records give an empty synthesis. */
export function parseSynthesis(text: string | null | undefined): SynthesisRecord {
  return synthesisFrom(parseJsonObject(text));
}

/** A synthesis from a value that may hold anything (a parsed column, an event's payload). */
export function synthesisFrom(value: unknown): SynthesisRecord {
  const stored = isPlainObject(value) ? value : null;
  const model = synthesisModel(typeof stored?.model === 'string' ? stored.model : '') ?? currentSynthesisModel;
  const record = emptySynthesis(model);
  if (stored && typeof stored.model === 'string' && stored.model !== model.id) return { ...record, laterForm: stored.model };
  // A record already read, sent on to the print window, still says it is of a later form.
  if (stored && typeof stored.laterForm === 'string') return { ...record, laterForm: stored.laterForm };
  if (!stored || stored.model !== model.id) return record;
  const items = new Set(modelItems(model).map((item) => item.id));
  const domains = new Set(model.domains.map((domain) => domain.id));
  const retiredLevels: Record<string, SynthesisLevel> = {};
  const retiredTexts: Record<string, string> = {};
  if (isPlainObject(stored.levels)) {
    for (const [id, level] of Object.entries(stored.levels)) {
      if (isLevel(level)) (items.has(id) ? record.levels : retiredLevels)[id] = level;
    }
  }
  if (isPlainObject(stored.retiredLevels)) {
    for (const [id, level] of Object.entries(stored.retiredLevels)) if (!items.has(id) && isLevel(level)) retiredLevels[id] = level;
  }
  if (isPlainObject(stored.texts)) {
    for (const [id, value] of Object.entries(stored.texts)) {
      if (typeof value === 'string') (domains.has(id) ? record.texts : retiredTexts)[id] = value.slice(0, maxSynthesisText);
    }
  }
  if (isPlainObject(stored.retiredTexts)) {
    for (const [id, value] of Object.entries(stored.retiredTexts)) {
      if (!domains.has(id) && typeof value === 'string') retiredTexts[id] = value.slice(0, maxSynthesisText);
    }
  }
  if (Object.keys(retiredLevels).length > 0) record.retiredLevels = retiredLevels;
  if (Object.keys(retiredTexts).length > 0) record.retiredTexts = retiredTexts;
  if (typeof stored.firstName === 'string' && stored.firstName.trim()) record.firstName = stored.firstName.trim().slice(0, maxFirstName);
  if (typeof stored.date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(stored.date)) record.date = stored.date;
  return record;
}

/** Whether the teacher wrote anything on it. */
export function isWritten(record: SynthesisRecord): boolean {
  return filledItems(record) > 0 || Object.values(record.texts).some((text) => text.trim() !== '');
}

/** How many items of its model have a level ticked. */
export function filledItems(record: SynthesisRecord): number {
  return Object.keys(record.levels).length;
}

/** How many items its model has. */
export function itemCount(record: SynthesisRecord): number {
  return modelItems(synthesisModel(record.model) ?? currentSynthesisModel).length;
}

/** "YYYY-MM-DD" of a local date. */
export function isoDay(date: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** "20/06/2026" for "2026-06-20"; empty for an empty date. */
export function frenchDate(day: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return match ? `${match[3]}/${match[2]}/${match[1]}` : '';
}
