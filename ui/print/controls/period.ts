// The period lists of the control bar: the end never comes before the start.
import { schoolYearMonths } from '../../shared/skill-model';
import { monthPosition } from '../notebook/notebook-selection';

export interface MonthOption {
  label: string;
  value: string;
  disable: boolean;
}

export function startMonthOptions(): MonthOption[] {
  return schoolYearMonths.map((month) => ({ label: month, value: month, disable: false }));
}

/** The twelve months, those before the start month disabled (the start month itself is not). */
export function endMonthOptions(startPeriod: unknown): MonthOption[] {
  const start = monthPosition(startPeriod);
  return schoolYearMonths.map((month, position) => ({ label: month, value: month, disable: position < start }));
}

/** The period once a new start month is chosen: an end before it moves to the start month. */
export function withStartMonth<T extends { startPeriod?: unknown; endPeriod?: unknown }>(settings: T, startPeriod: string): T {
  const endBeforeStart = monthPosition(settings.endPeriod) < monthPosition(startPeriod);
  return { ...settings, startPeriod, endPeriod: endBeforeStart ? startPeriod : settings.endPeriod };
}
