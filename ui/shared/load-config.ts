// The start-up load sequence: find the data folder through config.json, create what a first
// start lacks, carry a legacy data.json over into the database, then load the settings.
import { AppError } from './app-error';
import { Database } from './database';
import { buildDatabase, holdsTables } from './database-file';
import { FileStore, appConfigDir, configFileName, settingsFileName } from './file-store';
import { exists, join, readTextFile, renameFile } from './host';
import { isPlainObject } from './json-object';
import { importLegacyClassrooms } from './legacy-import';
import { Settings, defaultSettings } from './settings';

/** What the sequence needs of the window's state store. */
export interface ConfigTarget {
  dataPath: string;
  setDataPath(path: string): void;
  /** Takes the record that settings.json holds (or is given) as the window's settings. */
  setStoredSettings(settings: Settings): void;
  setSettingsReadOnly(): void;
  setDatabaseReadOnly(): void;
}

const initFailure = "Impossible d'initialiser la configuration";

type ReadOutcome<T> = { kind: 'missing' } | { kind: 'damaged' } | { kind: 'read'; value: T };

// Tells a file that is not there from one that is there but cannot be used, since only
// the second must be kept aside before it is replaced.
async function readJsonObject(path: string): Promise<ReadOutcome<Record<string, unknown>>> {
  let text: string;
  try {
    text = await readTextFile(path);
  } catch {
    return (await exists(path).catch(() => false)) ? { kind: 'damaged' } : { kind: 'missing' };
  }
  try {
    const value: unknown = JSON.parse(text);
    return isPlainObject(value) ? { kind: 'read', value } : { kind: 'damaged' };
  } catch {
    return { kind: 'damaged' };
  }
}

async function keepAside(path: string): Promise<boolean> {
  try {
    await FileStore.keepDamagedCopy(path);
    return true;
  } catch (error) {
    console.error(error);
    return false;
  }
}

interface ConfigOutcome {
  firstStart: boolean;
  // A first start forced by a damaged config.json: the default folder may hold the
  // teacher's settings, which must then be loaded, not replaced.
  recovered: boolean;
}

async function readConfiguration(target: ConfigTarget, configDir: string): Promise<ConfigOutcome> {
  const configPath = await join(configDir, configFileName);
  const config = await readJsonObject(configPath);

  if (config.kind === 'read' && typeof config.value.dataPath === 'string') {
    target.setDataPath(config.value.dataPath);
    return { firstStart: false, recovered: false };
  }

  if (config.kind === 'read' && !('dataPath' in config.value)) {
    // A legacy file holds the former data store itself: it becomes data.json.
    let path: string;
    try {
      await renameFile(configPath, await join(configDir, 'data.json'));
      path = await FileStore.initConfigFile();
    } catch {
      throw new AppError('Impossible de déplacer le fichier config.json');
    }
    target.setDataPath(path);
    return { firstStart: false, recovered: false };
  }

  const damaged = config.kind !== 'missing';
  if (damaged) await keepAside(configPath);

  try {
    await FileStore.createDirectory('pictures');
  } catch {
    throw new AppError('Problème dans la création du répertoire de base.');
  }
  let path: string;
  try {
    path = await FileStore.initConfigFile();
  } catch {
    throw new AppError("Problème d'initialisation du fichier de config.json");
  }
  target.setDataPath(path);

  const existingSettings = damaged && (await exists(await join(path, settingsFileName)).catch(() => false));
  if (existingSettings) return { firstStart: true, recovered: true };

  try {
    await FileStore.initSettingsFile(path);
  } catch {
    throw new AppError("Problème d'initialisation du fichier settings.json");
  }
  target.setStoredSettings(defaultSettings());
  return { firstStart: true, recovered: false };
}

interface LegacyData {
  path: string;
  classrooms: unknown;
}

async function readLegacyData(target: ConfigTarget, dataPath: string): Promise<LegacyData | undefined> {
  const path = await join(dataPath, 'data.json');
  let text: string;
  try {
    text = await readTextFile(path);
  } catch {
    return undefined; // nothing to carry over
  }
  if (text.trim() === '') return undefined;
  const legacy: unknown = JSON.parse(text);
  if (!isPlainObject(legacy)) throw new Error('data.json does not hold an object');
  if (isPlainObject(legacy.settings)) {
    const settings = legacy.settings as Settings;
    target.setStoredSettings(settings);
    await FileStore.saveSettingsFile(dataPath, settings);
  }
  return { path, classrooms: legacy.classrooms };
}

// A database holding tables is never replaced and data.json is never read beside it: the
// carried-over classrooms are in it, and reading the file again would bring deleted ones
// back. Otherwise a complete database, legacy data included, takes the name data.sqlite in
// one rename; only then is data.json renamed out of the way. A crash between the two
// renames leaves data.json beside a database with tables, which the rule above ignores.
async function openDatabase(target: ConfigTarget, dataPath: string, firstStart: boolean): Promise<void> {
  const dbPath = await Database.initPath(dataPath);
  if (!(await holdsTables(dbPath))) {
    const legacy = firstStart ? undefined : await readLegacyData(target, dataPath);
    await buildDatabase(dbPath, async (db) => {
      if (legacy?.classrooms !== undefined && legacy.classrooms !== null) {
        await importLegacyClassrooms(db, legacy.classrooms);
      }
    });
    if (legacy) await FileStore.retireCarriedOver(legacy.path).catch((error: unknown) => console.error(error));
  }
  // The creation statements are idempotent: they also complete a schema cut off by an
  // earlier version of the program.
  const db = await Database.get();
  await db.createSchema();
  if (db.readOnly) target.setDatabaseReadOnly();
}

async function useDefaultSettings(target: ConfigTarget, dataPath: string): Promise<void> {
  target.setStoredSettings(defaultSettings());
  try {
    await FileStore.initSettingsFile(dataPath);
  } catch (error) {
    console.error(error);
  }
}

async function loadSettings(target: ConfigTarget, dataPath: string, fromFile: boolean): Promise<void> {
  const settingsPath = await join(dataPath, settingsFileName);
  if (!fromFile || !(await exists(settingsPath))) {
    await useDefaultSettings(target, dataPath);
    return;
  }
  const settings = await readJsonObject(settingsPath);
  if (settings.kind === 'read') {
    target.setStoredSettings(settings.value as Settings);
    return;
  }
  // Never write defaults over a file that could not be kept aside: it may be the only copy.
  if (settings.kind === 'damaged' && !(await keepAside(settingsPath))) {
    target.setSettingsReadOnly();
    target.setStoredSettings(defaultSettings());
    return;
  }
  await useDefaultSettings(target, dataPath);
}

export async function loadConfig(target: ConfigTarget): Promise<void> {
  let outcome: ConfigOutcome;
  try {
    const configDir = await appConfigDir();
    FileStore.setDataPath(configDir);
    outcome = await readConfiguration(target, configDir);
  } catch {
    throw new AppError(initFailure);
  }

  try {
    FileStore.setDataPath(target.dataPath);
    const dataPath = target.dataPath;

    await openDatabase(target, dataPath, outcome.firstStart);

    await loadSettings(target, dataPath, !outcome.firstStart || outcome.recovered);
  } catch {
    throw new AppError(initFailure);
  }
}
