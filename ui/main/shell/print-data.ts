// The main window's side of printing: it opens the print window on the pupil or on the whole
// classroom, and answers the print window's requests for what to print.
import { Database, type EarlierNotebook } from '../../shared/database';
import { emit, invoke } from '../../shared/host';
import { withoutExport, type PrintRequest } from '../../shared/print-request';
import { parseSynthesis } from '../../shared/synthesis/synthesis-record';
import type { Settings } from '../../shared/settings';
import type { AppStore } from '../../shared/store';
import { notifyError, notifyUnreported } from '../notify';

// What the teacher last chose to print; the print window's first request asks for it.
let lastRequest: PrintRequest = { kind: 'student' };

export const noPupilToPrint = "Aucun élève n'est ouvert : ouvrez la page d'un élève pour imprimer son cahier.";
export const noClassroomToPrint = "Aucune classe n'est ouverte : ouvrez la page d'une classe pour l'imprimer.";

/** `{ earlierYears }` when the pupil has any, else nothing: a child met this year prints as always. */
function earlierOf(years: Map<string, EarlierNotebook[]>, studentId: string): { earlierYears?: EarlierNotebook[] } {
  const earlierYears = years.get(studentId);
  return earlierYears ? { earlierYears } : {};
}

function common(store: AppStore) {
  return { settings: JSON.parse(JSON.stringify(store.settings)) as Settings, dataPath: store.dataPath };
}

/** Reads and sends "print-data" for `request`, or for the teacher's last choice. */
export async function answerPrintData(store: AppStore, request: PrintRequest | null): Promise<void> {
  const wanted = request ?? lastRequest;
  // The export asked for runs once: the print window's later requests only refresh.
  lastRequest = withoutExport(lastRequest);
  const db = await Database.get();
  if (wanted.kind === 'synthesis') {
    const student = await db.getStudent(wanted.studentId);
    const classroom = await db.getClassroom(student.classroom);
    const synthesis = await db.getSynthesis(student.id);
    await emit('print-data', {
      document: 'synthesis',
      request: withoutExport(wanted),
      exportPdf: wanted.exportPdf === true,
      classroom,
      notebooks: [{ student, skills: [], synthesis }],
      ...common(store),
    });
    return;
  }
  if (wanted.kind === 'classroom-synthesis') {
    const classroom = await db.getClassroom(wanted.classroomId);
    const rows = await db.getClassroomSyntheses(classroom.id);
    const notebooks = rows.map((row) => ({
      student: { id: row.id, classroom: classroom.id, name: row.name, evaluation: null },
      skills: [],
      synthesis: parseSynthesis(row.data),
    }));
    await emit('print-data', {
      document: 'synthesis',
      request: withoutExport(wanted),
      exportPdf: wanted.exportPdf === true,
      classroom,
      notebooks,
      ...common(store),
    });
    return;
  }
  if (wanted.kind === 'classroom') {
    const classroom = await db.getClassroom(wanted.classroomId);
    const read = await db.getClassroomNotebooks(classroom.id);
    // Every pupil's earlier years come with the classroom, so that the print window, whose
    // switch decides whether they print, never asks again pupil by pupil.
    const years = await db.getEarlierNotebooks(read.map((notebook) => notebook.student.id));
    const notebooks = read.map((notebook) => ({ ...notebook, ...earlierOf(years, notebook.student.id) }));
    await emit('print-data', { classroom, notebooks, ...common(store) });
    return;
  }
  // Read when the request arrives: a later change of pupil must not mix two pupils.
  const studentId = store.currentStudent;
  const classroomId = store.currentClassroom;
  if (!studentId || !classroomId) {
    notifyError(noPupilToPrint);
    return;
  }
  const student = await db.getStudent(studentId);
  const classroom = await db.getClassroom(classroomId);
  const skills = await db.getStudentSkillsTree(student.id);
  const years = await db.getEarlierNotebooks([student.id]);
  await emit('print-data', { student, classroom, skills, ...earlierOf(years, student.id), ...common(store) });
}

/**
 * Opens the print window on `request`. When it is open already, it is sent the new notebooks
 * instead: the teacher asked to print them, not to be told that a window exists.
 */
export async function openPrintWindow(store: AppStore, request: PrintRequest): Promise<void> {
  lastRequest = request;
  try {
    await invoke('print_notebook');
  } catch (failure) {
    if (typeof failure === 'string' && failure.endsWith('already exists')) await answerPrintData(store, request).catch(notifyUnreported);
    else notifyUnreported(failure);
  }
}
