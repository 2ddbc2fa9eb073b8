// Runs a destructive action only after a snapshot of the data has been taken. When the
// snapshot fails the action waits for the teacher: the dialog bound to `failure`
// (SnapshotFailedDialog) says why and lets her go on without it or give up.
import { ref } from 'vue';
import type { SnapshotReason } from '../../shared/safety-net';
import { takeSnapshot } from '../../shared/safety-net';
import { useAppStore } from '../../shared/store';
import { failureText } from '../notify';

export function useSnapshotFirst() {
  const store = useAppStore();
  /** Why the last snapshot failed; empty while none did. */
  const failure = ref('');
  let waiting: (() => Promise<void>) | null = null;

  async function run(reason: Exclude<SnapshotReason, 'restore' | 'start'>, action: () => Promise<void>): Promise<void> {
    try {
      await takeSnapshot(store.dataPath, reason);
    } catch (error) {
      waiting = action;
      failure.value = failureText(error);
      return;
    }
    await action();
  }

  async function goOn(): Promise<void> {
    const action = waiting;
    waiting = null;
    failure.value = '';
    if (action) await action();
  }

  function giveUp(): void {
    waiting = null;
    failure.value = '';
  }

  return { failure, run, goOn, giveUp };
}

/** The teacher's words for a failed snapshot. */
export function snapshotFailureText(failure: string): string {
  if (failure.includes('not enough free space'))
    return "La copie de sécurité des données n'a pas pu être faite : le disque est presque plein.";
  return `La copie de sécurité des données n'a pas pu être faite (${failure}).`;
}
