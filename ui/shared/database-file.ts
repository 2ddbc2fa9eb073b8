// Making data.sqlite. A new database is built under a temporary name and renamed into place
// only once its schema and whatever is carried over into it are complete, so a start cut
// off at any moment never leaves a half-made data.sqlite behind for the next start.
import { Database, repositoryOpenOptions } from './database';
import { exists, removeFile, renameFile } from './host';
import { SqlStore } from './sql-store';

/**
 * Whether the file at `path` is a database holding at least one table. A file with none is
 * what a first start of earlier versions left when it was cut off: it holds nothing to keep.
 * A file SQLite cannot read fails here, so it is never taken for an empty one.
 */
export async function holdsTables(path: string): Promise<boolean> {
  if (!(await exists(path))) return false;
  const store = await SqlStore.open(path, repositoryOpenOptions);
  try {
    const [{ count }] = await store.select<{ count: number }>(
      "SELECT COUNT(*) AS count FROM sqlite_master WHERE type = 'table'",
    );
    return count > 0;
  } finally {
    await store.close();
  }
}

/** Builds a database with the schema at `path`, `fill` writing into it before it takes that name. */
export async function buildDatabase(path: string, fill: (db: Database) => Promise<void>): Promise<void> {
  const building = `${path}.building`;
  // Whatever an interrupted build left is thrown away, its journal first: a journal left
  // beside a new file of the same name could be played back into it.
  for (const file of [`${building}-journal`, `${building}-wal`, `${building}-shm`, building]) {
    if (await exists(file)) await removeFile(file);
  }
  const store = await SqlStore.open(building, repositoryOpenOptions);
  try {
    const db = new Database(store);
    await db.createSchema();
    await fill(db);
  } finally {
    await store.close();
  }
  await renameFile(building, path);
}
