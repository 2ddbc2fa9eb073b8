// The counts of "Observations de la classe" as the main window sends them with "print-data",
// checked before the sheet is made of them: anything of another shape is not a sheet.
import { isPlainObject } from '../../shared/json-object';
import type { ClassroomObservations } from '../../shared/observations';

export type ObservationsData = Pick<ClassroomObservations, 'pupils' | 'domains' | 'counts' | 'damaged'>;

/** More rows than any classroom gives: a payload past it is not one. */
const maxRows = 100000;

const isText = (value: unknown): value is string => typeof value === 'string';

function listOf(value: unknown, isItem: (item: Record<string, unknown>) => boolean): boolean {
  return Array.isArray(value) && value.length <= maxRows && value.every((item) => isPlainObject(item) && isItem(item));
}

export function asObservationsData(value: unknown): ObservationsData | null {
  if (!isPlainObject(value)) return null;
  const { pupils, domains, counts, damaged } = value;
  const valid =
    listOf(pupils, (pupil) => isText(pupil.id) && isText(pupil.name)) &&
    listOf(domains, (domain) => isText(domain.id) && isText(domain.title) && isText(domain.color) && isText(domain.icon)) &&
    listOf(counts, (count) => isText(count.student) && isText(count.domain) && typeof count.count === 'number') &&
    listOf(damaged, (pupil) => isText(pupil.name) && typeof pupil.count === 'number');
  return valid ? (value as unknown as ObservationsData) : null;
}
