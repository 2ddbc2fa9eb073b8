// Reads the heights of the notebook's boxes from a copy laid out as on paper. A box is a
// section whose first child holds its heading and first item, and whose other children are
// its other items (NotebookBox).
import type { BoxHeights } from './box-pieces';

export function boxHeights(section: Element): BoxHeights {
  const lead = section.children[0];
  const items = [...(lead ? [...lead.children].slice(1) : []), ...[...section.children].slice(1)].map((item) => item.getBoundingClientRect());
  const box = section.getBoundingClientRect();
  const last = items[items.length - 1];
  if (!last) return { head: box.height, items: [], tail: 0 };
  return {
    head: items[0]!.top - box.top,
    items: items.map((item, at) => (items[at + 1]?.top ?? item.bottom) - item.top),
    tail: box.bottom - last.bottom,
  };
}
