// The print window's state: what the main window sent with "print-data", and the settings
// the control bar edits. The window opens no database; it asks the main window.
import { onBeforeUnmount, ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import type { ClassroomRow, StudentRow } from '../shared/database';
import { emit, listen } from '../shared/host';
import { isPlainObject } from '../shared/json-object';
import { defaultSettings, type Settings } from '../shared/settings';
import type { StudentTree } from '../shared/skill-model';
import { basePicturePathOf } from './picture-url';

export interface PrintData {
  student: StudentRow;
  classroom: ClassroomRow;
  skills: StudentTree;
  settings: Settings;
  dataPath: string;
}

/** The payload when it has the shape of print data; anything else is not print data. */
export function asPrintData(payload: unknown): PrintData | null {
  if (!isPlainObject(payload)) return null;
  const { student, classroom, skills, settings, dataPath } = payload;
  if (!isPlainObject(student) || !isPlainObject(classroom) || !Array.isArray(skills) || !isPlainObject(settings)) return null;
  if (typeof dataPath !== 'string') return null;
  return payload as unknown as PrintData;
}

export interface PrintState {
  student: ShallowRef<StudentRow | null>;
  classroom: ShallowRef<ClassroomRow | null>;
  tree: ShallowRef<StudentTree | null>;
  settings: Ref<Settings>;
  basePicturePath: Ref<string>;
  /** Takes the record the control bar reports, and sends it to the main window once data came. */
  changeSettings(record: Settings): void;
  /** Asks the main window again for its current pupil. */
  refresh(): Promise<void>;
}

function quietly(pending: Promise<unknown>): void {
  // The print window shows no errors of its own: a refused event leaves the page as it is.
  pending.catch((failure: unknown) => console.error(failure));
}

export function usePrintData(): PrintState {
  const student = shallowRef<StudentRow | null>(null);
  const classroom = shallowRef<ClassroomRow | null>(null);
  const tree = shallowRef<StudentTree | null>(null);
  const settings = ref<Settings>(defaultSettings());
  const basePicturePath = ref('');
  // Until the first print data the defaults are only a placeholder: they must never
  // overwrite the teacher's saved choices.
  let received = false;
  let unlisten: (() => void) | null = null;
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
    student.value = data.student;
    classroom.value = data.classroom;
    tree.value = data.skills;
    settings.value = data.settings;
    basePicturePath.value = basePicturePathOf(data.dataPath);
    received = true;
    sendSettings();
  }

  function changeSettings(record: Settings): void {
    settings.value = record;
    if (received) sendSettings();
  }

  function refresh(): Promise<void> {
    return emit('get-print-data');
  }

  // The listener must be in place before the request goes out, or the answer could be lost.
  quietly(
    listen<unknown>('print-data', (event) => receive(event.payload)).then((stop) => {
      if (unmounted) stop();
      else unlisten = stop;
      return refresh();
    }),
  );
  onBeforeUnmount(() => {
    unmounted = true;
    unlisten?.();
  });

  return { student, classroom, tree, settings, basePicturePath, changeSettings, refresh };
}
