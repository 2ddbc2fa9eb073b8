// The print window's state: what the main window sent with "print-data" (one pupil's notebook
// or a whole classroom's), and the settings the control bar edits. The window opens no
// database; it asks the main window.
import { onBeforeUnmount, ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import type { ClassroomRow } from '../shared/database';
import { emit, listen } from '../shared/host';
import { isPlainObject } from '../shared/json-object';
import { asPrintRequest, type PrintRequest } from '../shared/print-request';
import { synthesisFrom } from '../shared/synthesis/synthesis-record';
import { defaultSettings, showsEarlierYears, type Settings } from '../shared/settings';
import { newId } from '../shared/skill-model';
import { answeredNotebooks, asEarlierYearsAnswer, earlierYearsAsked, isEarlierNotebook, type EarlierYearsAsked } from './earlier-years-request';
import { basePicturePathOf } from './picture-url';
import type { Notebook } from './notebook/notebook-data';
import { asObservationsData, type ObservationsData } from './observations/observations-data';

/** What the window prints: the notebooks, or the end-of-cycle syntheses. */
export type PrintDocument = 'notebook' | 'synthesis';

/** Print data as the window uses it, whichever of the two forms the main window sent. */
export interface PrintData {
  request: PrintRequest;
  document: PrintDocument;
  /** The teacher asked for the PDF files at once. */
  exportPdf: boolean;
  classroom: ClassroomRow;
  notebooks: Notebook[];
  settings: Settings;
  dataPath: string;
  /** The classroom's observations, printed on one sheet instead of any notebook. */
  observations?: ObservationsData;
}

function isNotebook(value: unknown): value is Notebook {
  if (!isPlainObject(value) || !isPlainObject(value.student) || !Array.isArray(value.skills)) return false;
  const { earlierYears } = value;
  return earlierYears === undefined || (Array.isArray(earlierYears) && earlierYears.every(isEarlierNotebook));
}

/**
 * The payload when it has the shape of print data: one pupil (`student`, `skills`) or a
 * classroom (`notebooks`); anything else is not print data.
 */
export function asPrintData(payload: unknown): PrintData | null {
  if (!isPlainObject(payload)) return null;
  const { student, classroom, skills, earlierYears, notebooks, settings, dataPath } = payload;
  if (!isPlainObject(classroom) || typeof classroom.id !== 'string' || !isPlainObject(settings) || typeof dataPath !== 'string') return null;
  const common = { classroom: classroom as unknown as ClassroomRow, settings: settings as unknown as Settings, dataPath, exportPdf: false };
  if (payload.document === 'synthesis') {
    const request = asPrintRequest(payload.request);
    if (!Array.isArray(notebooks) || !notebooks.every(isNotebook) || (request?.kind !== 'synthesis' && request?.kind !== 'classroom-synthesis')) return null;
    const syntheses = notebooks.map((notebook) => ({ ...notebook, synthesis: synthesisFrom(notebook.synthesis) }));
    return { ...common, request, document: 'synthesis', notebooks: syntheses, exportPdf: payload.exportPdf === true };
  }
  if (payload.document === 'observations') {
    const request = asPrintRequest(payload.request);
    const observations = asObservationsData(payload.observations);
    if (request?.kind !== 'observations' || !observations) return null;
    return { ...common, request, document: 'notebook', notebooks: [], observations };
  }
  if (Array.isArray(notebooks)) {
    if (!notebooks.every(isNotebook)) return null;
    return { request: { kind: 'classroom', classroomId: classroom.id }, document: 'notebook', notebooks, ...common };
  }
  const one = earlierYears === undefined ? { student, skills } : { student, skills, earlierYears };
  if (!isNotebook(one)) return null;
  return { request: { kind: 'student' }, document: 'notebook', notebooks: [one], ...common };
}

export interface PrintState {
  /** What the shown notebooks answer: the main window's pupil, or a classroom. */
  request: ShallowRef<PrintRequest | null>;
  classroom: ShallowRef<ClassroomRow | null>;
  notebooks: ShallowRef<Notebook[] | null>;
  document: ShallowRef<PrintDocument>;
  /** The classroom's observations when they are what the window prints. */
  observations: ShallowRef<ObservationsData | null>;
  /** Counts the print data that came with the wish to export at once. */
  exportWishes: Ref<number>;
  settings: Ref<Settings>;
  basePicturePath: Ref<string>;
  /** Takes the record the control bar reports, and sends it to the main window once data came. */
  changeSettings(record: Settings): void;
  /** Asks the main window again: for its current pupil, or for the same classroom. */
  refresh(): Promise<void>;
  /** Resolves once the notebooks hold the earlier years the switch asked for (or they were given up). */
  earlierYearsReady(): Promise<void>;
}

function quietly(pending: Promise<unknown>): void {
  // The print window shows no errors of its own: a refused event leaves the page as it is.
  pending.catch((failure: unknown) => console.error(failure));
}

export function usePrintData(): PrintState {
  const request = shallowRef<PrintRequest | null>(null);
  const classroom = shallowRef<ClassroomRow | null>(null);
  const notebooks = shallowRef<Notebook[] | null>(null);
  const document = shallowRef<PrintDocument>('notebook');
  const observations = shallowRef<ObservationsData | null>(null);
  const exportWishes = ref(0);
  const settings = ref<Settings>(defaultSettings());
  const basePicturePath = ref('');
  // Until the first print data the defaults are only a placeholder: they must never
  // overwrite the teacher's saved choices.
  let received = false;
  // Whether the notebooks shown hold their pupils' earlier years: those that came with them
  // (sent when the settings sent with them print them), or those the switch asked for since.
  let earlierRead = false;
  let asked: EarlierYearsAsked | null = null;
  const unlisteners: Array<() => void> = [];
  let unmounted = false;

  function sendSettings(): void {
    quietly(emit('save-settings', JSON.parse(JSON.stringify(settings.value)) as Settings));
  }

  function receive(payload: unknown): void {
    const data = asPrintData(payload);
    if (!data) {
      console.error('print-data: the payload is not print data');
      return;
    }
    dropEarlierYearsRequest();
    earlierRead = data.document === 'notebook' && showsEarlierYears(data.settings);
    request.value = data.request;
    classroom.value = data.classroom;
    notebooks.value = data.notebooks;
    document.value = data.document;
    observations.value = data.observations ?? null;
    settings.value = data.settings;
    basePicturePath.value = basePicturePathOf(data.dataPath);
    received = true;
    sendSettings();
    if (data.exportPdf) exportWishes.value += 1;
  }

  function dropEarlierYearsRequest(): void {
    asked?.settle();
    asked = null;
  }

  function askEarlierYears(): void {
    const shown = notebooks.value;
    if (earlierRead || document.value !== 'notebook' || !shown || shown.length === 0 || asked?.notebooks === shown) return;
    dropEarlierYearsRequest();
    const pending = earlierYearsAsked(newId(), shown);
    asked = pending;
    emit('get-earlier-years', { token: pending.token, studentIds: shown.map((notebook) => notebook.student.id) }).catch((failure: unknown) => {
      console.error(failure);
      if (asked === pending) dropEarlierYearsRequest();
    });
  }

  function receiveEarlierYears(payload: unknown): void {
    const answer = asEarlierYearsAnswer(payload);
    if (!answer || answer.token !== asked?.token) return;
    const completed = answeredNotebooks(answer, asked, notebooks.value, showsEarlierYears(settings.value));
    if (completed) {
      notebooks.value = completed;
      earlierRead = true;
    }
    dropEarlierYearsRequest();
  }

  function changeSettings(record: Settings): void {
    settings.value = record;
    if (!received) return;
    sendSettings();
    // Asked after the settings went, so that the main window has them with the switch on.
    if (showsEarlierYears(record)) askEarlierYears();
    else dropEarlierYearsRequest();
  }

  function earlierYearsReady(): Promise<void> {
    return asked?.settled ?? Promise.resolve();
  }

  function refresh(): Promise<void> {
    // Before the first answer: whatever the teacher chose in the main window.
    return emit('get-print-data', request.value);
  }

  // The listeners must be in place before the request goes out, or the answer could be lost.
  quietly(
    Promise.all([
      listen<unknown>('print-data', (event) => receive(event.payload)),
      listen<unknown>('earlier-years', (event) => receiveEarlierYears(event.payload)),
    ]).then((stops) => {
      if (unmounted) stops.forEach((stop) => stop());
      else unlisteners.push(...stops);
      return refresh();
    }),
  );
  onBeforeUnmount(() => {
    unmounted = true;
    unlisteners.splice(0).forEach((stop) => stop());
    dropEarlierYearsRequest();
  });

  return { request, classroom, notebooks, document, observations, exportWishes, settings, basePicturePath, changeSettings, refresh, earlierYearsReady };
}
