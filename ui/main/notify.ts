// Notifications of the main window: errors in "negative", completed actions in "secondary".
import { Notify } from 'quasar';

export function notifyError(message: string): void {
  Notify.create({ message, color: 'negative' });
}

export function notifyDone(message: string): void {
  Notify.create({ message, color: 'secondary' });
}

/** The text form of a failure value, as an unhandled failure is shown. */
export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return `Error: ${failure.message}`;
  return String(failure);
}
