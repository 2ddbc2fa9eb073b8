// Pictures are stored by their path relative to the data folder; the print window shows them
// through the local-file URL of the full path.
import { convertFileSrc } from '../shared/host';
import { pathSeparator } from '../shared/file-store';

/** The data folder path ending with exactly one separator. */
export function basePicturePathOf(dataPath: string): string {
  const separator = pathSeparator();
  return dataPath.endsWith(separator) ? dataPath : dataPath + separator;
}

export function pictureUrl(basePicturePath: string, picture: string): string {
  return convertFileSrc(basePicturePath + picture);
}
