// The school years offered when a classroom is created: the one under way and its
// neighbours, built once from the calendar year when the window opens.
import { schoolYearLabel } from '../../shared/school-year-label';

export interface SchoolYearOption {
  label: string;
  value: number;
}

export function schoolYearOptions(now: Date = new Date()): SchoolYearOption[] {
  const current = now.getFullYear();
  return [-1, 0, 1, 2].map((offset) => {
    const year = current + offset;
    return { label: `Année ${schoolYearLabel(year)}`, value: year };
  });
}

/** The option selected at first: the school year that begins in the current calendar year. */
export function defaultSchoolYear(options: SchoolYearOption[]): SchoolYearOption {
  return options[1];
}
