// A hidden copy of what prints, laid out at the paper's width so that its texts wrap as they will
// on paper, and measured to cut the page into sheets where the print engines would.
import { onBeforeUnmount, onMounted } from 'vue';
import { measureBeforePrint } from './print-when-ready';

// The printable area of an A4 sheet with 10 mm margins: 19 cm across, 27.7 cm down less a
// millimetre for the engines' rounding. The copy is 673 px wide, 19 cm at 0.8 pt a pixel
// (WebKitGTK); Chromium prints 718 px across, so it wraps less and fits more on a sheet than
// measured: its cuts come a little early, never late.
export const paperWidth = 19;
export const pageHeight = 27.6;
export const measureWidth = 673;

/**
 * Runs `measure` once the page is mounted, again whenever the copy changes size (its pictures
 * or fonts arrive), once the fonts are ready, and just before printing.
 */
export function useMeasuredCopy(copy: () => HTMLElement | null | undefined, measure: () => void): void {
  let observer: ResizeObserver | null = null;
  let forget: (() => void) | null = null;
  onMounted(() => {
    observer = new ResizeObserver(() => measure());
    const element = copy();
    if (element) observer.observe(element);
    forget = measureBeforePrint(measure);
    document.fonts.ready.then(() => measure()).catch(() => undefined);
    measure();
  });
  onBeforeUnmount(() => {
    observer?.disconnect();
    forget?.();
  });
}
