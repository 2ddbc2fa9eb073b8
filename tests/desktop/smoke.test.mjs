// Smoke test of the desktop windows, driven through WebKitWebDriver under Xvfb:
//   xvfb-run -a node --test tests/desktop/smoke.test.mjs
// PIVOINE_BIN names the program (default build/pivoine). Screenshots go to
// test-artifacts/desktop/. Needs WebKitWebDriver (webkit2gtk-driver), xwininfo (x11-utils)
// and pdfinfo (poppler-utils); starts openbox when present so that maximizing can be checked.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, TestHome, answerChooser, binary, hasProgram, isRunning, sleep, visibleWindows, waitFor } from './desktop-session.mjs';

// A 1 × 1 PNG picture.
const onePixelPng = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

// Our top-level windows on the X display: title and size of each.
function xWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const windows = [];
  for (const line of tree.split('\n')) {
    const match = line.match(/^\s*0x[0-9a-f]+ "(.*)": \("pivoine" "Pivoine"\)\s+(\d+)x(\d+)/);
    if (match && Number(match[2]) > 10) windows.push({ title: match[1], width: Number(match[2]), height: Number(match[3]) });
  }
  return windows;
}

function rootSize() {
  const info = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' });
  return { width: Number(info.match(/Width: (\d+)/)[1]), height: Number(info.match(/Height: (\d+)/)[1]) };
}

const testHome = new TestHome();
const environment = () => testHome.environment();
let home;
let windowManager;

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run -a');
  assert.ok(existsSync(binary), `no program at ${binary} (set PIVOINE_BIN)`);
  await testHome.start();
  home = testHome.home;
  windowManager = testHome.windowManager;
});

after(() => testHome.stop());

describe('the windows of one run', () => {
  let driver;
  let mainHandle;
  let printHandle;

  before(async () => {
    driver = new Driver(environment());
    const session = await driver.startSession(['--automation']);
    assert.equal(session.capabilities.browserName, 'Pivoine');
    assert.equal(session.capabilities.browserVersion, '1.2.2');
    [mainHandle] = await driver.get('/window/handles');
  });

  after(() => driver?.stop());

  it('opens the main window titled "Pivoine" on the main page, maximized when a window manager runs', async () => {
    // The page's router shows the entry page's address as its home route.
    assert.match(await driver.get('/url'), /^pivoine:\/\/app\/(index\.html)?$/);
    const label = await driver.run(`
      while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 50));
      return window.pivoineHost.label;`);
    assert.deepEqual(label, { value: 'main' });
    const windows = await waitFor('the main window', () => xWindows().filter((w) => w.title === 'Pivoine').length && xWindows());
    assert.deepEqual(windows.map((w) => w.title), ['Pivoine']);
    if (windowManager) {
      const screen = rootSize();
      await waitFor('the maximized main window', () => {
        const [main] = xWindows();
        return main.width === screen.width && main.height > screen.height * 0.8;
      });
    }
    await driver.screenshot('main-window.png');
  });

  it('loads the page with no policy violation, and the policy is enforced', async () => {
    assert.doesNotMatch(driver.output, /Content Security Policy|Refused to/);
    const probe = await driver.run(`
      const seen = [];
      document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective));
      const inline = document.createElement('script');
      inline.textContent = 'window.__inlineRan = true;';
      document.head.append(inline);
      await new Promise((r) => setTimeout(r, 300));
      return { seen, inlineRan: window.__inlineRan === true };`);
    assert.equal(probe.value.inlineRan, false);
    assert.ok(probe.value.seen.some((d) => d.startsWith('script-src')), JSON.stringify(probe));
    // The refusal reached the program's output, so the check above would have seen one at load.
    await waitFor('the refusal in the output', () => /Content Security Policy|Refused to/.test(driver.output), 5000);
  });

  it('answers a call from the page', async () => {
    assert.deepEqual(await driver.run(`return window.pivoineHost.invoke('host:app|getVersion');`), { value: '1.2.2' });
    const unknown = await driver.run(`return window.pivoineHost.invoke('no_such_command', {});`);
    assert.ok(unknown.error, 'an unknown command fails');
    // Arguments held in a page's reactive state are proxies: they are answered all the same.
    const proxied = await driver.run(`
      const timeout = new Promise((resolve) => setTimeout(() => resolve('no answer'), 5000));
      return Promise.race([timeout, window.pivoineHost.invoke('host:path|join', { paths: new Proxy(['/a', 'b'], {}) })]);`);
    assert.deepEqual(proxied, { value: '/a/b' });
  });

  it('delivers events to the page that listens', async () => {
    const received = await driver.run(`
      const payload = await new Promise(async (resolve) => {
        await window.pivoineHost.listen('smoke-ping', (event) => resolve(event.payload));
        await window.pivoineHost.emit('smoke-ping', { text: "l'été </script> \\u2028", n: 3 });
      });
      return payload;`);
    assert.deepEqual(received, { value: { text: "l'été </script> \u2028", n: 3 } });
  });

  it('creates a classroom in the real window', async () => {
    // A first start: the creation dialog is open; go through its three steps with the defaults.
    const created = await driver.run(`
      const wait = async (what, probe) => {
        for (let i = 0; i < 200; i++) {
          const found = probe();
          if (found) return found;
          await new Promise((r) => setTimeout(r, 100));
        }
        throw new Error('no ' + what);
      };
      const button = (label) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim().toLowerCase().startsWith(label));
      await wait('creation dialog', () => document.body.innerText.includes('Créer une classe'));
      for (const label of ['suivant', 'suivant', 'créer']) {
        (await wait(label, () => button(label))).click();
        await new Promise((r) => setTimeout(r, 400));
      }
      await wait('classroom page', () => /^[/][0-9a-f-]{36}$/.test(location.pathname) && document.body.innerText.includes('Ma classe'));
      const dbPath = await window.pivoineHost.invoke('host:path|resolvePath', { path: 'data.sqlite', directory: 21 });
      return window.pivoineHost.invoke('plugin:sqlite-store|select', {
        dbPath,
        query: 'SELECT c.name, COUNT(s.id) AS skills FROM classroom c JOIN classroom_skill s ON s.classroom = c.id GROUP BY c.id',
        params: [],
      });`);
    assert.deepEqual(created, { value: [{ name: 'Ma classe', skills: 167 }] });
    await driver.screenshot('main-window-classroom.png');
  });

  it('records one result with a picture on a pupil page, the picture chosen in the desktop file chooser', async () => {
    assert.ok(hasProgram('xdotool'), 'xdotool answers the file chooser (Debian package xdotool)');
    const dialog = "//div[contains(@class,'q-dialog')]";
    await driver.click("//button[contains(., 'Ajouter un élève')]");
    await driver.type(`${dialog}//textarea`, 'Léa Moreau');
    await driver.click(`${dialog}//button[contains(., 'Créer')]`);
    await driver.click("//*[@data-student]//div[contains(@class,'q-item__label') and contains(., 'Léa Moreau')]");
    await driver.find("//*[@data-test='pupil-tree']");

    // The first skill of the tree: its domain, its main skill, then itself.
    const skill = await driver.run(`
      const dbPath = await window.pivoineHost.invoke('host:path|resolvePath', { path: 'data.sqlite', directory: 21 });
      const [row] = await window.pivoineHost.invoke('plugin:sqlite-store|select', {
        dbPath,
        query: 'SELECT s.id, s.title, m.title AS main, d.title AS domain FROM student_skill s JOIN student_skill m ON m.id = s.parent AND m.student = s.student JOIN student_skill d ON d.id = m.parent AND d.student = s.student WHERE s.depth = 2 ORDER BY s.position LIMIT 1',
        params: [],
      });
      return { ...row, dbPath };`);
    const { id, title, main, domain, dbPath } = skill.value;
    const node = (text) => `//*[@data-test='pupil-tree']//span[contains(@class,'node-title') and normalize-space(.)=${JSON.stringify(text)}]`;
    for (const text of [domain, main, title]) await driver.click(node(text));
    await driver.click("//*[@data-test='result-month']/ancestor::div[contains(@class,'q-field__control')][1]");
    await driver.click("//*[@role='option' and contains(., 'Octobre')]");
    await driver.click("//button[contains(., 'Valider')]");
    await driver.find("//button[contains(., 'Annuler')]");

    // A JPEG drawn by the page, chosen by typing its path into the chooser.
    const drawn = await driver.run(`
      const canvas = document.createElement('canvas');
      canvas.width = 1200;
      canvas.height = 900;
      const drawing = canvas.getContext('2d');
      drawing.fillStyle = '#2e7d32';
      drawing.fillRect(0, 0, 1200, 900);
      return canvas.toDataURL('image/jpeg');`);
    const photo = join(mkdtempSync(join(home, 'photos ')), 'Dessin.JPG');
    writeFileSync(photo, Buffer.from(drawn.value.split(',')[1], 'base64'));
    const windowsBefore = visibleWindows();
    await driver.click("//button[contains(., 'Ajouter une image')]");
    const chooser = await waitFor('the file chooser', () => visibleWindows().find((window) => !windowsBefore.includes(window)));
    await answerChooser(chooser, photo);
    await waitFor('the imported picture', () => driver.value(`return !!document.querySelector("img[data-test='picture']");`), 20000);

    const stored = await waitFor('the stored picture', async () => {
      const rows = await driver.run(`return window.pivoineHost.invoke('plugin:sqlite-store|select', { dbPath: args[0], query: 'SELECT data FROM student_skill WHERE id = ?1', params: [args[1]] });`, dbPath, id);
      const record = JSON.parse(rows.value[0].data);
      return record.picture && record;
    });
    assert.equal(stored.valid, true);
    assert.equal(stored.obtainingMonth, 'Octobre');
    assert.match(stored.picture, /^pictures\/[0-9a-f-]{36}\.JPG$/);
    assert.ok(existsSync(join(home, '.config', 'fr.pivoine-app', stored.picture)), 'the imported file is in the data folder');
    const shownWidth = await driver.run(`
      const img = document.querySelector('img[data-test="picture"]');
      for (let i = 0; i < 100 && !img.naturalWidth; i++) await new Promise((r) => setTimeout(r, 50));
      return img.naturalWidth;`);
    assert.deepEqual(shownWidth, { value: 827 });
    await driver.screenshot('pupil-view-result.png');
  });

  it('shows local files through their URLs and answers missing ones with an error', async () => {
    const folder = mkdtempSync(join(home, 'pictures '));
    const picture = join(folder, 'photo é #1.png');
    writeFileSync(picture, onePixelPng);
    const result = await driver.run(`
      const load = (src) => new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve(image.naturalWidth);
        image.onerror = () => resolve('error');
        image.src = src;
      });
      const [path] = args;
      return [await load(window.pivoineHost.convertFileSrc(path)), await load(window.pivoineHost.convertFileSrc(path + '.missing'))];`, picture);
    assert.deepEqual(result, { value: [1, 'error'] });
  });

  it('refuses to leave the application origin or open other windows', async () => {
    const before = await driver.get('/url');
    await driver.run(`location.href = 'https://example.com/'; window.open('pivoine://app/index.html'); return true;`);
    await sleep(500);
    assert.equal(await driver.get('/url'), before);
    assert.equal((await driver.get('/window/handles')).length, 1);
  });

  it('opens one print window titled "Impression"; a second request fails and changes nothing', async () => {
    assert.deepEqual(await driver.run(`return window.pivoineHost.invoke('print_notebook');`), { value: null });
    const handles = await waitFor('the print window', async () => {
      const all = await driver.get('/window/handles');
      return all.length === 2 && all;
    });
    printHandle = handles.find((h) => h !== mainHandle);
    await waitFor('its title', () => xWindows().some((w) => w.title === 'Impression'));

    const second = await driver.run(`return window.pivoineHost.invoke('print_notebook');`);
    assert.deepEqual(second, { error: 'a window with label `print-window` already exists' });
    assert.deepEqual((await driver.get('/window/handles')).sort(), handles.sort());
    assert.deepEqual(xWindows().map((w) => w.title).sort(), ['Impression', 'Pivoine']);

    await driver.post('/window', { handle: printHandle });
    await waitFor('the print page', async () => (await driver.get('/url')).endsWith('/src-print/index.html'));
    const label = await driver.run(`
      while (document.readyState !== 'complete') await new Promise((r) => setTimeout(r, 50));
      return window.pivoineHost.label;`);
    assert.deepEqual(label, { value: 'print-window' });
    await driver.screenshot('print-window.png');
  });

  it('keeps running with the print window after the main window closes, and ends with the last one', async () => {
    const pid = driver.programPid();
    assert.ok(pid, 'the program runs');
    await driver.post('/window', { handle: mainHandle });
    await driver.request('DELETE', `${driver.session}/window`);
    await waitFor('the main window to close', () => !xWindows().some((w) => w.title === 'Pivoine'));
    await sleep(500);
    assert.ok(isRunning(pid), 'the program still runs');
    await driver.post('/window', { handle: printHandle });
    assert.deepEqual(await driver.run(`return window.pivoineHost.invoke('host:app|getVersion');`), { value: '1.2.2' });

    await driver.request('DELETE', `${driver.session}/window`).catch(() => {});
    await waitFor('the program to end', () => !isRunning(pid));
  });
});

describe('printing', () => {
  it('writes an A4 PDF when a page calls window.print()', async () => {
    const folder = mkdtempSync(join(home, 'print-'));
    const pdf = join(folder, 'out.pdf');
    const driver = new Driver(environment());
    try {
      await driver.startSession(['--automation', '--print-to-pdf', pdf]);
      await driver.run(`setTimeout(() => window.print(), 0); return true;`);
      const info = await waitFor('the PDF', () => {
        if (!existsSync(pdf)) return false;
        const result = spawnSync('pdfinfo', [pdf], { encoding: 'utf8' });
        return result.status === 0 && result.stdout;
      }, 30000);
      const [, width, height] = info.match(/Page size:\s+([\d.]+) x ([\d.]+) pts/);
      assert.equal(Math.round(Number(width)), 595);
      assert.equal(Math.round(Number(height)), 842);
      assert.ok(Number(info.match(/Pages:\s+(\d+)/)[1]) >= 1);

      // Ending the process from the host closes every window and ends the program.
      const pid = driver.programPid();
      await driver.run(`window.pivoineHost.invoke('host:process|exit'); return true;`).catch(() => {});
      await waitFor('the program to end', () => !isRunning(pid));
    } finally {
      await driver.stop();
    }
  });
});
