// Chart.js set-up for the statistics views: only the controllers, elements, scales and
// plugins the two charts use are registered, so the rest of Chart.js stays out of the pages.
import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Filler,
  Legend,
  LineElement,
  LinearScale,
  PointElement,
  RadarController,
  RadialLinearScale,
  Title,
  Tooltip,
  type Plugin,
} from 'chart.js';

/** The property of a chart's canvas that holds the chart. */
export const chartOfCanvas = 'pivoineChart';

// Each canvas keeps its chart, so that what a chart was drawn from (labels, datasets,
// options) can be read from the page, as the end-to-end tests do, rather than guessed from
// its pixels.
const canvasHandle: Plugin = {
  id: 'pivoineCanvasHandle',
  afterInit(chart) {
    Object.defineProperty(chart.canvas, chartOfCanvas, { value: chart, configurable: true });
  },
  beforeDestroy(chart) {
    Reflect.deleteProperty(chart.canvas, chartOfCanvas);
  },
};

Chart.register(
  BarController,
  BarElement,
  CategoryScale,
  LinearScale,
  RadarController,
  RadialLinearScale,
  PointElement,
  LineElement,
  Filler,
  Title,
  Tooltip,
  Legend,
  canvasHandle,
);
