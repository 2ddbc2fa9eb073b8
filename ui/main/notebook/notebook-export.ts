// The export of pupils' notebook files into a folder the teacher chooses.
import { AppError } from '../../shared/app-error';
import { openDialog } from '../../shared/host';
import { exportNotebook } from '../../shared/notebook-file';

/** The folder the teacher chooses, or null when they cancel. */
export async function chooseExportFolder(title: string): Promise<string | null> {
  const chosen = await openDialog({ directory: true, title }).catch(() => null);
  return typeof chosen === 'string' && chosen !== '' ? chosen : null;
}

/** What the teacher is told of photos left out of the files. */
export function missingPhotosText(missing: number): string {
  if (missing === 0) return '';
  return missing === 1
    ? ' Une photo introuvable dans le dossier des données n’a pas pu y être mise.'
    : ` ${missing} photos introuvables dans le dossier des données n’ont pas pu y être mises.`;
}

export interface ClassExport {
  written: number;
  missing: number;
  failed: string[];
}

/**
 * Writes one file per pupil, in the order given, telling `progress` before each. A pupil
 * whose file fails is named and the others go on: each file is whole or absent.
 */
export async function exportClassNotebooks(
  pupils: ReadonlyArray<{ id: string; name: string }>,
  folder: string,
  progress: (done: number, name: string) => void,
): Promise<ClassExport> {
  const outcome: ClassExport = { written: 0, missing: 0, failed: [] };
  for (const [index, pupil] of pupils.entries()) {
    progress(index, pupil.name);
    try {
      const exported = await exportNotebook(pupil.id, folder);
      outcome.written += 1;
      outcome.missing += exported.missing;
    } catch (failure) {
      if (!(failure instanceof AppError)) void new AppError(`Le carnet de ${pupil.name} n'a pas pu être exporté : ${String(failure)}`);
      outcome.failed.push(pupil.name);
    }
  }
  progress(pupils.length, '');
  return outcome;
}
