// The last look before a notebook is printed under a pupil's name: the page must hold one
// notebook, drawn, and it must be that pupil's. A page that shows nothing or another pupil
// would otherwise be written, blank or wrong, under the name the teacher will trust.

/** Whether `root` shows exactly one notebook (`[data-student]`), with content, of pupil `studentId`. */
export function pageHoldsOnly(root: ParentNode, studentId: string): boolean {
  const shown = root.querySelectorAll<HTMLElement>('[data-student]');
  if (shown.length !== 1) return false;
  const [notebook] = shown;
  return notebook !== undefined && notebook.dataset.student === studentId && notebook.childElementCount > 0;
}
