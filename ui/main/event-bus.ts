// The main window's event bus: events are names without data. Screens subscribe while they
// exist, so a dialog answers only while the screen that holds it is shown.
import mitt, { type Emitter } from 'mitt';
import { inject, onBeforeUnmount } from 'vue';

export type MainEventName =
  | 'create-classroom'
  | 'show-settings'
  | 'force-check-update'
  | 'show-about'
  | 'show-password'
  | 'password-valid'
  | 'create-student'
  | 'create-students'
  | 'edit-classroom-name'
  | 'edit-student-name'
  | 'add-quick-skill'
  | 'valid-group-skill'
  | 'skill-added'
  | 'student-skill-added';

export type MainEvents = Record<MainEventName, void>;
export type MainEmitter = Emitter<MainEvents>;

/** The name under which the bus is given to every screen. */
export const emitterKey = 'emitter';

export function createEmitter(): MainEmitter {
  return mitt<MainEvents>();
}

export function useEmitter(): MainEmitter {
  const emitter = inject<MainEmitter>(emitterKey);
  if (!emitter) throw new Error('the event bus is not installed');
  return emitter;
}

/** Subscribes for the life of the calling component. */
export function useEvent(name: MainEventName, handler: () => void): void {
  const emitter = useEmitter();
  emitter.on(name, handler);
  onBeforeUnmount(() => emitter.off(name, handler));
}
