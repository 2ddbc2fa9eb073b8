// The page as it is about to print, for a host that prints a copy rather than the window itself
// (browser mode: the window is a tab of the teacher's browser, and a headless browser prints).
// The copy is the document as laid out and measured, its scripts left out: it shows the same
// notebook with the same styles, pictures and fonts, and runs nothing.

/** The HTML of `root` without its scripts, its preloaded modules and its notifications. */
export function pageCopy(root: Document): string {
  const copy = root.documentElement.cloneNode(true) as HTMLElement;
  for (const element of copy.querySelectorAll('script, link[rel="modulepreload"], .q-notifications')) element.remove();
  return `<!DOCTYPE html>${copy.outerHTML}`;
}
