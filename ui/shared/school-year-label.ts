// How a school year is written wherever the teacher reads one, on screen and on paper.

/** "2025/2026" for a classroom whose school year starts in 2025; empty for no year. */
export function schoolYearLabel(startYear: unknown): string {
  const year = Math.trunc(Number(startYear));
  return Number.isFinite(year) ? `${year}/${year + 1}` : '';
}
