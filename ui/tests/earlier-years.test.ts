// What the pupil page tells of the earlier years: the calendar year of a school-year month,
// and for a skill of this year where, when and with what comment the child last acquired it.
import { describe, expect, it } from 'vitest';
import { acquiredKey, earlierYears, monthOfSchoolYear, schoolMonthOf } from '../main/student/earlier-years';

describe('the earlier years of a child', () => {
  it.each([
    ['Septembre', 2024, 'septembre 2024'],
    ['Décembre', 2024, 'décembre 2024'],
    ['Janvier', 2024, 'janvier 2025'],
    ['Août', 2024, 'août 2025'],
    ['', 2024, ''],
    ['mars', 2024, ''], // not a month name as stored
  ])('%s of a classroom starting in %i is %s', (month, startYear, expected) => {
    expect(monthOfSchoolYear(month, startYear)).toBe(expected);
  });

  it.each([
    [new Date(2025, 8, 1), 'Septembre'],
    [new Date(2025, 11, 31), 'Décembre'],
    [new Date(2026, 0, 1), 'Janvier'],
    [new Date(2026, 7, 15), 'Août'],
  ])('%s falls in the school-year month %s', (date, month) => {
    expect(schoolMonthOf(date)).toBe(month);
  });

  it('tells the latest year a skill was acquired, with its comment, matched by domain and skill title', () => {
    const ms = { student: 'ms', name: 'Ada', classroom: 'c2', classroomName: 'MS Les Coccinelles', startYear: 2025 };
    const ps = { student: 'ps', name: 'Ada', classroom: 'c1', classroomName: 'Les Coccinelles', startYear: 2024 };
    const found = earlierYears(
      'gs',
      [ms, ps],
      [
        // The year before first, as the repository gives them.
        { student: 'ms', domain: 'Explorer le monde', title: 'Je compte', obtainingMonth: 'Avril', comment: " Jusqu'à 60 " },
        { student: 'ms', domain: 'Langage', title: 'Je parle', obtainingMonth: 'Mai', comment: '' },
        { student: 'ps', domain: 'Explorer le monde ', title: 'je  compte', obtainingMonth: 'Mars', comment: "Jusqu'à 10" },
        { student: 'ps', domain: 'Langage', title: 'J’écoute', obtainingMonth: '', comment: 'En petit groupe' },
        { student: 'gone', domain: 'Langage', title: 'Je chante', obtainingMonth: 'Mai', comment: '' },
      ],
    );
    expect(found.years.map((year) => [year.student, year.acquiredCount])).toEqual([
      ['ms', 2],
      ['ps', 2],
    ]);
    expect(Object.fromEntries(found.acquired)).toEqual({
      // Validated again in Moyenne section with a new level: that year, not the first one.
      [acquiredKey('Explorer le monde', 'Je compte')]: { text: 'Acquise en Moyenne section, avril 2026', comment: "Jusqu'à 60" },
      [acquiredKey('Langage', 'Je parle')]: { text: 'Acquise en Moyenne section, mai 2026', comment: '' },
      [acquiredKey('Langage', 'J’écoute')]: { text: 'Acquise en classe « Les Coccinelles », 2024/2025', comment: 'En petit groupe' },
    });
    // Another domain of the same skill title is another skill.
    expect(found.acquired.has(acquiredKey('Langage', 'Je compte'))).toBe(false);
  });
});
