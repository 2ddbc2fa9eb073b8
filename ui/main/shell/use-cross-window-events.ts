// The events that cross windows: the print window asks for its data and sends its settings
// back, and any window may announce an error.
import { onBeforeUnmount } from 'vue';
import { Database } from '../../shared/database';
import { emit, listen } from '../../shared/host';
import { isPlainObject } from '../../shared/json-object';
import type { Settings } from '../../shared/settings';
import type { AppStore } from '../../shared/store';
import { failureText, notifyError, notifyUnreported } from '../notify';

async function answerPrintData(store: AppStore): Promise<void> {
  // Read when the request arrives: a later change of pupil must not mix two pupils.
  const studentId = store.currentStudent as string;
  const classroomId = store.currentClassroom as string;
  const db = await Database.get();
  const student = await db.getStudent(studentId);
  const classroom = await db.getClassroom(classroomId);
  const skills = await db.getStudentSkillsTree(student.id);
  await emit('print-data', {
    student,
    classroom,
    skills,
    settings: JSON.parse(JSON.stringify(store.settings)) as Settings,
    dataPath: store.dataPath,
  });
}

/** Subscribes for the life of the window; resolves once every subscription is in place. */
export function useCrossWindowEvents(store: AppStore): Promise<void> {
  const unlisteners: Array<() => void> = [];
  let unmounted = false;
  onBeforeUnmount(() => {
    unmounted = true;
    unlisteners.splice(0).forEach((unlisten) => unlisten());
  });

  const subscriptions = [
    listen<unknown>('get-print-data', () => {
      answerPrintData(store).catch(notifyUnreported);
    }),
    listen<unknown>('save-settings', (event) => {
      // A record that is not an object would break every screen that reads the settings.
      if (!isPlainObject(event.payload)) {
        notifyError(failureText(new Error('save-settings: the settings record is not an object')));
        return;
      }
      store.setSettings(event.payload as Settings);
    }),
    listen<unknown>('notify-error', (event) => {
      notifyError(typeof event.payload === 'string' ? event.payload : failureText(event.payload));
    }),
  ];
  return Promise.all(subscriptions).then((list) => {
    if (unmounted) list.forEach((unlisten) => unlisten());
    else unlisteners.push(...list);
  });
}
