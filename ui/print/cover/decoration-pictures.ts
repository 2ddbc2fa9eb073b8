// The three cover photographs installed with the program, found through the host's
// resource directory and shown through their local-file URLs.
import { BaseDirectory, convertFileSrc, resolvePath } from '../../shared/host';

export const decorationOptions: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'none', label: 'Aucune' },
  { value: 'frame', label: 'Cadre' },
  { value: 'pict_classroom', label: 'Image - Classe' },
  { value: 'pict_pencils', label: 'Image - Crayons' },
  { value: 'pict_papers', label: 'Image - Feuilles' },
];

const decorationFiles: Readonly<Record<string, string>> = {
  pict_classroom: '../public/classroom.jpg',
  pict_pencils: '../public/pencils.jpg',
  pict_papers: '../public/papers.jpg',
};

export type DecorationUrls = Record<string, string>;

/**
 * The URL of each picture decoration that could be resolved. One that cannot (a missing
 * resource folder) is left out: its cover shows no picture rather than a broken one.
 */
export async function resolveDecorationPictures(): Promise<DecorationUrls> {
  const entries = await Promise.all(
    Object.entries(decorationFiles).map(async ([decoration, file]) => {
      try {
        return [decoration, convertFileSrc(await resolvePath(file, BaseDirectory.Resource))] as const;
      } catch {
        return null;
      }
    }),
  );
  return Object.fromEntries(entries.filter((entry) => entry !== null));
}

// Resolved once for the window: the resource folder does not move while it runs.
let resolved: Promise<DecorationUrls> | null = null;

export function decorationPictures(): Promise<DecorationUrls> {
  resolved ??= resolveDecorationPictures();
  return resolved;
}
