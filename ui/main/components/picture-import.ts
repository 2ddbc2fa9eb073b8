// Brings a picture chosen by the teacher into the data folder's "pictures" sub-folder under
// a fresh name, and turns a stored picture path into an address the page can show.
import { AppError } from '../../shared/app-error';
import { explainDiskFull } from '../../shared/disk-full';
import { FileStore, pathSeparator } from '../../shared/file-store';
import { convertFileSrc, extname, invoke, openDialog, removeFile } from '../../shared/host';
import { newId } from '../../shared/skill-model';

export const picturesFolder = 'pictures';

/**
 * Phone photographs (HEIC/HEIF from iPhones, WebP from many Android phones and messaging
 * apps) that the host reads and writes as JPEG: neither the pages nor the print window can
 * show them all as they are.
 */
const writtenAsJpeg = ['heic', 'heif', 'webp'];

const imageFilter = { name: 'Image', extensions: ['png', 'jpeg', 'jpg', ...writtenAsJpeg] };

/** Asks the teacher for one image file; its absolute path. */
export async function choosePicture(): Promise<string> {
  const chosen = await openDialog({ multiple: false, filters: [imageFilter] }).catch(() => null);
  if (typeof chosen !== 'string' || chosen === '') throw new AppError('Problème dans la sélection');
  return chosen;
}

/**
 * Imports the file at `source` (turned upright and reduced by the host) and completes with
 * its path relative to the data folder: "pictures", the separator, a new UUID, a dot and
 * the source's extension with its case kept, or "jpg" for a phone format written as JPEG.
 */
export async function importPicture(source: string): Promise<string> {
  try {
    await FileStore.createDirectory(picturesFolder);
  } catch (failure) {
    throw new AppError(`Le dossier des images n'a pas pu être créé : ${explainDiskFull(String(failure))}`);
  }
  let extension: string;
  try {
    extension = await extname(source);
  } catch {
    throw new AppError("Ce fichier n'a pas d'extension : impossible de savoir s'il s'agit d'une image.");
  }
  // The host writes the format of the destination's extension.
  if (writtenAsJpeg.includes(extension.toLowerCase())) extension = 'jpg';
  const relative = `${picturesFolder}${pathSeparator()}${newId()}.${extension}`;
  let written: unknown;
  try {
    written = await invoke<boolean>('copy_picture', { src: source, dest: FileStore.getFilePath(relative), resize: true });
  } catch (failure) {
    throw new AppError(`L'image n'a pas pu être importée : ${explainDiskFull(String(failure))}`);
  }
  // The host answers false when it wrote nothing; keeping the path would point at no file.
  if (written !== true) throw new AppError("L'image n'a pas pu être importée : aucun fichier n'a été écrit.");
  return relative;
}

/** Removes a picture that was imported for nothing: no record refers to it. */
export function discardPicture(relativePath: string): Promise<void> {
  return removeFile(FileStore.getFilePath(relativePath));
}

/** The address under which the page shows a stored picture; empty for no picture. */
export function pictureUrl(relativePath: string): string {
  return relativePath ? convertFileSrc(FileStore.getFilePath(relativePath)) : '';
}
