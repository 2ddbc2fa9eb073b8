// The data's safety net, as the host keeps it: snapshots of the database and settings in the
// data folder's "snapshots" folder, and backups of the whole data folder in one ZIP archive.
import { invoke } from './host';

/** What sets off a snapshot. */
export type SnapshotReason = 'start' | 'delete-classroom' | 'delete-pupil' | 'move' | 'repoint' | 'restore';

export interface DataCounts {
  classrooms: number;
  pupils: number;
  /** Skills acquired. */
  results: number;
}

export interface Snapshot {
  /** The UTC date and time it was taken, "2026-12-16_14-21-07" (with "-2"… within one second). */
  name: string;
  reason: SnapshotReason | '';
  /** Null when its database cannot be read. */
  counts: DataCounts | null;
}

export interface SnapshotList {
  current: DataCounts | null;
  /** Newest first. */
  snapshots: Snapshot[];
}

/** The host's error text of a restore refused because the archive is not a whole backup. */
export const damagedArchivePrefix = 'damaged archive: ';

/** Takes a snapshot; answers its name, or null when the one of the day was already taken at start. */
export function takeSnapshot(dataFolder: string, reason: Exclude<SnapshotReason, 'restore'>): Promise<string | null> {
  return invoke<string | null>('take_snapshot', { dataFolder, reason });
}

export function listSnapshots(dataFolder: string): Promise<SnapshotList> {
  return invoke<SnapshotList>('list_snapshots', { dataFolder });
}

/** Puts the snapshot in place of the current data, which are snapshotted first. Restart after. */
export function restoreSnapshot(dataFolder: string, name: string): Promise<boolean> {
  return invoke<boolean>('restore_snapshot', { dataFolder, name });
}

/** A backup written: the archive's path, and how many pictures were left out because their
 * names could not be restored (names the program never gives). */
export interface WrittenBackup {
  archive: string;
  skippedPictures: number;
}

/** Writes a backup archive into `targetFolder`. Progress: "backup-progress". */
export function backupData(dataFolder: string, targetFolder: string): Promise<WrittenBackup> {
  return invoke<WrittenBackup>('backup_data', { dataFolder, targetFolder });
}

/** Checks the archive whole, then puts it in place of the current data. Progress: "restore-progress". */
export function restoreBackup(dataFolder: string, archivePath: string): Promise<boolean> {
  return invoke<boolean>('restore_backup', { dataFolder, archivePath });
}

/** The moment of a snapshot, from its name. */
export function snapshotDate(name: string): Date {
  const match = /^(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})/.exec(name);
  if (!match) return new Date(Number.NaN);
  const [year, month, day, hour, minute, second] = match.slice(1).map(Number);
  return new Date(Date.UTC(year, month - 1, day, hour, minute, second));
}
