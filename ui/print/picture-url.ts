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

/** The most a photograph fills on paper, in centimetres; a side left out is unbounded. */
export interface PrintedBox {
  widthCm?: number;
  heightCm?: number;
}

// An office printer's resolution: more is invisible on paper, and every pixel beyond it costs
// the PDF time and memory, since the web engine embeds pictures whole and uncompressed.
const printerDotsPerCm = 300 / 2.54;

/**
 * A photograph as the printer needs it: the host sends a larger picture reduced to `box` at
 * 300 dpi (never below), and a smaller one as stored.
 */
export function printedPictureUrl(basePicturePath: string, picture: string, box: PrintedBox): string {
  const query = new URLSearchParams();
  for (const [name, cm] of [
    ['width', box.widthCm],
    ['height', box.heightCm],
  ] as const) {
    if (cm !== undefined && cm > 0) query.set(name, String(Math.ceil(cm * printerDotsPerCm)));
  }
  const url = pictureUrl(basePicturePath, picture);
  const text = query.toString();
  return text ? `${url}?${text}` : url;
}
