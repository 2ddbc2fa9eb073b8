// The pupils' earlier school years come with the print data only when the settings sent with
// it print them. Turned on later in the print window, the switch asks the main window for the
// years of the notebooks shown; each request carries a token, and an answer counts only for
// the request still waited for: a late answer for other notebooks, or for a switch turned off
// since, is dropped.
import type { EarlierNotebook } from '../shared/database';
import { isPlainObject } from '../shared/json-object';
import type { Notebook } from './notebook/notebook-data';

export function isEarlierNotebook(value: unknown): value is EarlierNotebook {
  return isPlainObject(value) && isPlainObject(value.student) && isPlainObject(value.classroom) && Array.isArray(value.skills);
}

/** The main window's "earlier-years": the years by pupil, or null when it could not read them. */
export interface EarlierYearsAnswer {
  token: string;
  years: Record<string, EarlierNotebook[]> | null;
}

export function asEarlierYearsAnswer(payload: unknown): EarlierYearsAnswer | null {
  if (!isPlainObject(payload) || typeof payload.token !== 'string') return null;
  if (payload.failed === true) return { token: payload.token, years: null };
  const { years } = payload;
  if (!isPlainObject(years)) return null;
  const checked: Record<string, EarlierNotebook[]> = {};
  for (const [id, list] of Object.entries(years)) {
    if (!Array.isArray(list) || !list.every(isEarlierNotebook)) return null;
    checked[id] = list;
  }
  return { token: payload.token, years: checked };
}

/** `notebooks`, each with its pupil's earlier years when there are any. */
export function withEarlierYears(notebooks: readonly Notebook[], years: Record<string, EarlierNotebook[]>): Notebook[] {
  return notebooks.map((notebook) => {
    const earlierYears = Object.hasOwn(years, notebook.student.id) ? years[notebook.student.id] : undefined;
    return earlierYears && earlierYears.length > 0 ? { ...notebook, earlierYears } : notebook;
  });
}

/** One request on its way: the notebooks it asks for, and what waits for its answer. */
export interface EarlierYearsAsked {
  token: string;
  notebooks: readonly Notebook[];
  /** Resolves once answered or dropped. */
  settled: Promise<void>;
  settle(): void;
}

export function earlierYearsAsked(token: string, notebooks: readonly Notebook[]): EarlierYearsAsked {
  let settle = () => {};
  const settled = new Promise<void>((resolve) => {
    settle = resolve;
  });
  return { token, notebooks, settled, settle };
}

/**
 * The notebooks to show for `answer`: `asked`'s with their earlier years when the answer is
 * that request's, its notebooks are still the ones shown and the switch is still on; else null.
 */
export function answeredNotebooks(
  answer: EarlierYearsAnswer,
  asked: EarlierYearsAsked | null,
  shown: readonly Notebook[] | null,
  switchOn: boolean,
): Notebook[] | null {
  if (!asked || answer.token !== asked.token || answer.years === null) return null;
  if (shown !== asked.notebooks || !switchOn) return null;
  return withEarlierYears(asked.notebooks, answer.years);
}
