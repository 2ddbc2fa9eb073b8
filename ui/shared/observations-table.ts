// The table of "Observations de la classe", computed from the counts: one row per pupil, one
// cell per domain holding the results recorded in the chosen period, the pupil's total and the
// month of the pupil's latest result, and the "Peu observé" marks. Shared by the classroom
// page and the print window, so that the sheet shows exactly what the screen shows.
import { schoolYearMonths } from './skill-model';
import type { ClassroomObservations, ObservationDomain, ObservationPupil } from './observations';

/** One month, a run of months of the school year (September to August), or the whole year. */
export type ObservationPeriod =
  | { kind: 'year' }
  | { kind: 'month'; month: string }
  | { kind: 'months'; start: string; end: string };

export type ObservationSort = 'name' | 'fewest';

/** The settings member that keeps the teacher's period. */
export const periodSetting = 'observationsPeriod';

const isMonth = (value: unknown): value is string => typeof value === 'string' && schoolYearMonths.includes(value);
const position = (month: string): number => schoolYearMonths.indexOf(month);

/** The period kept in the settings, or the whole year when there is none or it makes no sense. */
export function periodFromSettings(value: unknown): ObservationPeriod {
  if (typeof value !== 'object' || value === null) return { kind: 'year' };
  const record = value as Record<string, unknown>;
  if (record.kind === 'month' && isMonth(record.month)) return { kind: 'month', month: record.month };
  if (record.kind === 'months' && isMonth(record.start) && isMonth(record.end) && position(record.start) <= position(record.end)) {
    return { kind: 'months', start: record.start, end: record.end };
  }
  return { kind: 'year' };
}

/** The months (their places in the school year) that a period holds. */
export function periodMonths(period: ObservationPeriod): Set<number> {
  if (period.kind === 'month') return new Set([position(period.month)]);
  const [first, last] = period.kind === 'months' ? [position(period.start), position(period.end)] : [0, schoolYearMonths.length - 1];
  const months = new Set<number>();
  for (let month = first; month <= last; month++) months.add(month);
  return months;
}

/** The period as the teacher reads it above the table and on the sheet. */
export function periodLabel(period: ObservationPeriod): string {
  if (period.kind === 'month') return period.month;
  if (period.kind === 'months') return period.start === period.end ? period.start : `De ${period.start} à ${period.end}`;
  return "Toute l'année";
}

/**
 * The "Peu observé" threshold of a column: half its median, rounded down. A median of 1 or 2
 * already singles out the pupils with nothing or almost nothing where the others have some.
 */
export function lowThreshold(values: readonly number[]): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  const median = sorted.length % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return Math.floor(median / 2);
}

/**
 * Which values of a column are "Peu observé": at or below the column's threshold while more
 * than half of the class is above it. A column where most pupils have little is not marked at
 * all: it says the domain was left aside, not that some children were.
 */
export function lowMarks(values: readonly number[]): boolean[] {
  const threshold = lowThreshold(values);
  const above = values.filter((value) => value > threshold).length;
  const most = above * 2 > values.length;
  return values.map((value) => most && value <= threshold);
}

/** The rule, in the words shown under the table and on the sheet. */
export const lowRuleText =
  "« Peu observé » : une case est marquée quand elle compte au plus la moitié de la médiane de sa colonne (arrondie à l'unité inférieure) alors que plus de la moitié des élèves en comptent davantage ; un élève dont le total est marqué l'est sur toute sa ligne.";

export interface ObservationRow {
  pupil: ObservationPupil;
  /** Results of the period, one per domain in the table's order. */
  cells: number[];
  marked: boolean[];
  total: number;
  /** The total is "Peu observé": the whole row is. */
  rowMarked: boolean;
  /** The month of the pupil's latest result of the year, whatever the period; null without one. */
  latestMonth: string | null;
}

export interface ObservationTable {
  domains: ObservationDomain[];
  rows: ObservationRow[];
  /** Results recorded without a month, counted in no period. */
  undated: number;
}

/** The table for `period`, its rows in the side menu's order or by fewest observations first. */
export function observationTable(
  data: Pick<ClassroomObservations, 'pupils' | 'domains' | 'counts'>,
  period: ObservationPeriod,
  sort: ObservationSort = 'name',
): ObservationTable {
  const months = periodMonths(period);
  const column = new Map(data.domains.map((domain, index) => [domain.id, index]));
  const byPupil = new Map(data.pupils.map((pupil) => [pupil.id, { cells: data.domains.map(() => 0), latest: -1 }]));
  let undated = 0;
  for (const count of data.counts) {
    const pupil = byPupil.get(count.student);
    const index = column.get(count.domain);
    if (!pupil || index === undefined) continue;
    if (!isMonth(count.month)) {
      undated += count.count;
      continue;
    }
    const month = position(count.month);
    pupil.latest = Math.max(pupil.latest, month);
    if (months.has(month)) pupil.cells[index] += count.count;
  }
  const rows = data.pupils.map((pupil): ObservationRow => {
    const { cells, latest } = byPupil.get(pupil.id)!;
    return {
      pupil,
      cells,
      marked: [],
      total: cells.reduce((sum, value) => sum + value, 0),
      rowMarked: false,
      latestMonth: latest >= 0 ? schoolYearMonths[latest] : null,
    };
  });
  data.domains.forEach((_domain, index) => {
    lowMarks(rows.map((row) => row.cells[index])).forEach((marked, at) => (rows[at].marked[index] = marked));
  });
  lowMarks(rows.map((row) => row.total)).forEach((marked, at) => (rows[at].rowMarked = marked));
  // The sort is stable: pupils of the same total stay in the side menu's order.
  if (sort === 'fewest') rows.sort((a, b) => a.total - b.total);
  return { domains: data.domains, rows, undated };
}

/** The pupils the tick button "Sélectionner les peu observés" chooses: a row or a cell marked. */
export function lowObservedPupils(table: ObservationTable): string[] {
  return table.rows.filter((row) => row.rowMarked || row.marked.some(Boolean)).map((row) => row.pupil.id);
}

/** The first calendar year of the school year under way (September to August). */
export function currentSchoolStartYear(now: Date = new Date()): number {
  return now.getMonth() >= 8 ? now.getFullYear() : now.getFullYear() - 1;
}

/** Whether the classroom is archived: read back as 0 or 1, a row made in the page may still hold a boolean. */
export function isArchived(classroom: { archived: unknown }): boolean {
  return Number(classroom.archived) === 1;
}

/** A classroom whose table can only be read: archived, or of a school year already over. */
export function isReadOnlyYear(classroom: { startYear: unknown; archived: unknown }, now: Date = new Date()): boolean {
  if (isArchived(classroom)) return true;
  return typeof classroom.startYear === 'number' && classroom.startYear < currentSchoolStartYear(now);
}
