// Pupils chosen elsewhere for the next group validation: "Observations de la classe" hands
// over its ticked pupils this way, since the window's events carry no data. The dialog takes
// them once, on its next opening; any other opening chooses every pupil as before.
let chosen: string[] | null = null;

export function choosePupilsForGroupValidation(pupils: readonly string[]): void {
  chosen = [...pupils];
}

/** The pupils handed over, among those of the classroom, or null when none were. */
export function takeChosenPupils(classroomPupils: readonly string[]): string[] | null {
  const handed = chosen;
  chosen = null;
  if (!handed) return null;
  const known = new Set(classroomPupils);
  return handed.filter((id) => known.has(id));
}
