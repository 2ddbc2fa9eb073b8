// How the classroom page's benchmarks time a card: from the click on its button to its first
// frame, beside the skills editor's, and the bare read of the classroom's rows their queries
// are set against.
import type { Page } from 'playwright-core';
import type { Database } from '../ui/shared/database';
import { timed } from './timing';

/** What a card has drawn once it shows its content. */
export type Drawn = { kind: 'editor' } | { kind: 'table'; rows: number } | { kind: 'chart' };

/**
 * Clicks the button whose text holds `label`, then waits frame by frame until the card has
 * drawn its content, and one more frame for it to reach the screen. Measured inside the page,
 * without the test's round trips.
 */
export async function firstFrame(page: Page, label: string, drawn: Drawn): Promise<number> {
  return page.evaluate(
    async ([label, drawn]) => {
      const target = [...document.querySelectorAll('button')].find((element) => element.textContent?.includes(label));
      if (!target) throw new Error(`no button ${label}`);
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const isDrawn = (): boolean => {
        if (drawn.kind === 'editor') return document.querySelector('[data-test="skills-editor"] .q-tree__node') !== null;
        if (drawn.kind === 'table') return document.querySelectorAll('[data-test="observations-table"] tbody tr').length === drawn.rows;
        const canvas = document.querySelector('[data-test="classroom-progress-chart"] canvas');
        const chart = (canvas as unknown as { pivoineChart?: { data: { datasets: unknown[] } } } | null)?.pivoineChart;
        return chart !== undefined && chart.data.datasets.length > 0;
      };
      const start = performance.now();
      target.click();
      for (;;) {
        await frame();
        if (isDrawn()) break;
      }
      await frame();
      return performance.now() - start;
    },
    [label, drawn] as const,
  );
}

/** Closes the card again with its button, once `shown` has left the page. */
export async function closeCard(page: Page, button: string, shown: string): Promise<void> {
  await page.getByRole('button', { name: button }).click();
  await page.locator(shown).waitFor({ state: 'detached' });
}

/** The reference of a classroom query: every row of the classroom's pupils, through the same bridge. */
export function timeBareClassroomRead(db: Database, classroomId: string): Promise<number> {
  return timed(() => db.getConnector().select('SELECT * FROM student_skill WHERE student IN (SELECT id FROM student WHERE classroom = ?1)', [classroomId]));
}
