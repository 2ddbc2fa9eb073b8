// Prints once the page is complete: a picture or a font still loading would print blank.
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
  window.print();
}
