// A photograph whose import completes after its result card has gone (the teacher chose
// another skill or another pupil while it was being imported) still belongs to the result
// it was chosen for: it is written there, and a card showing that result again takes it in.
import { Database } from '../../shared/database';
import { failureText, notifyError } from '../notify';
import { pupilWrites } from './ordered-writes';

export interface AttachedPicture {
  studentId: string;
  skillId: string;
  picture: string;
}

type Listener = (attached: AttachedPicture) => void;

const listeners = new Set<Listener>();

/** Calls `listener` for every picture attached from now on; gives the unsubscription. */
export function onPictureAttached(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * Writes `picture` into the stored result, after every write queued before it. Only the
 * picture is set: the other members may have been edited since the import started, and a
 * queued whole-record write of the same result must not be replaced by this one.
 */
export function attachPicture(attached: AttachedPicture): Promise<void> {
  for (const listener of listeners) listener(attached);
  return pupilWrites.enqueue(async () => {
    try {
      const db = await Database.get();
      await db.setStudentSkillPicture(attached.studentId, attached.skillId, attached.picture);
    } catch (failure) {
      notifyError(`L'image n'a pas été enregistrée : ${failureText(failure)}`);
    }
  });
}
