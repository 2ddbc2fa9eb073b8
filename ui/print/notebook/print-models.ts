// The notebook layouts by the name stored in `printModel`, in the order the control bar
// lists them.
import type { PrintModel } from '../../shared/settings';
import type { PrintedBox } from '../picture-url';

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

/**
 * The most a skill's photograph fills on paper in each layout, as their styles lay it out in
 * the 19 cm printable width: the list gives pictures 5 cm of height, a table's picture cell
 * is 30 % of the width, a tile a third of it.
 */
export const printedPictureBoxes: Readonly<Record<PrintModel, PrintedBox>> = {
  'list-by-domain': { widthCm: 19, heightCm: 5 },
  'array-by-date': { widthCm: 0.3 * 19 },
  'array-by-domain': { widthCm: 0.3 * 19 },
  'tiles-by-date': { widthCm: 19 / 3 },
};
