// Benchmark of the print window on a full year: a "Grande section" pupil with all 182 skills
// valid from September to June, 60 of them with a photograph. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/print_notebook.mjs [runs]
// Prints the medians of:
//   - "print-data" received to the notebook laid out, and to every picture loaded;
//   - "Mise à jour" pressed to the notebook laid out (the main window's reading included);
//   - "Imprimer" pressed to the finished PDF (--print-to-pdf), with its page count;
//   - the memory (summed Pss of the program and its web processes) before and after the
//     print window opened, the difference being the print window's.
// Reference, measured in the same run: the same pupil with a period that prints nothing,
// which is the fixed cost of the window (cover, legend, assessment page and the round trip).
import { execFileSync } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome } from '../tests/desktop/desktop-session.mjs';
import { fullYearResults, grandeSectionTree } from '../tests/desktop/notebook-fixture.mjs';
import { PrintSession, timeRefresh } from '../tests/desktop/print-session.mjs';
import { treePssKb } from './process-memory.mjs';
import { median } from './figures.mjs';

const runs = Number(process.argv[2] ?? 5);
if (!process.env.DISPLAY) {
  console.error('print_notebook: no display; run it under xvfb-run -a');
  process.exit(2);
}

const home = new TestHome('pivoine-bench-print-');
await home.start({ windowManager: false });
const session = new PrintSession(home, join(home.home, 'notebook.pdf'));
try {
  await session.start();
  const tree = grandeSectionTree(182);
  const results = fullYearResults(tree, 60);
  const classroom = { id: randomUUID(), name: 'Grande section', startYear: 2025 };
  const pupil = { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Une très belle année.</p>' };
  await session.seed({ classroom, tree, pupils: [{ pupil, results }] });
  await session.openPupil(classroom.id, pupil.id);
  const program = session.driver.programPid();
  const beforeKb = treePssKb(program);
  await session.openPrintWindow();

  const measure = async (period) => {
    await session.changeSettings(period);
    await session.inPrint(timeRefresh); // warm-up, and the new period in place
    const figures = [];
    for (let i = 0; i < runs; i++) figures.push(await session.inPrint(timeRefresh));
    return figures;
  };
  const reference = await measure({ startPeriod: 'Juillet', endPeriod: 'Août', printModel: 'list-by-domain' });
  const referencePdfMs = [];
  for (let i = 0; i < runs; i++) referencePdfMs.push(await session.print());
  const year = await measure({ startPeriod: 'Septembre', endPeriod: 'Juin', printModel: 'list-by-domain' });
  const afterKb = treePssKb(program);

  const pdfMs = [];
  for (let i = 0; i < runs; i++) pdfMs.push(await session.print());
  const pages = Number(execFileSync('pdfinfo', [session.pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1]);
  const pdfMb = statSync(session.pdf).size / 1e6;

  const show = (name, figures) =>
    console.log(
      `${name}: ${figures[0].skills} skills, ${figures[0].pictures} pictures; print-data to laid out ${median(figures.map((f) => f.layoutMs)).toFixed(0)} ms, ` +
        `to pictures loaded ${median(figures.map((f) => f.picturesMs)).toFixed(0)} ms; "Mise à jour" to laid out ${median(figures.map((f) => f.roundTripMs)).toFixed(0)} ms`,
    );
  console.log(`medians of ${runs} runs`);
  show('reference (nothing in the period)', reference);
  show('full year, list layout', year);
  console.log(`"Imprimer" to finished PDF: reference (cover, legend, assessment page) ${median(referencePdfMs).toFixed(0)} ms; ` +
    `full year ${median(pdfMs).toFixed(0)} ms (${pages} A4 pages, ${pdfMb.toFixed(1)} MB; runs ${pdfMs.map((m) => m.toFixed(0)).join(', ')})`);
  console.log(`load average during the run: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} on ${availableParallelism()} cores`);
  console.log(`memory (Pss, program and web processes): ${(beforeKb / 1024).toFixed(0)} MB main window alone, ` +
    `${(afterKb / 1024).toFixed(0)} MB with the print window, ${((afterKb - beforeKb) / 1024).toFixed(0)} MB for the print window`);
} finally {
  await session.stop();
  await home.stop();
}
