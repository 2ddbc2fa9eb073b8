// The start-up sequence of the main window: load the configuration, wait for the password
// when one is set, then list the classrooms and open the first one.
import { onMounted, ref, type Ref } from 'vue';
import type { Router } from 'vue-router';
import { markStartup, markFirstScreen } from '../../shared/host';
import { takeSnapshot } from '../../shared/safety-net';
import type { AppStore } from '../../shared/store';
import { snapshotFailureText } from '../components/use-snapshot-first';
import { useEmitter, useEvent } from '../event-bus';
import { failureText, notifyError, notifyUnreported } from '../notify';
import { loadClassroomView } from '../router';
import { findDefaultClassroom } from './after-removal';
import { settleNotebookImports } from '../../shared/notebook-file';

export function passwordIsSet(password: unknown): boolean {
  return typeof password === 'string' && password !== '';
}

/**
 * Runs the sequence when the calling component is mounted, once `ready` (the cross-window
 * subscriptions) has resolved. Gives the loading flag, true until the password step is passed.
 */
export function useStartup(store: AppStore, router: Router, ready: Promise<void>): { loading: Ref<boolean> } {
  const emitter = useEmitter();
  const loading = ref(true);
  let opened = false;

  async function openFirstClassroom(): Promise<void> {
    // The prompt sends its event once, but nothing must open the classrooms twice.
    if (opened) return;
    opened = true;
    loading.value = false;
    try {
      await store.updateClassrooms();
    } catch (failure) {
      notifyError(failureText(failure));
      return;
    }
    const id = await findDefaultClassroom();
    if (id === null) {
      // The dialog reports the first screen once it is drawn.
      emitter.emit('create-classroom');
      return;
    }
    // The classroom page makes it the current one and lists its pupils.
    await router.push({ name: 'classroom', params: { classroomId: id } });
  }

  function showFailure(failure: unknown): void {
    notifyError(failureText(failure));
  }

  useEvent('password-valid', () => {
    openFirstClassroom().catch(showFailure);
  });

  // The day's first start keeps a snapshot of the data; a failure does not stop the start.
  function takeStartSnapshot(): void {
    takeSnapshot(store.dataPath, 'start').catch((failure: unknown) => notifyError(snapshotFailureText(failureText(failure))));
  }

  onMounted(async () => {
    void loadClassroomView().catch(() => undefined);
    await ready.catch(showFailure);
    try {
      await store.loadConfig();
    } catch (failure) {
      // An application error has shown itself through "notify-error"; the window stays
      // in the loading state.
      notifyUnreported(failure);
      return;
    }
    markStartup('configured');
    takeStartSnapshot();
    void settleNotebookImports();
    if (passwordIsSet(store.settings.password)) {
      emitter.emit('show-password');
      markFirstScreen();
      return;
    }
    await openFirstClassroom().catch(showFailure);
  });

  return { loading };
}
