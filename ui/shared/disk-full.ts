// A full disk, whichever part noticed it: SQLite ("database or disk is full") or the system
// (ENOSPC, or EDQUOT for a full quota) in the host's error texts. The teacher gets what to do
// rather than the English cause; nothing stored before is lost, since every write that failed
// left the previous content in place.
const diskFullTexts = [/database or disk is full/i, /No space left on device/i, /Disk quota exceeded/i, /\(os error (28|122)\)/];

export const diskFullMessage =
  'Le disque est plein : libérez de la place (videz la corbeille, supprimez des fichiers inutiles), puis recommencez. ' +
  "Ce qui était déjà enregistré n'est pas perdu.";

/** Whether `text` says that the disk is full. */
export function isDiskFull(text: string): boolean {
  return diskFullTexts.some((pattern) => pattern.test(text));
}

/** The French explanation when `text` says that the disk is full; otherwise `text` unchanged. */
export function explainDiskFull(text: string): string {
  return isDiskFull(text) ? diskFullMessage : text;
}
