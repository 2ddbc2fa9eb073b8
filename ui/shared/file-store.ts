// Paths inside the data folder, and the writing of config.json and settings.json. The host
// replaces files atomically, so a crash never leaves half a file.
import { BaseDirectory, createDir, join, renameFile, resolvePath, writeFile } from './host';
import { Settings, defaultSettings } from './settings';

/** The platform's path separator: a backslash when the web view reports Windows. */
export function pathSeparator(): string {
  const version = typeof navigator !== 'undefined' ? navigator.appVersion : '';
  return typeof version === 'string' && version.includes('Win') ? '\\' : '/';
}

export const configFileName = 'config.json';
export const settingsFileName = 'settings.json';

/** The application configuration directory, with its trailing separator. */
export function appConfigDir(): Promise<string> {
  return resolvePath('', BaseDirectory.AppConfig);
}

// A name that sorts by date and cannot clash with the program's own files.
function datedName(path: string, tag: string, now: Date): string {
  const stamp = now.toISOString().replace(/[-:]/g, '').replace('T', '-').replace(/\..*$/, '');
  return `${path}.${tag}-${stamp}`;
}

export class FileStore {
  static dataPath = '';

  static setDataPath(path: string): void {
    const separator = pathSeparator();
    FileStore.dataPath = path.endsWith(separator) ? path : path + separator;
  }

  static createDirectory(subFolder = ''): Promise<void> {
    let path = FileStore.dataPath + subFolder;
    const separator = pathSeparator();
    if (path.endsWith(separator)) path = path.slice(0, -separator.length);
    return createDir(path, { recursive: true });
  }

  static getFilePath(name: string, folder?: string): string {
    if (!folder) return FileStore.dataPath + name;
    return FileStore.dataPath + folder + pathSeparator() + name;
  }

  static async initConfigFile(path?: string): Promise<string> {
    const configDir = await appConfigDir();
    const dataPath = path ?? configDir;
    await writeFile(await join(configDir, configFileName), JSON.stringify({ dataPath }));
    return dataPath;
  }

  static async initSettingsFile(dataFolder: string): Promise<boolean> {
    await FileStore.saveSettingsFile(dataFolder, defaultSettings());
    return true;
  }

  static async saveSettingsFile(dataFolder: string, settings: Settings): Promise<void> {
    await writeFile(await join(dataFolder, settingsFileName), JSON.stringify(settings));
  }

  /**
   * Moves a damaged file aside under a dated name before anything replaces it, so that
   * the teacher's data in it can still be recovered. Completes with the new path.
   */
  static async keepDamagedCopy(path: string, now = new Date()): Promise<string> {
    const copy = datedName(path, 'damaged', now);
    await renameFile(path, copy);
    return copy;
  }

  /**
   * Renames a legacy data file whose content the database now holds, so that it is never
   * carried over again, yet stays on disk for the teacher. Completes with the new path.
   */
  static async retireCarriedOver(path: string, now = new Date()): Promise<string> {
    const retired = datedName(path, 'imported', now);
    await renameFile(path, retired);
    return retired;
  }
}
