// Benchmark of a whole classroom in the print window: 28 "Grande section" pupils, each with
// 120 valid skills from September to June and 20 photographs of their own (1200 pixels wide,
// larger than imported ones). Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/print_classroom.mjs [runs]
// Prints:
//   - the medians of "print-data" received to the 28 notebooks laid out, and to every picture
//     loaded, and of "Mise à jour" pressed to laid out (the main window's reading included);
//   - the time of "Exporter en PDF" from the chosen folder to the closing notification, with
//     the files' pages and size;
//   - the Pss of the print window's web process after the layout, and its peak during a
//     second export in a window opened afresh (sampled every 100 ms, which slows that export
//     down, hence not during the timed one);
//   - beside it, once the desktop program has ended, the same export in browser mode: the
//     pages in Chromium, each file printed by the program's headless Chromium.
// Reference, measured in the same run: one pupil's notebook of the same size ("Imprimer" on
// the pupil page's print window), the unit that the classroom repeats 28 times.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome } from '../tests/desktop/desktop-session.mjs';
import { fullYearResults, grandeSectionTree } from '../tests/desktop/notebook-fixture.mjs';
import { PrintSession, timeRefresh } from '../tests/desktop/print-session.mjs';
import { descendants, pssKb } from './process-memory.mjs';
import { browserModeExport } from './browser_export.mjs';
import { median, mb } from './figures.mjs';

const runs = Number(process.argv[2] ?? 3);
// PIVOINE_BENCH_PUPILS: a smaller classroom, to look into one figure without the whole run;
// PIVOINE_BENCH_PICTURES: another number of photographs a pupil (0: what the pictures cost).
const pupilCount = Number(process.env.PIVOINE_BENCH_PUPILS ?? 28);
const skillCount = 120;
const pictureCount = Number(process.env.PIVOINE_BENCH_PICTURES ?? 20);
if (!process.env.DISPLAY) {
  console.error('print_classroom: no display; run it under xvfb-run -a');
  process.exit(2);
}

// The Grande section model cut down to `count` skills, in tree order.
function treeOf(count) {
  const tree = grandeSectionTree(count);
  let kept = 0;
  for (const domain of tree) for (const main of domain.skills) main.skills = main.skills.filter(() => ++kept <= count);
  return tree;
}

const home = new TestHome('pivoine-bench-classroom-');
let desktopExport = null;
await home.start({ windowManager: false });
const session = new PrintSession(home, join(home.home, 'notebook.pdf'));
try {
  await session.start();
  const tree = treeOf(skillCount);
  const classroom = { id: randomUUID(), name: 'Grande section des Coquelicots', startYear: 2025 };
  const pupils = [];
  for (let p = 0; p < pupilCount; p++) {
    // Pictures of each pupil's own, as in a classroom: no two pupils share a file.
    const results = Object.fromEntries(
      Object.entries(fullYearResults(tree, pictureCount)).map(([title, r]) => [title, r.picture ? { ...r, picture: `p${p}-${r.picture.split('-')[1]}` } : r]),
    );
    pupils.push({ pupil: { id: randomUUID(), name: `Élève ${String(p + 1).padStart(2, '0')}`, evaluation: '<p>Une très belle année.</p>' }, results });
  }
  // 560 pictures: copied as they are (1200 pixels wide, larger than the 827 of an import).
  await session.seed({ classroom, tree, pupils, copyPictures: true });
  const program = session.driver.programPid();

  // Reference: one pupil's notebook.
  await session.openPupil(classroom.id, pupils[0].pupil.id);
  await session.openPrintWindow();
  await session.inPrint(timeRefresh);
  const one = [];
  for (let i = 0; i < runs; i++) one.push(await session.inPrint(timeRefresh));
  const onePdfMs = await session.print();
  // Closed, so that the classroom's print window is a fresh one with a web process of its own.
  const closePrintWindow = async () => {
    await session.driver.post('/window', { handle: session.printHandle });
    await session.driver.request('DELETE', session.driver.session + '/window');
    await new Promise((r) => setTimeout(r, 1000));
  };
  await closePrintWindow();

  const webBefore = new Set(descendants(program));
  const isWebProcess = (pid) => { try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebProcess'); } catch { return false; } };
  // The main window's page, which must not pay for the export.
  const mainProcesses = [...webBefore].filter(isWebProcess);
  const mainPss = () => mainProcesses.reduce((sum, pid) => sum + pssKb(pid), 0);
  await session.openClassroomPrint(classroom.id, pupilCount);
  // Read again at each sample: the print window's page may be given fresh processes during the export.
  const printProcesses = () => descendants(program).filter((pid) => !webBefore.has(pid) && isWebProcess(pid));
  const printPss = () => printProcesses().reduce((sum, pid) => sum + pssKb(pid), 0);
  await session.inPrint(timeRefresh);
  const all = [];
  for (let i = 0; i < runs; i++) all.push(await session.inPrint(timeRefresh));
  const laidOutKb = printPss();

  // Timed alone: reading smaps_rollup ten times a second walks the web process's page tables
  // and slows it down. The memory is sampled during a second export, in a print window opened
  // afresh as the first was.
  const folder = join(home.home, 'export');
  mkdirSync(folder);
  const { notice, ms: exportMs } = await session.exportPdf(folder, { timeoutMs: 900000 });
  await closePrintWindow();
  await session.openClassroomPrint(classroom.id, pupilCount);
  await session.inPrint(timeRefresh);
  const sampledFolder = join(home.home, 'export-sampled');
  mkdirSync(sampledFolder);
  let peakKb = printPss();
  const mainBeforeKb = mainPss();
  let mainPeakKb = mainBeforeKb;
  const sampler = setInterval(() => {
    peakKb = Math.max(peakKb, printPss());
    mainPeakKb = Math.max(mainPeakKb, mainPss());
  }, 100);
  const { ms: sampledMs } = await session.exportPdf(sampledFolder, { timeoutMs: 900000 });
  clearInterval(sampler);
  desktopExport = { ms: exportMs, classroom, tree, pupils, settings: JSON.parse(readFileSync(join(home.appConfigDir, 'settings.json'), 'utf8')) };
  const files = readdirSync(folder).map((name) => join(folder, name));
  const pages = files.map((file) => Number(execFileSync('pdfinfo', [file], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]));
  const totalMb = files.reduce((sum, file) => sum + statSync(file).size, 0) / 1e6;

  const show = (name, figures) =>
    console.log(
      `${name}: ${figures[0].skills} skills, ${figures[0].pictures} pictures; print-data to laid out ${median(figures.map((f) => f.layoutMs)).toFixed(0)} ms, ` +
        `to pictures loaded ${median(figures.map((f) => f.picturesMs)).toFixed(0)} ms; "Mise à jour" to laid out ${median(figures.map((f) => f.roundTripMs)).toFixed(0)} ms`,
    );
  console.log(`medians of ${runs} runs; ${pupilCount} pupils × ${skillCount} skills × ${pictureCount} pictures`);
  show('reference: one pupil', one);
  console.log(`reference: "Imprimer" to finished PDF for one pupil ${onePdfMs.toFixed(0)} ms`);
  show('whole classroom (target: laid out in under 5000 ms)', all);
  console.log(`"Exporter en PDF": ${files.length} files in ${(exportMs / 1000).toFixed(1)} s (${(exportMs / files.length).toFixed(0)} ms a pupil; goal for 28: at most 20 s; ` +
    `${pages.reduce((a, b) => a + b, 0)} A4 pages, ${pages[0]} a pupil, ${totalMb.toFixed(1)} MB); notification: ${notice.replace(/\s+/g, ' ')}`);
  console.log(`print window's web process (Pss): ${mb(laidOutKb)} MB laid out, peak ${mb(peakKb)} MB during the export (goal: at most 450 MB), sampled every 100 ms in a second run, which made that export ${(sampledMs / 1000).toFixed(1)} s`);
  console.log(`main window's web process (Pss): ${mb(mainBeforeKb)} MB before the export, peak ${mb(mainPeakKb)} MB during it`);
  console.log(`load average during the run: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${availableParallelism()} cores`);
} finally {
  await session.stop();
  await home.stop();
}

// Browser mode on the same machine, the desktop program ended: the same classroom, pictures and
// settings; the figure beside the desktop's.
if (desktopExport) {
  const { classroom, tree, pupils, settings } = desktopExport;
  const browser = await browserModeExport({ classroom, tree, pupils, settings });
  try {
    const files = readdirSync(browser.folder).map((name) => join(browser.folder, name));
    const pages = files.map((file) => Number(execFileSync('pdfinfo', [file], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]));
    const totalMb = files.reduce((sum, file) => sum + statSync(file).size, 0) / 1e6;
    console.log(`"Exporter en PDF" in browser mode (headless Chromium): ${files.length} files in ${(browser.ms / 1000).toFixed(1)} s ` +
      `(${(browser.ms / files.length).toFixed(0)} ms a pupil; ${pages.reduce((a, b) => a + b, 0)} A4 pages, ${totalMb.toFixed(1)} MB), ` +
      `against ${(desktopExport.ms / 1000).toFixed(1)} s on the desktop; notification: ${browser.notice.replace(/\s+/g, ' ')}`);
  } finally {
    browser.cleanup();
  }
}
