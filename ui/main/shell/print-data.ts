// The main window's side of printing: it opens the print window on the pupil or on the whole
// classroom, and answers the print window's requests for what to print.
import { Database, type EarlierNotebook } from '../../shared/database';
import { emit, invoke } from '../../shared/host';
import { isPlainObject } from '../../shared/json-object';
import { getClassroomObservations } from '../../shared/observations';
import { withoutExport, type PrintRequest } from '../../shared/print-request';
import { parseSynthesis } from '../../shared/synthesis/synthesis-record';
import { showsEarlierYears, type Settings } from '../../shared/settings';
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

/**
 * The earlier years of `studentIds`, read only when the settings sent with them print them:
 * for a classroom they are several hundred milliseconds and a megabyte and more of JSON that
 * a notebook of this year alone never shows. The print window asks for them when the teacher
 * turns its switch on.
 */
function earlierYearsFor(db: Database, settings: Settings, studentIds: string[]): Promise<Map<string, EarlierNotebook[]>> {
  return showsEarlierYears(settings) ? db.getEarlierNotebooks(studentIds) : Promise.resolve(new Map());
}

function common(store: AppStore) {
  return { settings: JSON.parse(JSON.stringify(store.settings)) as Settings, dataPath: store.dataPath };
}

/** Most pupils one request for earlier years may name: far more than a classroom holds. */
export const maxEarlierYearsPupils = 500;

/** What the print window sends with "get-earlier-years", checked: its token and its pupils. */
export function asEarlierYearsRequest(payload: unknown): { token: string; studentIds: string[] } | null {
  if (!isPlainObject(payload) || typeof payload.token !== 'string' || payload.token.length > 100) return null;
  const { studentIds } = payload;
  if (!Array.isArray(studentIds) || studentIds.length > maxEarlierYearsPupils || !studentIds.every((id) => typeof id === 'string')) return null;
  return { token: payload.token, studentIds: studentIds as string[] };
}

/**
 * Answers the print window's "get-earlier-years" with "earlier-years": the token it came with
 * and, by pupil, the pupils' earlier years (a pupil met this year has no entry), or `failed`.
 */
export async function answerEarlierYears(payload: unknown): Promise<void> {
  const request = asEarlierYearsRequest(payload);
  if (!request) throw new Error('get-earlier-years: the request names no token or no list of pupils');
  let years: Map<string, EarlierNotebook[]>;
  try {
    const db = await Database.get();
    years = await db.getEarlierNotebooks(request.studentIds);
  } catch (failure) {
    // The print window waits for an answer before it prints; it must not wait for ever.
    await emit('earlier-years', { token: request.token, failed: true });
    throw failure;
  }
  await emit('earlier-years', { token: request.token, years: Object.fromEntries(years) });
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
  if (wanted.kind === 'observations') {
    // The counts only: the print window makes the table from them as the page does, with the
    // period of the settings sent beside. No pupil's notebook goes with it.
    const { classroom, pupils, domains, counts, damaged } = await getClassroomObservations(wanted.classroomId);
    await emit('print-data', {
      document: 'observations',
      request: wanted,
      classroom,
      observations: { pupils, domains, counts, damaged },
      ...common(store),
    });
    return;
  }
  if (wanted.kind === 'classroom') {
    const classroom = await db.getClassroom(wanted.classroomId);
    const read = await db.getClassroomNotebooks(classroom.id);
    const sent = common(store);
    // Every pupil's earlier years at once when they print, so that the print window never
    // asks again pupil by pupil.
    const years = await earlierYearsFor(db, sent.settings, read.map((notebook) => notebook.student.id));
    const notebooks = read.map((notebook) => ({ ...notebook, ...earlierOf(years, notebook.student.id) }));
    await emit('print-data', { classroom, notebooks, ...sent });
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
  const sent = common(store);
  const years = await earlierYearsFor(db, sent.settings, [student.id]);
  await emit('print-data', { student, classroom, skills, ...earlierOf(years, student.id), ...sent });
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
