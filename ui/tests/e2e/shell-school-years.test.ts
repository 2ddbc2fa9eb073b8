// The school years offered by the creation dialog, for a window opened on a given date.
// (A plain function: no program needed, but it belongs with the shell's tests.)
import { describe, expect, test } from 'vitest';
import { defaultSchoolYear, schoolYearOptions } from '../../main/classroom-creation/school-years';

describe('school-year options', () => {
  test.each([
    ['2025-03-15T10:00:00', 2024],
    ['2025-12-31T23:59:00', 2024],
    ['2026-01-01T00:00:00', 2025],
  ])('a window opened on %s offers four years from %i, the second selected', (date, first) => {
    const options = schoolYearOptions(new Date(date));
    expect(options).toEqual(
      [0, 1, 2, 3].map((k) => ({ label: `Année ${first + k}/${first + k + 1}`, value: first + k })),
    );
    expect(defaultSchoolYear(options)).toEqual({ label: `Année ${first + 1}/${first + 2}`, value: first + 1 });
  });
});
