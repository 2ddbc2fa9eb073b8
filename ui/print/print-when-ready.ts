// Prints once the page is complete: a picture or a font still loading would print blank.
import { nextTick } from 'vue';

// Layouts cut into sheets from measured heights (a notebook's boxes) measure again here, once
// pictures and fonts have come, and the page is laid out again before it prints.
const measures = new Set<() => void>();

/** Registers a measure to run before printing; returns its removal. */
export function measureBeforePrint(measure: () => void): () => void {
  measures.add(measure);
  return () => measures.delete(measure);
}

/** Runs every registered measure and waits for the page to follow. */
export async function settleMeasures(): Promise<void> {
  for (const measure of measures) measure();
  await nextTick();
}
const pictureWaitMs = 10000;

function pictureSettled(image: HTMLImageElement): Promise<void> {
  if (image.complete) return Promise.resolve();
  return new Promise((resolve) => {
    image.addEventListener('load', () => resolve(), { once: true });
    image.addEventListener('error', () => resolve(), { once: true });
  });
}

/** Resolves when every picture and font of the page has loaded (or after ten seconds). */
export async function whenPageComplete(): Promise<void> {
  const pictures = Promise.all([...document.images].map(pictureSettled));
  const limit = new Promise<void>((resolve) => setTimeout(resolve, pictureWaitMs));
  await Promise.race([Promise.all([pictures, document.fonts.ready]), limit]);
}

export async function printWhenReady(): Promise<void> {
  await whenPageComplete();
  await settleMeasures();
  window.print();
}
