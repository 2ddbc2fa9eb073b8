// The save rules of the settings dialog: the working copy reaches the store only when the
// two new password fields agree, and a new password replaces a set one only when the old
// one is given right. No rule removes a password once set.
import type { Settings } from '../../shared/settings';

export interface PasswordFields {
  old: string;
  next: string;
  confirm: string;
}

export type SaveOutcome = 'mismatch' | 'wrong-old' | 'saved';

export function hasPassword(settings: Settings): boolean {
  return typeof settings.password === 'string' && settings.password !== '';
}

/**
 * Applies the rules to `working` and hands the record to `commit` when they allow it.
 * `digest` is the host's SHA-256 of a text, in the form stored in `password`.
 */
export async function saveSettingsCopy(
  working: Settings,
  fields: PasswordFields,
  digest: (text: string) => Promise<string>,
  commit: (record: Settings) => void,
): Promise<SaveOutcome> {
  if (fields.next !== fields.confirm) return 'mismatch';
  const record: Settings = { ...working };
  if (fields.next !== '') {
    if (hasPassword(working) && (await digest(fields.old)) !== working.password) return 'wrong-old';
    record.password = await digest(fields.next);
  }
  commit(record);
  return 'saved';
}
