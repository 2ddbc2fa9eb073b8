// The "Peu observé" rule on a table of cases, the rows it marks, the two sorts, the periods
// kept in the settings and which years can only be read.
import { describe, expect, it } from 'vitest';
import {
  isReadOnlyYear,
  lowMarks,
  lowObservedPupils,
  observationTable,
  periodFromSettings,
  periodLabel,
} from '../shared/observations-table';

describe('the "Peu observé" rule', () => {
  // [a column of counts, the cells marked]
  const cases: Array<[string, number[], boolean[]]> = [
    ['one child with nothing where the others have some', [0, 1, 1, 2, 1], [true, false, false, false, false]],
    ['half the median or less, rounded down', [2, 3, 6, 6, 7, 8], [true, true, false, false, false, false]],
    ['just above half the median is not marked', [4, 6, 6, 6], [false, false, false, false]],
    ['a domain most children lack marks nobody', [0, 0, 0, 5, 6], [false, false, false, false, false]],
    ['an empty column marks nobody', [0, 0, 0], [false, false, false]],
    ['an even column: the median lies between the two middle values', [0, 0, 4, 4, 4, 4], [true, true, false, false, false, false]],
    ['exactly half the class above is not "most"', [0, 0, 4, 4], [false, false, false, false]],
    ['a class of one is never marked', [0], [false]],
    ['all equal: nobody stands out', [3, 3, 3], [false, false, false]],
  ];
  it.each(cases)('%s', (_name, column, marked) => {
    expect(lowMarks(column)).toEqual(marked);
  });
});

describe('the table', () => {
  const pupils = ['Ada', 'Bob', 'Cléa', 'Dan', 'Eli'].map((name) => ({ id: name.toLowerCase(), name }));
  const domains = ['langage', 'espace'].map((id) => ({ id, title: id, color: '', icon: '' }));
  const count = (student: string, domain: string, count: number, month = 'Octobre') => ({ student, domain, month, count });
  const data = {
    pupils,
    domains,
    counts: [
      count('ada', 'langage', 4),
      count('ada', 'espace', 3),
      count('bob', 'langage', 5),
      count('bob', 'espace', 2),
      count('cléa', 'langage', 4),
      count('cléa', 'espace', 3),
      // Dan is hardly observed at all; Eli only lacks "espace".
      count('dan', 'langage', 1),
      count('eli', 'langage', 6),
      // A domain that is not the classroom's, or a pupil who is not listed, changes nothing.
      count('eli', 'ailleurs', 9),
      count('zoé', 'langage', 9),
    ],
  };

  it('marks the cells, and the whole row of a pupil whose total is marked', () => {
    const table = observationTable(data, { kind: 'year' });
    expect(table.rows.map((row) => [row.pupil.name, row.cells, row.marked, row.total, row.rowMarked])).toEqual([
      ['Ada', [4, 3], [false, false], 7, false],
      ['Bob', [5, 2], [false, false], 7, false],
      ['Cléa', [4, 3], [false, false], 7, false],
      ['Dan', [1, 0], [true, true], 1, true],
      ['Eli', [6, 0], [false, true], 6, false],
    ]);
    expect(lowObservedPupils(table)).toEqual(['dan', 'eli']);
  });

  it('sorts by name, or by fewest observations keeping the name order among equal totals', () => {
    expect(observationTable(data, { kind: 'year' }, 'fewest').rows.map((row) => row.pupil.name)).toEqual(['Dan', 'Eli', 'Ada', 'Bob', 'Cléa']);
  });

  it('counts nothing outside the period', () => {
    const table = observationTable(data, { kind: 'months', start: 'Novembre', end: 'Août' });
    expect(table.rows.every((row) => row.total === 0 && !row.rowMarked && row.latestMonth === 'Octobre')).toBe(true);
  });
});

describe('periods and years', () => {
  it.each([
    [undefined, { kind: 'year' }, "Toute l'année"],
    [{ kind: 'month', month: 'Mars' }, { kind: 'month', month: 'Mars' }, 'Mars'],
    [{ kind: 'months', start: 'Octobre', end: 'Février' }, { kind: 'months', start: 'Octobre', end: 'Février' }, 'De Octobre à Février'],
    // An end before its start, or a month that is none, falls back to the whole year.
    [{ kind: 'months', start: 'Mars', end: 'Octobre' }, { kind: 'year' }, "Toute l'année"],
    [{ kind: 'month', month: 'mars' }, { kind: 'year' }, "Toute l'année"],
    ['Mars', { kind: 'year' }, "Toute l'année"],
  ])('the setting %j is read as %j', (stored, period, label) => {
    expect(periodFromSettings(stored)).toEqual(period);
    expect(periodLabel(periodFromSettings(stored))).toBe(label);
  });

  it('reads an archived classroom, or one of a school year over, as read-only', () => {
    const october2025 = new Date(2025, 9, 10);
    const july2026 = new Date(2026, 6, 1);
    expect(isReadOnlyYear({ startYear: 2025, archived: 0 }, october2025)).toBe(false);
    expect(isReadOnlyYear({ startYear: 2025, archived: 0 }, july2026)).toBe(false);
    expect(isReadOnlyYear({ startYear: 2024, archived: 0 }, october2025)).toBe(true);
    expect(isReadOnlyYear({ startYear: 2025, archived: 1 }, october2025)).toBe(true);
  });
});
