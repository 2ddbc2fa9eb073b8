// A notebook taken out of the page keeps its decoded photographs for as long as the script
// engine keeps its removed <img> elements, which can be long after: during an export the
// notebooks of a whole classroom, 20 photographs each, then pile up in the print window's
// memory. Emptying their sources first lets the engine free the pictures with the notebook.

/** Empties the pictures of every shown notebook (`[data-student]`) but the pupil `kept`'s. */
export function releasePictures(root: ParentNode, kept: string | null): void {
  for (const notebook of root.querySelectorAll<HTMLElement>('[data-student]')) {
    if (notebook.dataset.student === kept) continue;
    for (const image of notebook.querySelectorAll('img')) image.removeAttribute('src');
  }
}
