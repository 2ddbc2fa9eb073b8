// The print window driven for the print tests and the print benchmark: a pupil's notebook
// seeded into a first-start profile, the main window on that pupil, and the print window
// printing to PDF through --print-to-pdf.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, answerChooser, sleep, visibleWindows, waitFor } from './desktop-session.mjs';
import { classroomBatch, placePictures, pupilBatch } from './notebook-fixture.mjs';

// The state store of the current page, reached through the mounted application.
const storeScript = `const store = () => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.pivoine;`;

export class PrintSession {
  /** `home` is a started TestHome; `pdf` the path the program prints to. */
  constructor(home, pdf, artifacts) {
    this.home = home;
    this.pdf = pdf;
    this.driver = new Driver(home.environment(), artifacts);
  }

  async start() {
    await this.driver.startSession(['--automation', '--print-to-pdf', this.pdf]);
    [this.mainHandle] = await this.driver.get('/window/handles');
    // A first start: the data folder and settings.json exist once the creation dialog shows.
    await this.inMain(`
      for (let i = 0; i < 300 && !document.body.innerText.includes('Créer une classe'); i++) await new Promise((r) => setTimeout(r, 100));
      return true;`);
  }

  async inMain(body, ...args) {
    await this.driver.post('/window', { handle: this.mainHandle });
    return this.driver.value(storeScript + body, ...args);
  }

  async inPrint(body, ...args) {
    await this.driver.post('/window', { handle: this.printHandle });
    return this.driver.value(storeScript + body, ...args);
  }

  /**
   * Writes a classroom, its pupils and their pictures, and the settings, then reloads the
   * main window so that it starts on them. `pupils`: [{ pupil, results }]; `more`: further
   * batch items written with them (another classroom, links between years).
   */
  async seed({ classroom, tree, pupils, settings, copyPictures = false, more = [] }) {
    const dataFolder = this.home.appConfigDir;
    const queries = classroomBatch(classroom, tree);
    // Pictures go in as the teacher's do, through copy_picture: turned upright and reduced.
    const copies = [];
    const collect = (src, dest) => copies.push({ src, dest, resize: true });
    // `copyPictures`: plain copies of the full-size photographs instead, for hundreds of them.
    for (const { pupil, results } of pupils) queries.push(...pupilBatch(classroom, pupil, tree, placePictures(dataFolder, results, copyPictures ? undefined : collect)));
    queries.push(...more);
    await this.inMain(`
      for (const copy of args[0]) await window.pivoineHost.invoke('copy_picture', copy);
      return true;`, copies);
    const started = performance.now();
    await this.inMain(`
      const dbPath = await window.pivoineHost.invoke('host:path|resolvePath', { path: 'data.sqlite', directory: 21 });
      return window.pivoineHost.invoke('plugin:sqlite-store|batch', { dbPath, queries: args[0] });`, queries);
    this.seedMs = performance.now() - started;
    if (settings) writeFileSync(join(dataFolder, 'settings.json'), JSON.stringify(settings));
    // Reloaded once the script has answered, or the driver would wait for an answer that never comes.
    await this.inMain(`setTimeout(() => location.reload(), 0); return true;`);
    await waitFor('the classroom page', () =>
      this.inMain(`return store().currentClassroom === args[0] && !!document.querySelector('.side-menu');`, classroom.id).catch(() => false), 30000);
  }

  /** Opens a pupil's page in the main window. */
  async openPupil(classroomId, pupilId) {
    await this.inMain(`
      await document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/' + args[0] + '/' + args[1]);
      return true;`, classroomId, pupilId);
    await waitFor('the pupil page', () => this.inMain(`return store().currentStudent === args[0];`, pupilId));
  }

  /** Changes the main window's settings as its own screens would. */
  changeSettings(patch) {
    return this.inMain(`Object.assign(store().settings, args[0]); return true;`, patch);
  }

  async openPrintWindow() {
    await this.inMain(`return window.pivoineHost.invoke('print_notebook');`);
    const handles = await waitFor('the print window', async () => {
      const all = await this.driver.get('/window/handles');
      return all.length === 2 && all;
    });
    this.printHandle = handles.find((h) => h !== this.mainHandle);
    await this.waitForNotebook();
  }

  /** Opens a classroom's page in the main window and presses "Imprimer la classe". */
  async openClassroomPrint(classroomId, pupilCount) {
    await this.inMain(`
      await document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/' + args[0]);
      for (let i = 0; i < 200 && !document.querySelector('[data-test="print-classroom"]'); i++) await new Promise((r) => setTimeout(r, 100));
      document.querySelector('[data-test="print-classroom"]').click();
      return true;`, classroomId);
    const handles = await waitFor('the print window', async () => {
      const all = await this.driver.get('/window/handles');
      return all.length === 2 && all;
    });
    this.printHandle = handles.find((h) => h !== this.mainHandle);
    await waitFor('every notebook', () =>
      this.inPrint(`return document.querySelectorAll('.pupil-notebook').length === args[0];`, pupilCount).catch(() => false), 30000);
    await this.waitForNotebook();
  }

  /**
   * Presses "Exporter en PDF", answers the desktop folder chooser with `folder` (typed into
   * its location field with xdotool) and waits for the export's end; answers the text of the
   * notifications then shown and the milliseconds from the chosen folder to them.
   */
  async exportPdf(folder, { timeoutMs = 120000 } = {}) {
    const before = visibleWindows();
    // The notification of an earlier export is closed first, as the teacher would.
    await this.inPrint(`
      document.querySelectorAll('.q-notification button').forEach((b) => { if (b.textContent.includes('Fermer')) b.click(); });
      for (let i = 0; i < 50 && document.querySelector('.q-notification'); i++) await new Promise((r) => setTimeout(r, 100));
      return true;`);
    await this.press('Exporter en PDF');
    const chooser = await waitFor('the folder chooser', () => visibleWindows().find((window) => !before.includes(window)));
    // Typed without a trailing separator, the folder is chosen rather than entered.
    await answerChooser(chooser, folder.replace(/\/+$/, ''));
    const started = performance.now();
    const notice = await waitFor('the closing notification', () =>
      this.inPrint(`
        const shown = [...document.querySelectorAll('.q-notification')];
        if (document.querySelector('[data-test="export-progress"]') || shown.length === 0) return false;
        return shown.map((n) => n.innerText).join('\\n');`), timeoutMs).catch(async (failure) => {
      const bar = await this.inPrint(`return document.querySelector('.print-controls').innerText;`).catch(() => '?');
      throw new Error(`${failure.message}; the control bar shows: ${bar.replace(/\s+/g, ' ')}`);
    });
    return { notice, ms: performance.now() - started };
  }

  /** Waits until the print window shows a notebook whose pictures have all loaded. */
  async waitForNotebook(layout) {
    await waitFor('the notebook', () =>
      this.inPrint(`
        if (document.readyState !== 'complete') return false;
        const shown = document.querySelector('[data-layout]');
        if (!shown || (args[0] && shown.dataset.layout !== args[0])) return false;
        return [...document.images].every((image) => image.complete);`, layout ?? null).catch(() => false), 30000);
  }

  /** Presses a control bar button by its label, right after the script `first` when given. */
  press(label, first = '') {
    return this.inPrint(`${first}
      const button = [...document.querySelectorAll('.print-controls button')].find((b) => b.textContent.includes(args[0]));
      button.click();
      return true;`, label);
  }

  /**
   * Presses "Imprimer" (in the same script as `first`, when given) and waits for the finished
   * PDF; answers the milliseconds it took.
   */
  async print(first = '') {
    rmSync(this.pdf, { force: true });
    const started = performance.now();
    await this.press('Imprimer', first);
    let lastSize = -1;
    await waitFor('the PDF', () => {
      if (!existsSync(this.pdf)) return false;
      const size = statSync(this.pdf).size;
      const complete = size > 0 && size === lastSize && spawnSync('pdfinfo', [this.pdf]).status === 0;
      lastSize = size;
      return complete;
    }, 60000);
    // The last check saw the size unchanged for one poll.
    return performance.now() - started - 100;
  }

  stop() {
    return this.driver.stop();
  }
}

// In the print window: presses "Mise à jour" and times the answer's arrival, the layout done
// (the update rendered and the layout forced in the next frame) and every picture loaded.
export const timeRefresh = `
  const pressed = performance.now();
  let received = 0;
  const stop = await window.pivoineHost.listen('print-data', () => { received = performance.now(); });
  const laidOut = new Promise((resolve) => {
    const wait = () => {
      if (!received) return requestAnimationFrame(wait);
      // The print window's own listener ran first; its rendering is done by the next frame.
      requestAnimationFrame(() => { void document.documentElement.offsetHeight; resolve(performance.now()); });
    };
    wait();
  });
  [...document.querySelectorAll('.print-controls button')].find((b) => b.textContent.includes('Mise à jour')).click();
  const done = await laidOut;
  stop();
  await Promise.all([...document.images].map((image) => image.complete ? null : new Promise((r) => { image.onload = image.onerror = r; })));
  const loaded = performance.now();
  return { layoutMs: done - received, picturesMs: loaded - received, roundTripMs: done - pressed, skills: document.querySelectorAll('.skill').length, pictures: document.images.length };`;

/** Page sizes in points, from pdfinfo. */
/** A text with each run of blanks (line ends included) made one space, as it reads. */
export const flat = (text) => text.replace(/\s+/g, ' ');

export function pageSizes(pdf) {
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', '9999', pdf], { encoding: 'utf8' });
  return [...info.matchAll(/Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/g)].map(([, w, h]) => ({ width: Number(w), height: Number(h) }));
}

const entities = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/** The words of each page with their boxes (points from the top left), from pdftotext -bbox. */
export function pdfPages(pdf) {
  const html = execFileSync('pdftotext', ['-bbox', pdf, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)].map(([, width, height, body]) => {
    const words = [...body.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map(
      ([, xMin, yMin, xMax, yMax, text]) => ({
        xMin: Number(xMin), yMin: Number(yMin), xMax: Number(xMax), yMax: Number(yMax),
        text: text.replace(/&(\w+);/g, (m, name) => entities[name] ?? m).replace(/&#(\d+);/g, (m, code) => String.fromCharCode(Number(code))),
      }),
    );
    return { width: Number(width), height: Number(height), words, text: words.map((w) => w.text).join(' ') };
  });
}

/** The text of pages `first` to `last` in reading order (columns kept apart), blanks collapsed. */
export function pdfText(pdf, first, last) {
  return execFileSync('pdftotext', ['-f', String(first), '-l', String(last), pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
}

/** How many pictures the PDF draws, from pdfimages. */
/** The pictures a PDF embeds: their pixels and their resolution on the page. */
export function pdfPictures(pdf) {
  return execFileSync('pdfimages', ['-list', pdf], { encoding: 'utf8' })
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => /^\d+$/.test(fields[0]) && fields[2] === 'image')
    .map((fields) => ({ width: Number(fields[3]), height: Number(fields[4]), xPpi: Number(fields[12]) }));
}

export function pdfPictureCount(pdf) {
  return pdfPictures(pdf).length;
}

/** Renders the PDF's pages to PNG files `<prefix>-N.png` at the given resolution. */
export function renderPages(pdf, prefix, { first, last, dpi = 60 } = {}) {
  const range = [...(first ? ['-f', String(first)] : []), ...(last ? ['-l', String(last)] : [])];
  execFileSync('pdftoppm', ['-png', '-r', String(dpi), ...range, pdf, prefix]);
}

export { sleep };
