// The rules of the control bar and of the cover: the period lists, the cover items' buttons
// and lines, and which members of a record from the print window the main window takes.
import { describe, expect, test } from 'vitest';
import { canHide, canMoveDown, canMoveUp, moveDown, moveUp, toggleShown } from '../../print/controls/cover-items';
import { endMonthOptions, withStartMonth } from '../../print/controls/period';
import { coverLines } from '../../print/cover/cover-lines';
import { schoolYearLabel } from '../../shared/school-year-label';
import { defaultSettings, withPrintSettings, type CoverItem } from '../../shared/settings';

describe('the period lists', () => {
  test.each([
    ['Mars', 'Février', 'Mars'],
    ['Mars', 'Mars', 'Mars'],
    ['Mars', 'Juin', 'Juin'],
    ['Août', 'Juin', 'Août'],
    ['Septembre', 'Juin', 'Juin'],
    ['Mars', undefined, 'Mars'],
  ])('choosing %s as start with the end %s leaves the end at %s', (start, end, expected) => {
    const settings = { ...defaultSettings(), endPeriod: end };
    const next = withStartMonth(settings, start);
    expect([next.startPeriod, next.endPeriod]).toEqual([start, expected]);
    expect(next.schoolName).toBe('École Maternelle');
  });

  test('the end list disables the months before the start month, not the start month itself', () => {
    const options = endMonthOptions('Mars');
    expect(options.filter((option) => option.disable).map((option) => option.label)).toEqual([
      'Septembre', 'Octobre', 'Novembre', 'Décembre', 'Janvier', 'Février',
    ]);
    expect(options.map((option) => option.value)).toHaveLength(12);
    expect(endMonthOptions('Septembre').some((option) => option.disable)).toBe(false);
    expect(endMonthOptions(undefined).some((option) => option.disable)).toBe(false);
  });
});

describe('the cover items', () => {
  const items = (): CoverItem[] => defaultSettings().coverItems!;
  const order = (list: CoverItem[]) => list.map((entry) => entry.item);

  test('the first item can only move down; the last cannot move down', () => {
    expect([canHide(0), canMoveUp(0), canMoveDown(0, 6)]).toEqual([false, false, true]);
    expect([canHide(5), canMoveUp(5), canMoveDown(5, 6)]).toEqual([true, true, false]);
    expect(order(moveUp(items(), 0))).toEqual(order(items()));
    expect(order(moveDown(items(), 5))).toEqual(order(items()));
    expect(toggleShown(items(), 0)[0].show).toBe(true);
  });

  test('moving and hiding give new lists and leave the old one alone', () => {
    const before = items();
    const moved = moveUp(moveUp(moveUp(moveUp(before, 4), 3), 2), 1);
    expect(order(moved)).toEqual(['student', 'title', 'school', 'school_picture', 'classroom', 'year']);
    expect(order(moveDown(before, 0))).toEqual(['school', 'title', 'school_picture', 'classroom', 'student', 'year']);
    const hidden = toggleShown(before, 2);
    expect(hidden[2]).toEqual({ item: 'school_picture', label: 'Photo', show: false });
    expect(before[2].show).toBe(true);
    expect(toggleShown(hidden, 2)[2].show).toBe(true);
  });
});

describe('the cover lines', () => {
  const student = { name: 'Léa Martin' };
  const classroom = { name: 'Grande section B', startYear: 2025 };

  test('the default items print title, school, classroom, pupil and year; the picture only when set', () => {
    const plain = coverLines(defaultSettings(), student, classroom);
    expect(plain.map((line) => ('text' in line ? line.text : line.picture))).toEqual([
      'Carnet de suivi des apprentissages', 'École Maternelle', 'Grande section B', 'Léa Martin', '2025/2026',
    ]);
    const withPicture = coverLines({ ...defaultSettings(), schoolPicture: 'pictures/ecole.jpg' }, student, classroom);
    expect(withPicture[2]).toEqual({ kind: 'school_picture', picture: 'pictures/ecole.jpg' });
  });

  test('hidden items, unknown kinds and a missing list print nothing', () => {
    const settings = defaultSettings();
    settings.coverItems = [
      { item: 'student', label: 'Élève', show: true },
      { item: 'title', label: 'Titre', show: false },
      { item: 'signature', label: '?', show: true },
      { item: 'year', label: 'Annéee', show: true },
    ];
    expect(coverLines(settings, student, classroom).map((line) => line.kind)).toEqual(['student', 'year']);
    expect(coverLines({ ...settings, coverItems: undefined }, student, classroom)).toEqual([]);
  });

  test('the school year adds one to the start year as an integer', () => {
    expect([schoolYearLabel(2025), schoolYearLabel('2019'), schoolYearLabel(undefined)]).toEqual(['2025/2026', '2019/2020', '']);
  });
});

describe('a record from the print window', () => {
  test('changes only the print members of the main window record', () => {
    const current = { ...defaultSettings(), schoolName: 'École des Lilas', password: 'digest', help: { createClassroom: false } };
    const stale = { ...defaultSettings(), printModel: 'tiles-by-date', startPeriod: 'Mars', coverItems: [], unknown: 1 };
    const next = withPrintSettings(current, stale);
    expect(next).toEqual({ ...current, printModel: 'tiles-by-date', startPeriod: 'Mars', coverItems: [] });
    expect(current.printModel).toBe('list-by-domain');
  });

  test('a member the print window did not send stays as it is', () => {
    const next = withPrintSettings(defaultSettings(), { showLegend: false });
    expect(next).toEqual({ ...defaultSettings(), showLegend: false });
  });
});
