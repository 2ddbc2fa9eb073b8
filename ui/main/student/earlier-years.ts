// What the pupil page shows of the child's earlier school years: the years with how many
// skills were acquired in each, and for a skill of this year the earlier year in which the
// same skill (same title in a domain of the same title) was acquired.
import type { EarlierAcquired, EarlierYear } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { schoolYearMonths } from '../../shared/skill-model';
import { sectionOf } from '../school-year/next-section';

export interface EarlierYearEntry extends EarlierYear {
  acquiredCount: number;
}

export interface EarlierYears {
  /** The pupil row these years are the earlier years of. */
  owner: string;
  years: EarlierYearEntry[];
  /** By `acquiredKey` of domain and skill title: where and when it was first met as valid. */
  acquired: Map<string, string>;
}

/** "2024/2025" for a classroom starting in 2024. */
export const schoolYearLabel = (startYear: number): string => `${startYear}/${startYear + 1}`;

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
 * `acquired` in the same order, so the earliest year met last wins: a skill tells when it
 * was first acquired.
 */
export function earlierYears(owner: string, years: readonly EarlierYear[], acquired: readonly EarlierAcquired[]): EarlierYears {
  const byStudent = new Map(years.map((year) => [year.student, year]));
  const counts = new Map<string, number>();
  const texts = new Map<string, string>();
  for (const skill of acquired) {
    const year = byStudent.get(skill.student);
    if (!year) continue;
    counts.set(skill.student, (counts.get(skill.student) ?? 0) + 1);
    texts.set(acquiredKey(skill.domain, skill.title), acquiredText(year, skill.obtainingMonth));
  }
  return {
    owner,
    years: years.map((year) => ({ ...year, acquiredCount: counts.get(year.student) ?? 0 })),
    acquired: texts,
  };
}
