// What the print window asks the main window for with "get-print-data": the notebook of the
// pupil open in the main window, or the notebooks of a whole classroom. A request with no
// payload asks for whatever the teacher last chose to print.
import { isPlainObject } from './json-object';

export type PrintRequest = { kind: 'student' } | { kind: 'classroom'; classroomId: string };

/** The request a "get-print-data" payload names, or null for "what the teacher last chose". */
export function asPrintRequest(payload: unknown): PrintRequest | null {
  if (!isPlainObject(payload)) return null;
  if (payload.kind === 'student') return { kind: 'student' };
  if (payload.kind === 'classroom' && typeof payload.classroomId === 'string') return { kind: 'classroom', classroomId: payload.classroomId };
  return null;
}
