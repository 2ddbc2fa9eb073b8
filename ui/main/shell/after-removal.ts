// What follows the archiving or deletion of a classroom: open another one, or ask for a new
// one when none is left.
import type { Router } from 'vue-router';
import { Database } from '../../shared/database';
import type { AppStore } from '../../shared/store';
import type { MainEmitter } from '../event-bus';

/** The repository's answer when no classroom is left to open. */
export const noClassroomMessage = 'Aucune classe trouvée.';

export function isNoClassroom(failure: unknown): boolean {
  return failure instanceof Error && failure.message === noClassroomMessage;
}

/** The first classroom that is not archived, or null when there is none. */
export async function findDefaultClassroom(): Promise<string | null> {
  const db = await Database.get();
  try {
    return await db.getDefaultClassroom();
  } catch (failure) {
    if (isNoClassroom(failure)) return null;
    throw failure;
  }
}

export async function afterClassroomRemoval(store: AppStore, router: Router, emitter: MainEmitter): Promise<void> {
  await store.updateClassrooms();
  const id = await findDefaultClassroom();
  if (id === null) {
    emitter.emit('create-classroom');
    return;
  }
  await router.replace({ name: 'classroom', params: { classroomId: id } });
}
