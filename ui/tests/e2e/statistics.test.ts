// The statistics panels end to end, in Chromium against the real program. Results are
// written by the real repository from Node; the charts are checked from the Chart.js
// instances the page drew (labels, datasets, options), not from their pixels.
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { schoolYearMonths } from '../../shared/skill-model';
import { stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';
import { artifactsFolder } from '../support/program';
import { openWindow, repositoryHost } from './repository-window';
import { notificationTexts } from './shell-helpers';

let host: NodeHost;
let db: Database;
let browser: Browser;
let page: Page;
let problems: string[];

interface Skill {
  id: string;
  title: string;
  domain: string;
  color: string;
}

const shots = () => artifactsFolder('statistics');
const grandeSection = builtInModels.get('Grande section')!;

// The classroom with results: eight pupils, each with a different spread of months and domains.
let classroomId = '';
const pupils: string[] = [];
let skills: Skill[] = [];
const written: Array<{ pupil: string; skill: Skill; month: string }> = [];

async function skillsOf(classroom: string): Promise<Skill[]> {
  return db.getConnector().select<Skill>(
    `SELECT skill.id AS id, skill.title AS title, domain.title AS domain, JSON_EXTRACT(domain.options, '$.color') AS color
     FROM classroom_skill AS skill JOIN classroom_skill AS main ON main.id = skill.parent
     JOIN classroom_skill AS domain ON domain.id = main.parent
     WHERE skill.classroom = ?1 AND skill.depth = 2 ORDER BY skill.rowid`,
    [classroom],
  );
}

beforeAll(async () => {
  ({ host, db } = await repositoryHost());
  classroomId = await db.createClassroom('Grande section', 2024, grandeSection);
  await db.createClassroom('Sans résultat', 2024, grandeSection);
  for (const name of ['Ada', 'Bruno', 'Chloé', 'David', 'Emma', 'Farid', 'Gaëlle', 'Hugo', 'Yann', 'Zoé']) {
    pupils.push(await db.createStudent(classroomId, name));
  }
  skills = await skillsOf(classroomId);
  // A deterministic spread: pupil p validates every (p + 2)-th skill, in months that move on
  // through the year with the skill's place, some in "Juillet".
  for (let p = 0; p < 8; p++) {
    for (let s = p; s < skills.length; s += p + 2) {
      const month = schoolYearMonths[(s * 7 + p) % 11];
      await db.updateStudentSkillOptions(pupils[p], skills[s].id, { comment: '', obtainingMonth: month, valid: true, picture: '' });
      written.push({ pupil: pupils[p], skill: skills[s], month });
    }
  }
  // Zoé has every skill of "Explorer le monde", in three months; Yann has nothing valid.
  const world = skills.filter((skill) => skill.domain === 'Explorer le monde');
  for (let i = 0; i < world.length; i++) {
    const month = ['Juillet', 'Octobre', 'Septembre'][i % 3];
    await db.updateStudentSkillOptions(pupils[9], world[i].id, { comment: '', obtainingMonth: month, valid: true, picture: '' });
    written.push({ pupil: pupils[9], skill: world[i], month });
  }
  // A result without month and a result that is not valid are left out of the bars.
  await db.updateStudentSkillOptions(pupils[0], skills[1].id, { comment: '', obtainingMonth: '', valid: true, picture: '' });
  await db.updateStudentSkillOptions(pupils[0], skills[3].id, { comment: '', obtainingMonth: 'Mai', valid: false, picture: '' });

  ({ browser, page, problems } = await openWindow(host));
  await page.getByRole('button', { name: 'Statistiques de la classe' }).waitFor();
}, 90000);

afterAll(async () => {
  await browser?.close();
  await stopHost(host);
});

interface DrawnChart {
  labels: unknown[];
  datasets: Array<{ label: string; backgroundColor?: unknown; borderColor?: unknown; data: unknown[] }>;
  options: Record<string, unknown>;
  legend: string[];
}

/** What the chart in `selector` was drawn from, read from its Chart.js instance. */
function drawnChart(selector: string): Promise<DrawnChart | null> {
  return page.locator(`${selector} canvas`).evaluate((canvas) => {
    type Chart = {
      data: { labels: unknown[]; datasets: DrawnChart['datasets'] };
      options: {
        scales: Record<string, { stacked?: unknown; suggestedMin?: number; suggestedMax?: number; min?: number; max?: number }>;
        plugins: { title: { display: boolean; text: string }; legend: { display: boolean } };
        responsive: boolean;
      };
      scales: Record<string, { min: number; max: number }>;
      legend?: { legendItems?: Array<{ text: string }> };
    };
    const chart = (canvas as unknown as { pivoineChart?: Chart }).pivoineChart;
    if (!chart) return null;
    const { scales, plugins, responsive } = chart.options;
    return {
      labels: JSON.parse(JSON.stringify(chart.data.labels)) as unknown[],
      datasets: chart.data.datasets.map(({ label, backgroundColor, borderColor, data }) => ({ label, backgroundColor, borderColor, data: [...data] })),
      options: {
        responsive,
        title: plugins.title.display ? plugins.title.text : null,
        legend: plugins.legend.display,
        stacked: Object.fromEntries(Object.entries(scales).map(([axis, scale]) => [axis, scale.stacked])),
        suggested: scales.r ? [scales.r.suggestedMin, scales.r.suggestedMax] : null,
        radialRange: chart.scales.r ? [chart.scales.r.min, chart.scales.r.max] : null,
      },
      legend: (chart.legend?.legendItems ?? []).map((item) => item.text),
    };
  });
}

/**
 * The window as the teacher sees it, scrolled to `selector` (a screenshot of a block taller
 * than the window would resize the page, and the charts redraw on resize).
 */
async function screenshotAt(selector: string, name: string): Promise<void> {
  for (const [width, height] of [
    [1366, 768],
    [1920, 1080],
  ]) {
    await page.setViewportSize({ width, height });
    await page.locator(selector).evaluate((element) => {
      element.scrollIntoView({ block: 'start' });
      window.scrollBy(0, -(document.querySelector('.q-header')?.getBoundingClientRect().height ?? 0) - 16);
    });
    await page.waitForTimeout(1200); // the chart redraws at the new size, then its shapes grow in
    await page.screenshot({ path: path.join(shots(), `${name}-${width}.png`) });
  }
  await page.setViewportSize({ width: 1366, height: 768 });
}

async function openClassroom(name: string): Promise<void> {
  await page.locator('.classroom-tabs .q-tab').filter({ hasText: name }).click();
  await page.locator('.classroom-view .text-h3').filter({ hasText: name }).waitFor();
}

async function showClassroomStats(): Promise<void> {
  const card = page.locator('[data-test="classroom-stats"]');
  if (await card.isVisible()) await page.getByRole('button', { name: 'Statistiques de la classe' }).click();
  await card.waitFor({ state: 'hidden' });
  await page.getByRole('button', { name: 'Statistiques de la classe' }).click();
  await page.locator('[data-test="classroom-progress-chart"] canvas').waitFor();
}

describe('classroom statistics', () => {
  test('a stacked bar per month, one dataset per domain in its colour, counting every valid result of the year', async () => {
    await showClassroomStats();
    const expected = new Map<string, { color: string; data: number[] }>();
    for (const { skill, month } of written) {
      const entry = expected.get(skill.domain) ?? { color: skill.color, data: schoolYearMonths.map(() => 0) };
      entry.data[schoolYearMonths.indexOf(month)] += 1;
      expected.set(skill.domain, entry);
    }
    const byLabel = (a: { label: string }, b: { label: string }) => a.label.localeCompare(b.label);
    const wanted = [...expected].map(([label, { color, data }]) => ({ label, backgroundColor: color, borderColor: undefined, data })).sort(byLabel);
    // Every domain of the model has results here, some in "Juillet".
    expect(wanted).toHaveLength(grandeSection.skills.length);
    expect(wanted.some((dataset) => dataset.data[10] > 0)).toBe(true);

    await expect.poll(async () => (await drawnChart('[data-test="classroom-progress-chart"]'))?.datasets.length).toBe(wanted.length);
    const chart = (await drawnChart('[data-test="classroom-progress-chart"]'))!;
    expect(chart.labels).toEqual([...schoolYearMonths]);
    expect([...chart.datasets].sort(byLabel)).toEqual(wanted);
    expect(chart.options).toMatchObject({ responsive: true, title: 'Compétences validées par domaine', stacked: { x: true, y: true } });
    expect([...chart.legend].sort()).toEqual(wanted.map((dataset) => dataset.label));

    await screenshotAt('.classroom-stats', 'classroom-chart');
  });

  test('a classroom without results shows the twelve months, no bar and no legend entry', async () => {
    await openClassroom('Sans résultat');
    await showClassroomStats();
    await expect.poll(async () => (await drawnChart('[data-test="classroom-progress-chart"]'))?.datasets.length).toBe(0);
    const chart = (await drawnChart('[data-test="classroom-progress-chart"]'))!;
    expect(chart.labels).toEqual([...schoolYearMonths]);
    expect(chart.legend).toEqual([]);
  });

  test('a result that is not JSON is left out of the chart, and its pupil is named above it', async () => {
    const broken = await db.createClassroom('Données abîmées', 2024, grandeSection);
    const iris = await db.createStudent(broken, 'Iris');
    const jules = await db.createStudent(broken, 'Jules');
    const [skill, other] = await skillsOf(broken);
    await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', ['{abîmé', iris, skill.id]);
    await db.updateStudentSkillOptions(iris, other.id, { comment: '', obtainingMonth: 'Mars', valid: true, picture: '' });
    await db.updateStudentSkillOptions(jules, skill.id, { comment: '', obtainingMonth: 'Mars', valid: true, picture: '' });
    await page.evaluate(() => document.querySelectorAll('.q-notification').forEach((note) => note.remove()));
    await page.reload({ waitUntil: 'networkidle' });
    await openClassroom('Données abîmées');
    await showClassroomStats();
    const notice = page.locator('[data-test="classroom-stats"] [data-test="damaged-results"]');
    await expect.poll(async () => (await notice.textContent())?.trim()).toMatch(/illisibles et ne sont pas comptés ici : Iris \(1 résultat\)\.$/);
    await expect.poll(async () => (await drawnChart('[data-test="classroom-progress-chart"]'))?.datasets.length).toBe(1);
    const chart = (await drawnChart('[data-test="classroom-progress-chart"]'))!;
    expect(chart.datasets[0].data[schoolYearMonths.indexOf('Mars')]).toBe(2);
    await screenshotAt('.classroom-stats', 'classroom-chart-damaged-result');

    // The pupil's own panel names her too; Jules's does not.
    await page.locator('.side-menu [data-student]').filter({ hasText: 'Iris' }).click();
    await page.getByRole('button', { name: "Statistiques de l'élève" }).click();
    await expect.poll(() => page.locator('[data-test="student-stats"] [data-test="damaged-results"]').textContent()).toContain('Iris (1 résultat)');
    await page.locator('[data-test="student-timeline"]').getByText(other.title).waitFor();
    await page.locator('.side-menu [data-student]').filter({ hasText: 'Jules' }).click();
    await page.locator('.student-view .text-h3').filter({ hasText: 'Jules' }).waitFor();
    await page.locator('[data-test="student-skills-radar"] canvas').waitFor();
    expect(await page.locator('[data-test="damaged-results"]').count()).toBe(0);
    expect(await notificationTexts(page, 'negative')).toEqual([]);
    expect(problems).toEqual([]);
    // SQLite reads every pupil's results for this query: put the row right for the next tests.
    await db.updateStudentSkillOptions(iris, skill.id, { comment: '', obtainingMonth: '', valid: false, picture: '' });
  });
});

describe('pupil statistics', () => {
  async function openPupilStats(name: string): Promise<void> {
    await page.locator('.side-menu [data-student]').filter({ hasText: name }).click();
    await page.locator('.student-view .text-h3').filter({ hasText: name }).waitFor();
    const card = page.locator('[data-test="student-stats"]');
    if (!(await card.isVisible())) await page.getByRole('button', { name: "Statistiques de l'élève" }).click();
    await page.locator('[data-test="student-skills-radar"] canvas').waitFor();
  }

  const timeline = () =>
    page.locator('[data-test="student-timeline"] .q-timeline__entry').evaluateAll((entries) =>
      entries.map((entry) => ({
        month: entry.querySelector('.q-timeline__title')?.textContent?.trim() ?? '',
        skills: [...entry.querySelectorAll('.q-item')].map((item) => item.textContent?.trim() ?? ''),
      })),
    );

  test('the radar shows each domain on broken lines, 100 where every skill is valid and no point where none is', async () => {
    await openClassroom('Grande section');
    await openPupilStats('Zoé');
    await expect.poll(async () => (await drawnChart('[data-test="student-skills-radar"]'))?.labels.length).toBe(grandeSection.skills.length);
    const chart = (await drawnChart('[data-test="student-skills-radar"]'))!;
    expect(chart.labels).toContainEqual(['Mobiliser le langage', 'dans toutes ses', 'dimensions']);
    const shares = Object.fromEntries((chart.labels as string[][]).map((lines, index) => [lines.join(' '), chart.datasets[0].data[index]]));
    expect(shares).toEqual(Object.fromEntries(grandeSection.skills.map((domain) => [domain.title, domain.title === 'Explorer le monde' ? 100 : null])));
    expect(chart.datasets).toHaveLength(1);
    expect(chart.datasets[0]).toMatchObject({ label: '', backgroundColor: 'rgba(51,255,55,0.2)', borderColor: 'rgba(251,155,55,1)' });
    expect(chart.options).toMatchObject({ responsive: true, title: 'Compétences', legend: false, suggested: [0, 100], radialRange: [0, 100] });

    // Her timeline: the months in school-year order, each with its skills.
    const world = skills.filter((skill) => skill.domain === 'Explorer le monde');
    // Rows of one month come in no particular order.
    const inMonth = (month: string) =>
      world.filter((_skill, i) => ['Juillet', 'Octobre', 'Septembre'][i % 3] === month).map((skill) => skill.title).sort();
    const sortedTimeline = async () => (await timeline()).map(({ month, skills: titles }) => ({ month, skills: [...titles].sort() }));
    await expect.poll(sortedTimeline).toEqual([
      { month: 'Septembre', skills: inMonth('Septembre') },
      { month: 'Octobre', skills: inMonth('Octobre') },
      { month: 'Juillet', skills: inMonth('Juillet') },
    ]);
  });

  test('a pupil without valid skill has an empty timeline and a radar without points', async () => {
    await openPupilStats('Yann');
    await expect.poll(async () => (await drawnChart('[data-test="student-skills-radar"]'))?.labels.length).toBe(grandeSection.skills.length);
    const chart = (await drawnChart('[data-test="student-skills-radar"]'))!;
    expect(chart.datasets[0].data.every((value) => value === null)).toBe(true);
    expect(await timeline()).toEqual([]);
  });

  test('screenshots of a pupil with varied results', async () => {
    await openPupilStats('Hugo');
    await expect.poll(async () => (await timeline()).length).toBeGreaterThan(3);
    await screenshotAt('[data-test="student-stats"]', 'pupil-radar-timeline');
    expect(problems).toEqual([]);
  });
});
