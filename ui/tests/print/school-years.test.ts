// Which school years a notebook prints: this year alone unless "Années précédentes" is on and
// the child has earlier years; then the earlier years whole, the earliest first, each named,
// one legend line per domain, and a cover whose year line spans them.
import { describe, expect, test } from 'vitest';
import { coverLines } from '../../print/cover/cover-lines';
import { legendDomains, noEarlierResult, noResultInPeriod, printedYears } from '../../print/notebook/school-years';
import type { Notebook } from '../../print/notebook/notebook-data';
import { defaultSettings, type Settings } from '../../shared/settings';
import type { StudentTree } from '../../shared/skill-model';

const domain = (id: string, title: string, color: string, month: string): StudentTree[number] => ({
  id, title, depth: 0, color, icon: 'fa-solid fa-comment',
  skills: [{ id: `${id}m`, title: 'Oral', depth: 1, skills: [{ id: `${id}s`, title: `${title} ${month}`, depth: 2, valid: true, obtainingMonth: month, comment: '', picture: '' }] }],
} as StudentTree[number]);

const pupil = (id: string) => ({ id, classroom: `c-${id}`, name: 'Ada', evaluation: '' });
const moyenne = { id: 'ms', name: 'Moyenne section', startYear: 2025, archived: 0 };
const notebook: Notebook = {
  student: pupil('ada-ms'),
  skills: [domain('d1', 'Langage', '#C40000', 'Octobre')],
  earlierYears: [
    { student: pupil('ada-tps'), classroom: { id: 'tps', name: 'Toute petite section', startYear: 2023 }, skills: [domain('d0', 'Langage', '#C40000', 'Juillet')] },
    { student: pupil('ada-ps'), classroom: { id: 'ps', name: 'Petite section', startYear: 2024 }, skills: [domain('d2', 'Explorer', '#0FE523', 'Mars')] },
  ],
};
const settings = { ...defaultSettings(), startPeriod: 'Octobre', endPeriod: 'Décembre' };

describe('the years a notebook prints', () => {
  test.each([
    ['the switch is off', { ...settings, showEarlierYears: false }, notebook],
    // A record read from settings.json may hold anything.
    ['the switch holds anything but true', { ...settings, showEarlierYears: 'yes' } as unknown as Settings, notebook],
    ['the child has no earlier year', { ...settings, showEarlierYears: true }, { ...notebook, earlierYears: [] }],
  ] as Array<[string, Settings, Notebook]>)('this year alone, unnamed and with the chosen period, when %s', (_case, chosen, book) => {
    const years = printedYears(book, moyenne, chosen);
    expect(years).toEqual([
      { startYear: 2025, student: book.student, skills: book.skills, settings: chosen, heading: null, current: true, emptyNote: null, assessmentPage: true, newSheet: false },
    ]);
    expect(legendDomains(years)).toBe(book.skills);
  });

  test('with the switch on: the earlier years whole and first, each named, then this year in its period', () => {
    const chosen = { ...settings, showEarlierYears: true };
    const years = printedYears(notebook, moyenne, chosen);
    expect(years.map((year) => [year.heading, year.student.id, year.current, year.settings.startPeriod, year.settings.endPeriod])).toEqual([
      ['Toute petite section — année scolaire 2023/2024', 'ada-tps', false, 'Septembre', 'Août'],
      ['Petite section — année scolaire 2024/2025', 'ada-ps', false, 'Septembre', 'Août'],
      ['Moyenne section — année scolaire 2025/2026', 'ada-ms', true, 'Octobre', 'Décembre'],
    ]);
    // The same domain in two years is one line of the legend.
    expect(legendDomains(years).map((d) => d.id)).toEqual(['d0', 'd2']);
    const year = (first?: number) => coverLines(chosen, notebook.student, moyenne, first).find((line) => line.kind === 'year');
    expect(year(2023)).toEqual({ kind: 'year', text: '2023/2024 à 2025/2026' });
    expect(year(2025)).toEqual({ kind: 'year', text: '2025/2026' });
  });

  // A year with nothing to print is its heading and one line: no sheet holding only a heading,
  // no page for an empty assessment; the next year then follows on the same sheet.
  test.each([
    // earlier year's results, its assessment, what prints of it, whether this year opens a new sheet
    ['results and an assessment', 'Mars', '<p>Bravo</p>', [null, true], true],
    ['results, an empty assessment', 'Mars', '<p><br></p>', [null, false], true],
    ['no result, an assessment', null, '<p>Arrivée en mai.</p>', [noEarlierResult, true], true],
    ['no result, no assessment', null, '<p>&nbsp; </p>', [noEarlierResult, false], false],
    ['a result outside the year, no assessment', '', '', [noEarlierResult, false], false],
  ] as const)('an earlier year with %s', (_case, month, evaluation, [note, page], newSheet) => {
    const chosen = { ...settings, showEarlierYears: true };
    const ps = { student: { ...pupil('ada-ps'), evaluation }, classroom: { id: 'ps', name: 'Petite section', startYear: 2024 }, skills: month === null ? [] : [domain('d2', 'Explorer', '#0FE523', month)] };
    const years = printedYears({ ...notebook, earlierYears: [ps] }, moyenne, chosen);
    expect(years.map((year) => [year.emptyNote, year.assessmentPage, year.newSheet])).toEqual([
      [note, page, false],
      [null, true, newSheet],
    ]);
  });

  test('this year without a result in the period says so, and keeps its signed assessment page', () => {
    const chosen = { ...settings, showEarlierYears: true, startPeriod: 'Mars', endPeriod: 'Juin' };
    const years = printedYears(notebook, moyenne, chosen);
    expect(years.at(-1)).toMatchObject({ current: true, emptyNote: noResultInPeriod, assessmentPage: true });
    expect(printedYears(notebook, moyenne, { ...chosen, showEvaluation: false }).map((year) => year.assessmentPage)).toEqual([false, false, false]);
  });
});
