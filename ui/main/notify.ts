// Notifications of the main window: errors in "negative", completed actions in "secondary".
import { Notify } from 'quasar';
import { AppError } from '../shared/app-error';
import { explainDiskFull } from '../shared/disk-full';

export function notifyError(message: string): void {
  Notify.create({ message, color: 'negative' });
}

/** `lasting`: a message of several sentences, left long enough to be read, until closed. */
export function notifyDone(message: string, { lasting = false } = {}): void {
  if (lasting) Notify.create({ message, color: 'secondary', multiLine: true, timeout: 15000, actions: [{ icon: 'close', color: 'white', round: true, 'aria-label': 'Fermer' }] });
  else Notify.create({ message, color: 'secondary' });
}

/** The text form of a failure value, as an unhandled failure is shown. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return explainDiskFull(failure);
  if (failure instanceof Error) return explainDiskFull(`Error: ${failure.message}`);
  return explainDiskFull(String(failure));
}

/** Shows a failure, unless it is an application error, which showed itself when it was made. */
export function notifyUnreported(failure: unknown): void {
  if (failure instanceof AppError) return;
  notifyError(failureText(failure));
}

/**
 * For a screen that handles a failure itself: an application error has already been shown,
 * so it is dropped; any other failure goes on to the window's handler.
 */
export function ignoreReported(failure: unknown): undefined {
  if (failure instanceof AppError) return undefined;
  throw failure;
}

/**
 * Shows a failure as an application error (logged and notified), unless it is one already:
 * a bridge failure arrives as a bare message.
 */
export function reportAsAppError(failure: unknown): void {
  if (failure instanceof AppError) return;
  const message = typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);
  void new AppError(message);
}
