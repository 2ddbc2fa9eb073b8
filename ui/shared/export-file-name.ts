// The parts of the names of files the teacher exports (notebooks as PDF, notebook files),
// made safe for every file system a teacher may write to (USB keys and network shares
// included). The host checks each name again before it writes anything.

// What Linux, FAT and NTFS refuse in a name, and the control characters.
const refused = /[/\\:*?"<>|\u0000-\u001f\u007f]/g;
// Each part is cut so that the whole stays below the 255 bytes (UTF-8) file systems allow,
// with room for the rest of the name and for a number added when the name is taken.
const maxPartBytes = 90;
const encoder = new TextEncoder();

function cut(text: string, maxBytes: number): string {
  let kept = '';
  let bytes = 0;
  for (const character of text) {
    bytes += encoder.encode(character).length;
    if (bytes > maxBytes) break;
    kept += character;
  }
  return kept;
}

/** `text` as a part of a file name, or `fallback` when nothing of it can be kept. */
export function fileNamePart(text: string, fallback: string): string {
  const cleaned = cut(text.replace(/\s+/g, ' ').replace(refused, '-').trim(), maxPartBytes)
    // A leading dot hides a file; a trailing dot or blank is dropped by some systems.
    .replace(/^[.\s]+|[.\s]+$/g, '');
  return cleaned === '' ? fallback : cleaned;
}
