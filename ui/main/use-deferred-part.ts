// A part of a screen that no first screen shows (dialogs, mostly): its code is read once the
// first screen is drawn, or at once when asked for earlier, so that a start never waits on it.
// Whatever asks for it waits until it listens rather than being lost.
import { ref, type Ref } from 'vue';
import { afterFirstScreen } from '../shared/host';

export interface DeferredPart {
  /** Whether the part is to be mounted (a `v-if`). */
  wanted: Ref<boolean>;
  /** For the part's "ready" event: it is mounted and listens. */
  listening: () => void;
  isListening: () => boolean;
  /** Asks for the part, and resolves once it listens. */
  whenListening: () => Promise<void>;
}

export function useDeferredPart(): DeferredPart {
  const wanted = ref(false);
  void afterFirstScreen().then(() => {
    wanted.value = true;
  });
  let listens = false;
  let resolve: () => void = () => undefined;
  const ready = new Promise<void>((done) => {
    resolve = done;
  });
  return {
    wanted,
    listening: () => {
      listens = true;
      resolve();
    },
    isListening: () => listens,
    whenListening: () => {
      wanted.value = true;
      return ready;
    },
  };
}
