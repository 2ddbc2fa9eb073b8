// The order in which pupils are listed and printed everywhere: as a French reader looks a name
// up, letters first, case and accents only telling apart names that are otherwise the same
// ("Émile" among the E, "MARTIN Léa" after "Marie-Amélie"), and numbers by their value.
// SQLite's ORDER BY compares bytes, so every list of pupils is put in this order here.

const collator = new Intl.Collator('fr', { numeric: true });

export function comparePupilNames(a: string, b: string): number {
  return collator.compare(a, b);
}

/**
 * The pupils sorted by name. Two pupils of the very same name come by identifier, so that
 * every list (side menu, printed class, syntheses) gives them in the same order.
 */
export function inPupilOrder<T extends { name: string; id?: string }>(pupils: readonly T[]): T[] {
  return [...pupils].sort(
    (a, b) => comparePupilNames(a.name, b.name) || (a.id !== undefined && b.id !== undefined ? (a.id < b.id ? -1 : a.id > b.id ? 1 : 0) : 0),
  );
}
