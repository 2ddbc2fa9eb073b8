// Bringing an opened data.sqlite to the schema this program writes. An older file is raised
// step by step, all steps in one transaction, so a kill during the upgrade leaves the file
// at its former version, whole. A newer file is never written to: the program cannot know
// which of its own statements would damage what the newer one stored.
import { AppError } from './app-error';
import { createImportedClassroomTable, createStudentHistoryTable, createStudentSynthesisTable, readVersion, schemaVersion, writeVersion } from './schema';
import { BatchItem, SqlParams, SqlStore } from './sql-store';

export const newerDatabaseMessage =
  'Ces données ont été enregistrées par une version plus récente de Pivoine. ' +
  "Elles sont ouvertes en lecture seule pour ne pas les abîmer : installez la dernière version de Pivoine pour les modifier.";

export const readOnlyRefusal =
  'Modification impossible : les données viennent d’une version plus récente de Pivoine et sont ouvertes en lecture seule. ' +
  'Installez la dernière version de Pivoine pour les modifier.';

/** Version 2 to 3: the pupils' end-of-cycle syntheses. */
const synthesisStep: BatchItem[] = [[createStudentSynthesisTable, []]];

/** Version 2 to 3: the marks of the classrooms that came with an imported notebook. */
export const importedNotebookItems: BatchItem[] = [[createImportedClassroomTable, []]];

/** What each version adds to the one before it: upgradeSteps[v] brings version v to v + 1. */
const upgradeSteps: Record<number, BatchItem[]> = {
  1: [[createStudentHistoryTable, []]],
  2: [...synthesisStep, ...importedNotebookItems],
};

export type SchemaState =
  | { kind: 'unversioned' } // nothing made yet, or a creation cut off before its version row
  | { kind: 'current' }
  | { kind: 'older'; version: number }
  | { kind: 'newer' };

export async function readSchemaState(store: SqlStore): Promise<SchemaState> {
  let rows: { value: unknown }[];
  try {
    rows = await store.select<{ value: unknown }>(readVersion);
  } catch {
    return { kind: 'unversioned' }; // no settings table yet
  }
  if (rows.length === 0) return { kind: 'unversioned' };
  const version = Number(rows[0].value);
  // A version this program cannot read as one of its own is treated as a later one.
  if (!Number.isInteger(version) || version < 1 || version > schemaVersion) return { kind: 'newer' };
  return version === schemaVersion ? { kind: 'current' } : { kind: 'older', version };
}

/** Every step from `version` to the current one, then the new version number, as one batch. */
export function upgradeItems(version: number): BatchItem[] {
  const items: BatchItem[] = [];
  for (let step = version; step < schemaVersion; step += 1) items.push(...(upgradeSteps[step] ?? []));
  items.push([writeVersion, [schemaVersion]]);
  return items;
}

/**
 * The connector of a database from a newer program: reads go through, every write is refused
 * with a message the teacher understands, before it reaches the bridge.
 */
export class ReadOnlySqlStore extends SqlStore {
  override execute(_query: string, _params?: SqlParams): Promise<boolean> {
    return Promise.reject(new AppError(readOnlyRefusal));
  }

  override batch(_queries: BatchItem[]): Promise<boolean> {
    return Promise.reject(new AppError(readOnlyRefusal));
  }
}
