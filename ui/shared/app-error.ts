// The application error: making one reports it, so that a failure meant for the teacher is
// logged and shown even when the code that raised it swallows it afterwards.
import { emit, invoke } from './host';

const errorLevel = 5;
// The first entry of the script's call stack, as the web view reports it.
const logLocation = 'webview::unknown';

// Reporting must never become a second failure: both calls are fire-and-forget and every
// way they can fail (a refused call, a missing host) is swallowed.
function quietly(send: () => Promise<unknown> | unknown): void {
  try {
    const pending = send();
    if (pending && typeof (pending as Promise<unknown>).catch === 'function') {
      (pending as Promise<unknown>).catch(() => undefined);
    }
  } catch {
    // nothing to do: the error object itself still reaches its caller
  }
}

/** A failure's own text: an error's message, or the value itself. */
export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** Writes a message to the log at error level, without showing it. */
export function logError(message: string): void {
  quietly(() => invoke('plugin:log|log', { level: errorLevel, message, location: logLocation }));
}

export class AppError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'AppError';
    Object.setPrototypeOf(this, new.target.prototype);
    logError(message);
    quietly(() => emit('notify-error', message));
  }
}
