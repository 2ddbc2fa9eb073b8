// Which skills a notebook prints and in what order, on a small tree of two domains.
import { describe, expect, test } from 'vitest';
import type { StudentTree } from '../../shared/skill-model';
import { domainRows, monthGroups, monthPosition } from '../../print/notebook/notebook-selection';
import { layoutOf } from '../../print/notebook/print-models';

type Result = [valid: boolean, month: string];

let nextId = 0;
function skill(title: string, [valid, obtainingMonth]: Result) {
  return { id: `s${nextId++}`, title, depth: 2, valid, obtainingMonth, comment: '', picture: '' };
}

// Langage: Oral (a: Janvier, b: Février), Écrit (c: Janvier, d: not valid in Mars, e: valid without month)
// Nombres: Compter (f: Juillet, g: Septembre), Formes (h: Août)
function tree(): StudentTree {
  return [
    {
      id: 'd1', title: 'Langage', depth: 0, color: '#C40000', icon: 'fa-solid fa-comment',
      skills: [
        { id: 'm1', title: 'Oral', depth: 1, skills: [skill('a', [true, 'Février']), skill('b', [true, 'Janvier'])] },
        {
          id: 'm2', title: 'Écrit', depth: 1,
          skills: [skill('c', [true, 'Janvier']), skill('d', [false, 'Mars']), skill('e', [true, ''])],
        },
      ],
    },
    {
      id: 'd2', title: 'Nombres', depth: 0, color: '#FFD43B', icon: 'fa-solid fa-calculator',
      skills: [
        { id: 'm3', title: 'Compter', depth: 1, skills: [skill('f', [true, 'Juillet']), skill('g', [true, 'Septembre'])] },
        { id: 'm4', title: 'Formes', depth: 1, skills: [skill('h', [true, 'Août'])] },
      ],
    },
  ];
}

const titles = (list: Array<{ skill: { title: string } }>) => list.map((entry) => entry.skill.title);
const byMonth = (startPeriod: string, endPeriod: string) =>
  monthGroups(tree(), { startPeriod, endPeriod }).map((group) => [group.month, titles(group.skills)]);

describe('the period', () => {
  test.each([
    ['Septembre', 'Juin', [['Septembre', ['g']], ['Janvier', ['b', 'c']], ['Février', ['a']]]],
    ['Septembre', 'Août', [['Septembre', ['g']], ['Janvier', ['b', 'c']], ['Février', ['a']], ['Juillet', ['f']], ['Août', ['h']]]],
    ['Janvier', 'Janvier', [['Janvier', ['b', 'c']]]],
    ['Juillet', 'Août', [['Juillet', ['f']], ['Août', ['h']]]],
    ['Mars', 'Février', []],
    ['', 'Août', [['Septembre', ['g']], ['Janvier', ['b', 'c']], ['Février', ['a']], ['Juillet', ['f']], ['Août', ['h']]]],
    ['Septembre', 'Juni', []],
  ])('from %j to %j prints exactly the valid skills of those months', (start, end, expected) => {
    expect(byMonth(start, end)).toEqual(expected);
  });

  test('a valid skill without a month and a skill with a month but not valid never print', () => {
    const printed = monthGroups(tree(), { startPeriod: 'Septembre', endPeriod: 'Août' }).flatMap((group) => titles(group.skills));
    expect(printed).not.toContain('d');
    expect(printed).not.toContain('e');
    // Nor when the period names no month at either end.
    expect(monthGroups(tree(), {}).length).toBe(0);
  });

  test('a skill whose valid is only truthy is not printed', () => {
    const domains = tree();
    Object.assign(domains[0].skills[0].skills[0], { valid: 'true' });
    expect(byMonth('Février', 'Février')).toEqual([['Février', ['a']]]);
    expect(monthGroups(domains, { startPeriod: 'Février', endPeriod: 'Février' })).toEqual([]);
  });
});

describe('month groups and domain rows', () => {
  test('month groups run from September and mix the domains in tree order', () => {
    const domains = tree();
    // A second January skill in the second domain comes after the first domain's ones.
    domains[1].skills[1].skills.push(skill('i', [true, 'Janvier']));
    const groups = monthGroups(domains, { startPeriod: 'Septembre', endPeriod: 'Juin' });
    expect(groups.map((group) => [group.month, titles(group.skills)])).toEqual([
      ['Septembre', ['g']],
      ['Janvier', ['b', 'c', 'i']],
      ['Février', ['a']],
    ]);
    expect(groups[1].skills.map((entry) => [entry.domain.title, entry.mainSkill.title])).toEqual([
      ['Langage', 'Oral'],
      ['Langage', 'Écrit'],
      ['Nombres', 'Formes'],
    ]);
  });

  test('domain rows sort by month, stably: a February skill of the first main skill follows a January skill of the last', () => {
    const rows = domainRows(tree(), { startPeriod: 'Septembre', endPeriod: 'Août' });
    expect(rows.map((row) => [row.domain.title, titles(row.skills)])).toEqual([
      ['Langage', ['b', 'c', 'a']],
      ['Nombres', ['g', 'f', 'h']],
    ]);
    expect(rows[0].skills.map((entry) => entry.mainSkill.title)).toEqual(['Oral', 'Écrit', 'Oral']);
  });

  test('a domain or a month without printed skills has no box', () => {
    const rows = domainRows(tree(), { startPeriod: 'Juillet', endPeriod: 'Août' });
    expect(rows.map((row) => row.domain.title)).toEqual(['Nombres']);
    expect(byMonth('Octobre', 'Décembre')).toEqual([]);
  });

  test('a level without its list reads as empty', () => {
    const broken = [{ id: 'x', title: 'X', depth: 0, color: '', icon: '', skills: [{ id: 'y', title: 'Y', depth: 1 }] }];
    expect(monthGroups(broken as unknown as StudentTree, { startPeriod: 'Septembre', endPeriod: 'Août' })).toEqual([]);
  });
});

test('month positions follow the school year', () => {
  expect(['Septembre', 'Décembre', 'Janvier', 'Août', '', 'septembre', undefined].map(monthPosition)).toEqual([0, 3, 4, 11, -1, -1, -1]);
});

test.each([
  ['array-by-date', 'array-by-date'],
  ['array-by-domain', 'array-by-domain'],
  ['tiles-by-date', 'tiles-by-date'],
  ['list-by-domain', 'list-by-domain'],
  ['tiles', 'list-by-domain'],
  ['', 'list-by-domain'],
  [undefined, 'list-by-domain'],
  [42, 'list-by-domain'],
])('printModel %j prints the %s layout', (printModel, layout) => {
  expect(layoutOf(printModel)).toBe(layout);
});
