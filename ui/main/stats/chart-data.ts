// What the statistics charts are drawn from: the query rows turned into the labels and
// datasets handed to Chart.js, and the timeline's entries.
import type { DomainMonthCount, DomainPercentage, SkillMonth } from '../../shared/statistics';
import { schoolYearMonths } from '../../shared/skill-model';

export interface BarDataset {
  label: string;
  backgroundColor: string | undefined;
  data: number[];
}

export interface ProgressChartData {
  labels: string[];
  datasets: BarDataset[];
}

/** The twelve months with no bar. */
export function emptyProgressChart(): ProgressChartData {
  return { labels: [...schoolYearMonths], datasets: [] };
}

/**
 * One dataset per domain title, in the order titles first appear, coloured by the domain's
 * first row; twelve counts per domain. A month outside the school year is not shown.
 */
export function progressChartData(rows: readonly DomainMonthCount[]): ProgressChartData {
  const chart = emptyProgressChart();
  const byTitle = new Map<string, BarDataset>();
  for (const row of rows) {
    let dataset = byTitle.get(row.title);
    if (!dataset) {
      dataset = { label: row.title, backgroundColor: row.color || undefined, data: schoolYearMonths.map(() => 0) };
      byTitle.set(row.title, dataset);
      chart.datasets.push(dataset);
    }
    const position = schoolYearMonths.indexOf(row.month ?? '');
    if (position >= 0) dataset.data[position] = row.count;
  }
  return chart;
}

const radarLineLength = 25;

/**
 * A domain title broken into short lines for the radar's axes: words are added to the last
 * line while it stays under 25 characters.
 */
export function radarLabel(title: string): string[] {
  const lines = [''];
  for (const word of title.split(' ')) {
    const last = lines.length - 1;
    if (lines[last].length + word.length < radarLineLength) lines[last] += ` ${word}`;
    else lines.push(word);
  }
  return lines.map((line) => line.trim());
}

export interface RadarChartData {
  labels: string[][];
  datasets: Array<{ label: string; backgroundColor: string; borderColor: string; data: Array<number | null> }>;
}

export function emptyRadarChart(): RadarChartData {
  return { labels: [], datasets: [] };
}

/** One axis per domain; a domain without any valid skill has no point. */
export function radarChartData(rows: readonly DomainPercentage[]): RadarChartData {
  return {
    labels: rows.map((row) => radarLabel(row.title)),
    datasets: [
      {
        label: '',
        backgroundColor: 'rgba(51,255,55,0.2)',
        borderColor: 'rgba(251,155,55,1)',
        data: rows.map((row) => row.percentage),
      },
    ],
  };
}

export interface TimelineEntry {
  month: string;
  skills: string[];
}

/** The skills grouped by month, months in school-year order and unknown months first. */
export function timelineEntries(rows: readonly SkillMonth[]): TimelineEntry[] {
  const byMonth = new Map<string, string[]>();
  for (const row of rows) {
    const month = row.month ?? '';
    const skills = byMonth.get(month);
    if (skills) skills.push(row.title);
    else byMonth.set(month, [row.title]);
  }
  // Sorting is stable: unknown months (-1) keep their order of appearance.
  return [...byMonth]
    .map(([month, skills]) => ({ month, skills }))
    .sort((a, b) => schoolYearMonths.indexOf(a.month) - schoolYearMonths.indexOf(b.month));
}
