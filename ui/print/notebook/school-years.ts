// The school years a printed notebook holds. Usually one, this year's, printed as it always
// was. With "Années précédentes" on, a child carried over from earlier classrooms gets every
// earlier year first, the earliest first, then this year, each under a heading naming its
// classroom and school year.
import type { ClassroomRow, StudentRow } from '../../shared/database';
import { isEmptyAssessment } from '../../shared/assessment-html';
import { schoolYearLabel } from '../../shared/school-year-label';
import { showsEarlierYears, type Settings } from '../../shared/settings';
import { schoolYearMonths, type StudentTree } from '../../shared/skill-model';
import type { Notebook } from './notebook-data';
import { printedSkills, type PrintDomain } from './notebook-selection';

export interface PrintedYear {
  startYear: number;
  /** The pupil row of that year, whose assessment the year's assessment page holds. */
  student: StudentRow;
  skills: StudentTree;
  /** What the layout reads: the chosen period this year, the whole school year before. */
  settings: Settings;
  /** "Petite section — année scolaire 2024/2025"; null when the notebook holds this year alone. */
  heading: string | null;
  /** Whether it is the year being printed, the one this year's teacher signs. */
  current: boolean;
  /**
   * The one line printed instead of the year's results when it has none to print, or null
   * (always null for a notebook of this year alone, which prints as it always did).
   */
  emptyNote: string | null;
  /** Whether the year's assessment page prints: this year's always (it is signed), an earlier one's when it says something. */
  assessmentPage: boolean;
  /** Whether the year starts a new sheet: after a year that printed more than its heading. */
  newSheet: boolean;
}

type YearClassroom = Pick<ClassroomRow, 'name' | 'startYear'>;

/** "Petite section — année scolaire 2024/2025". */
export function yearHeading(classroom: YearClassroom): string {
  const year = schoolYearLabel(classroom.startYear);
  const name = typeof classroom.name === 'string' ? classroom.name : '';
  return year ? `${name} — année scolaire ${year}` : name;
}

export const noEarlierResult = "Aucun résultat n'a été enregistré cette année-là.";
export const noResultInPeriod = "Aucun résultat n'a été enregistré sur la période choisie.";

/** The years `notebook` prints, in the order they print. */
export function printedYears(notebook: Notebook, classroom: YearClassroom, settings: Settings): PrintedYear[] {
  const earlier = showsEarlierYears(settings) ? (notebook.earlierYears ?? []) : [];
  const assessmentPage = Boolean(settings.showEvaluation);
  const current = { startYear: Number(classroom.startYear), student: notebook.student, skills: notebook.skills, settings, current: true, assessmentPage };
  if (earlier.length === 0) return [{ ...current, heading: null, emptyNote: null, newSheet: false }];
  // A year gone by prints whole: the period chosen concerns this year's notebook, and a year
  // cut to this year's months would lose results without a word.
  const wholeYear: Settings = { ...settings, startPeriod: schoolYearMonths[0], endPeriod: schoolYearMonths[schoolYearMonths.length - 1] };
  // A year without anything to print is its heading and one line, never a sheet of its own
  // holding nothing else, nor an empty assessment page.
  const years = [
    ...earlier.map((year) => ({
      startYear: Number(year.classroom.startYear),
      student: year.student,
      skills: year.skills,
      settings: wholeYear,
      heading: yearHeading(year.classroom),
      current: false,
      emptyNote: printedSkills(year.skills, wholeYear).length > 0 ? null : noEarlierResult,
      assessmentPage: assessmentPage && !isEmptyAssessment(year.student.evaluation),
    })),
    { ...current, heading: yearHeading(classroom), emptyNote: printedSkills(notebook.skills, settings).length > 0 ? null : noResultInPeriod },
  ];
  return years.map((year, index) => {
    const before = years[index - 1];
    return { ...year, newSheet: before !== undefined && (before.emptyNote === null || before.assessmentPage) };
  });
}

/** Whether any of the years prints at least one skill. */
export function printsAnySkill(years: readonly PrintedYear[]): boolean {
  return years.some((year) => printedSkills(year.skills, year.settings).length > 0);
}

/**
 * The domains of the legend: every domain of the printed years once, in the order the
 * notebook meets them. Curricula change little from one section to the next, so a domain of
 * the same title, colour and icon is one line.
 */
export function legendDomains(years: readonly PrintedYear[]): PrintDomain[] {
  if (years.length === 1) return years[0].skills;
  const seen = new Set<string>();
  const domains: PrintDomain[] = [];
  for (const year of years) {
    for (const domain of year.skills) {
      const key = JSON.stringify([domain.title, domain.color ?? null, domain.icon ?? null]);
      if (seen.has(key)) continue;
      seen.add(key);
      domains.push(domain);
    }
  }
  return domains;
}
