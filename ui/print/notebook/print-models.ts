// The notebook layouts by the name stored in `printModel`, in the order the control bar
// lists them.
import type { PrintModel } from '../../shared/settings';

export const printModelOptions: ReadonlyArray<{ value: PrintModel; label: string }> = [
  { value: 'array-by-date', label: 'Tableau chronologique' },
  { value: 'array-by-domain', label: 'Tableau par domaine' },
  { value: 'tiles-by-date', label: 'Tuiles chronologique' },
  { value: 'list-by-domain', label: 'Liste chronologique' },
];

/** The layout a stored value names; any value that names none gives the list layout. */
export function layoutOf(printModel: unknown): PrintModel {
  const found = printModelOptions.find((option) => option.value === printModel);
  return found ? found.value : 'list-by-domain';
}
