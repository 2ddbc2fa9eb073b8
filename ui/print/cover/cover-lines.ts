// The lines of the cover, in the order of the cover items that are shown.
import { schoolYearLabel } from '../../shared/school-year-label';
import type { Settings } from '../../shared/settings';

export type CoverLine =
  | { kind: 'title' | 'school' | 'student' | 'classroom' | 'year'; text: string }
  | { kind: 'school_picture'; picture: string };

export const coverTitle = 'Carnet de suivi des apprentissages';


function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/**
 * The lines of the cover. `firstStartYear`, for a notebook that holds earlier school years
 * too, is the first year's: the year line then spans the years the notebook holds.
 */
export function coverLines(
  settings: Settings,
  student: { name?: unknown },
  classroom: { name?: unknown; startYear?: unknown },
  firstStartYear?: number,
): CoverLine[] {
  const lines: CoverLine[] = [];
  const items = Array.isArray(settings.coverItems) ? settings.coverItems : [];
  for (const entry of items) {
    if (entry?.show !== true) continue;
    switch (entry.item) {
      case 'title':
        lines.push({ kind: 'title', text: coverTitle });
        break;
      case 'school':
        lines.push({ kind: 'school', text: text(settings.schoolName) });
        break;
      case 'student':
        lines.push({ kind: 'student', text: text(student.name) });
        break;
      case 'classroom':
        lines.push({ kind: 'classroom', text: text(classroom.name) });
        break;
      case 'year': {
        const current = schoolYearLabel(classroom.startYear);
        const spans = firstStartYear !== undefined && firstStartYear < Number(classroom.startYear);
        lines.push({ kind: 'year', text: spans ? `${schoolYearLabel(firstStartYear)} à ${current}` : current });
        break;
      }
      case 'school_picture':
        // No picture set: no line at all, not an empty one.
        if (text(settings.schoolPicture) !== '') lines.push({ kind: 'school_picture', picture: text(settings.schoolPicture) });
        break;
      default:
        break;
    }
  }
  return lines;
}
