// What the pupil page shows of the child's earlier school years: the years with how many
// skills were acquired in each, and for a skill of this year the latest earlier year in which
// the same skill (same title in a domain of the same title) was acquired, with its comment.
import type { EarlierAcquired, EarlierYear } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { schoolYearLabel } from '../../shared/school-year-label';
import { schoolYearMonths } from '../../shared/skill-model';
import { sectionOf } from '../school-year/next-section';

export interface EarlierYearEntry extends EarlierYear {
  acquiredCount: number;
}

/** The latest earlier year a skill was acquired in. */
export interface EarlierAcquisition {
  /** "Acquise en Moyenne section, mars 2025". */
  text: string;
  /** What the teacher noted that year ("Jusqu'à 60"), or an empty text. */
  comment: string;
}

export interface EarlierYears {
  /** The pupil row these years are the earlier years of. */
  owner: string;
  years: EarlierYearEntry[];
  /** By `acquiredKey` of domain and skill title: the latest year it was valid in. */
  acquired: Map<string, EarlierAcquisition>;
}

/**
 * The month of a school year with its calendar year, "mars 2025" for "Mars" of a classroom
 * starting in 2024: September to December fall in the starting year, the rest in the next.
 * An unknown month gives an empty text.
 */
export function monthOfSchoolYear(month: string, startYear: number): string {
  const index = schoolYearMonths.indexOf(month);
  if (index < 0) return '';
  const september = schoolYearMonths.indexOf('Septembre');
  const january = schoolYearMonths.indexOf('Janvier');
  const year = index >= september && index < january ? startYear : startYear + 1;
  return `${month.toLocaleLowerCase('fr')} ${year}`;
}

/** The school-year month name of a date, "Mars" in March. */
export function schoolMonthOf(date: Date): string {
  // The list starts in September, month 8 of the calendar.
  return schoolYearMonths[(date.getMonth() + 4) % 12];
}

// Titles typed by the teacher over several years may differ in case or surrounding blanks.
const normalized = (title: string): string => title.trim().replace(/\s+/g, ' ').toLocaleLowerCase('fr');

export const acquiredKey = (domain: string, skill: string): string => `${normalized(domain)}\u0000${normalized(skill)}`;

/** "en Petite section" when the classroom's name names one section, else the classroom's name. */
function whereText(classroomName: string): string {
  const section = sectionOf(classroomName, undefined, builtInModels);
  return section ? `en ${section}` : `en classe « ${classroomName} »`;
}

export function acquiredText(year: EarlierYear, obtainingMonth: string): string {
  const when = monthOfSchoolYear(obtainingMonth, year.startYear) || schoolYearLabel(year.startYear);
  return `Acquise ${whereText(year.classroomName)}, ${when}`;
}

/**
 * Puts the years and their acquired skills together. `years` come the year before first and
 * `acquired` in the same order, so the first met is the latest: a skill validated again in
 * a later year (with a new level in its comment) tells of that year, not of the first one.
 */
export function earlierYears(owner: string, years: readonly EarlierYear[], acquired: readonly EarlierAcquired[]): EarlierYears {
  const byStudent = new Map(years.map((year) => [year.student, year]));
  const counts = new Map<string, number>();
  const latest = new Map<string, EarlierAcquisition>();
  for (const skill of acquired) {
    const year = byStudent.get(skill.student);
    if (!year) continue;
    counts.set(skill.student, (counts.get(skill.student) ?? 0) + 1);
    const key = acquiredKey(skill.domain, skill.title);
    if (!latest.has(key)) latest.set(key, { text: acquiredText(year, skill.obtainingMonth), comment: skill.comment.trim() });
  }
  return {
    owner,
    years: years.map((year) => ({ ...year, acquiredCount: counts.get(year.student) ?? 0 })),
    acquired: latest,
  };
}
