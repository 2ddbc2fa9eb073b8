// What the print window asks the main window for with "get-print-data": the notebook of the
// pupil open in the main window, or the notebooks of a whole classroom. A request with no
// payload asks for whatever the teacher last chose to print.
import { isPlainObject } from './json-object';

export type PrintRequest =
  | { kind: 'student' }
  | { kind: 'classroom'; classroomId: string }
  // End-of-cycle syntheses: one pupil's, or every pupil's of a classroom. `exportPdf` asks the
  // print window to start the PDF export as soon as the data has arrived.
  | { kind: 'synthesis'; studentId: string; exportPdf?: boolean }
  | { kind: 'classroom-synthesis'; classroomId: string; exportPdf?: boolean }
  // The classroom's "Observations de la classe", on one landscape sheet, in the order shown.
  | { kind: 'observations'; classroomId: string; sort: 'name' | 'fewest' };

/** The request without its one-time wish to export at once. */
export function withoutExport(request: PrintRequest): PrintRequest {
  if (request.kind === 'synthesis') return { kind: request.kind, studentId: request.studentId };
  if (request.kind === 'classroom-synthesis') return { kind: request.kind, classroomId: request.classroomId };
  return request;
}

/** The request a "get-print-data" payload names, or null for "what the teacher last chose". */
export function asPrintRequest(payload: unknown): PrintRequest | null {
  if (!isPlainObject(payload)) return null;
  if (payload.kind === 'student') return { kind: 'student' };
  if (payload.kind === 'classroom' && typeof payload.classroomId === 'string') return { kind: 'classroom', classroomId: payload.classroomId };
  if (payload.kind === 'synthesis' && typeof payload.studentId === 'string') return { kind: 'synthesis', studentId: payload.studentId };
  if (payload.kind === 'classroom-synthesis' && typeof payload.classroomId === 'string') {
    return { kind: 'classroom-synthesis', classroomId: payload.classroomId };
  }
  if (payload.kind === 'observations' && typeof payload.classroomId === 'string') {
    return { kind: 'observations', classroomId: payload.classroomId, sort: payload.sort === 'fewest' ? 'fewest' : 'name' };
  }
  return null;
}
