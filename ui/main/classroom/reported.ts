// A failure raised as an application error has already been logged and shown to the
// teacher; a screen that has dealt with it drops it here instead of showing it twice.
import { AppError } from '../../shared/app-error';

export function ignoreReported(failure: unknown): undefined {
  if (failure instanceof AppError) return undefined;
  throw failure;
}
