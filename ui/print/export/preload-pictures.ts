// While one pupil's notebook prints, the next one's photographs are already asked for: the
// host reduces each for the printer on its own threads, which would otherwise hold up the
// next notebook's layout. The engine asks again when the notebook shows them, and the host
// answers from the copies it keeps.
import type { ClassroomRow } from '../../shared/database';
import type { Settings } from '../../shared/settings';
import { printedSkills } from '../notebook/notebook-selection';
import { layoutOf, printedPictureBoxes } from '../notebook/print-models';
import { printedYears } from '../notebook/school-years';
import { printedPictureUrl } from '../picture-url';
import type { Notebook } from '../notebook/notebook-data';

/** The addresses of a notebook's printed photographs, as its layout shows them. */
export function notebookPictureUrls(notebook: Notebook, classroom: ClassroomRow, settings: Settings, basePicturePath: string): string[] {
  const box = printedPictureBoxes[layoutOf(settings.printModel)];
  return printedYears(notebook, classroom, settings).flatMap((year) =>
    printedSkills(year.skills, year.settings).flatMap(({ skill }) => (skill.picture ? [printedPictureUrl(basePicturePath, skill.picture, box)] : [])),
  );
}

/** Starts fetching `urls`; the function returned lets go of them. */
export function preloadPictures(urls: readonly string[]): () => void {
  const images = urls.map((url) => {
    const image = new Image();
    image.src = url;
    return image;
  });
  return () => {
    for (const image of images) image.removeAttribute('src');
  };
}
