import { describe, expect, test } from 'vitest';
import { progressChartData, radarChartData, radarLabel, timelineEntries } from '../main/stats/chart-data';

const months = ['Septembre', 'Octobre', 'Novembre', 'Décembre', 'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin', 'Juillet', 'Août'];

describe('classroom bar chart data', () => {
  test('no row gives the twelve months and no dataset', () => {
    expect(progressChartData([])).toEqual({ labels: months, datasets: [] });
  });

  test('one dataset per domain in order of first appearance, its first colour, zeros elsewhere, foreign months dropped', () => {
    const chart = progressChartData([
      { title: 'Langage', color: '#C40000', month: 'Juillet', count: 4 },
      { title: 'Maths', color: '#FFD43B', month: 'Septembre', count: 2 },
      { title: 'Langage', color: '#000000', month: 'Septembre', count: 1 },
      { title: 'Langage', color: '#C40000', month: '', count: 9 },
      { title: 'Maths', color: '#FFD43B', month: null, count: 5 },
      { title: 'Monde', color: '#00AA00', month: 'Bientôt', count: 3 },
    ]);
    expect(chart.labels).toEqual(months);
    expect(chart.datasets).toEqual([
      { label: 'Langage', backgroundColor: '#C40000', data: [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0] },
      { label: 'Maths', backgroundColor: '#FFD43B', data: [2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
      // A domain whose only results lie outside the year keeps its (empty) dataset.
      { label: 'Monde', backgroundColor: '#00AA00', data: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
    ]);
  });
});

describe('radar', () => {
  test.each([
    ['Mobiliser le langage dans toutes ses dimensions', ['Mobiliser le langage', 'dans toutes ses', 'dimensions']],
    ['Explorer le monde', ['Explorer le monde']],
    // 24 characters fit on one line, 25 do not.
    ['abcdefghijklmnopqrstuvw x', ['abcdefghijklmnopqrstuvw', 'x']],
    ['abcdefghijklmnopqrstuv x', ['abcdefghijklmnopqrstuv x']],
  ])('"%s" is broken into lines', (title, lines) => {
    expect(radarLabel(title)).toEqual(lines);
  });

  test('one dataset of percentages in row order, with a gap where nothing is valid', () => {
    const chart = radarChartData([
      { title: 'Explorer le monde', percentage: 100 },
      { title: 'Apprendre ensemble et vivre ensemble', percentage: null },
      { title: 'Acquérir les premiers outils mathématiques', percentage: 33.33 },
    ]);
    expect(chart.labels).toEqual([
      ['Explorer le monde'],
      ['Apprendre ensemble et', 'vivre ensemble'],
      ['Acquérir les premiers', 'outils mathématiques'],
    ]);
    expect(chart.datasets).toEqual([
      { label: '', backgroundColor: 'rgba(51,255,55,0.2)', borderColor: 'rgba(251,155,55,1)', data: [100, null, 33.33] },
    ]);
  });
});

describe('timeline', () => {
  test('months in school-year order, unknown months first in their order, skills in row order', () => {
    expect(
      timelineEntries([
        { title: 'a', month: 'Octobre' },
        { title: 'b', month: 'Bientôt' },
        { title: 'c', month: 'Septembre' },
        { title: 'd', month: 'Octobre' },
        { title: 'e', month: '' },
        { title: 'f', month: 'Août' },
      ]),
    ).toEqual([
      { month: 'Bientôt', skills: ['b'] },
      { month: '', skills: ['e'] },
      { month: 'Septembre', skills: ['c'] },
      { month: 'Octobre', skills: ['a', 'd'] },
      { month: 'Août', skills: ['f'] },
    ]);
    expect(timelineEntries([])).toEqual([]);
  });
});
