// The label of the group validation's pupil button, for the number of chosen pupils.
export function selectionLabel(count: number): string {
  if (count === 0) return 'Aucun élève sélectionné';
  if (count === 1) return '1 élève sélectionné';
  return `${count} élèves sélectionnés`;
}
