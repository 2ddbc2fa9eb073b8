// A pupil's notebook file carried from one data folder to another through the real windows:
// Léa's two years (an archived Petite section and this year's Moyenne section) exported from
// the pupil page, then imported from the classroom's "⋮" menu into a fresh profile, where every
// result, comment, assessment, end-of-cycle synthesis and photo comes back; the same file a second time asks first;
// refused files leave the database and the pictures folder as they were. Run under a display:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node --test tests/desktop/notebook-file.test.mjs
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { TestHome, answerChooser, artifactsRoot, visibleWindows, waitFor, prepareChooserTest } from './desktop-session.mjs';
import { classroomBatch, placePictures, pupilBatch, smallResults, smallTree } from './notebook-fixture.mjs';
import { PrintSession } from './print-session.mjs';

const artifacts = join(artifactsRoot, 'notebook-file');
const shots = process.env.PIVOINE_SHOTS ?? artifacts;
const tree = smallTree();
const earlierTree = smallTree();
const earlierRoom = { id: randomUUID(), name: 'PS Les Coquelicots', startYear: 2024 };
const currentRoom = { id: randomUUID(), name: 'MS Les Coquelicots', startYear: 2025 };
const newRoom = { id: randomUUID(), name: 'GS Les Tournesols', startYear: 2026 };
const earlierLea = { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Une première année pleine de découvertes.</p>' };
const lea = { id: randomUUID(), name: 'Léa Martin', evaluation: '<p>Léa a fait de beaux progrès.</p>' };
// This year's synthesis on this program's form; the earlier year's on a form only a later
// version knows, which must come back whole all the same.
const syntheses = {
  [lea.id]: { model: 'fin-maternelle-2015', levels: { 'langage-oral': 'often', temps: 'on-the-way' }, texts: { langage: 'Raconte avec plaisir.' }, date: '2026-06-19' },
  [earlierLea.id]: { model: 'fin-maternelle-2031', levels: { nouveau: 3 }, notes: [{ page: 2 }], date: '2025-06-27' },
};
const earlierResults = {
  'Dire une comptine': { valid: true, obtainingMonth: 'Mai', comment: 'La comptine des saisons.', picture: 'photo-2' },
  'Planter une graine': { valid: true, obtainingMonth: 'Avril', comment: '' },
};

const source = new TestHome('pivoine-notebook-a-');
const target = new TestHome('pivoine-notebook-b-');
let from;
let into;
let exported;

const dbQuery = `const dbPath = await window.pivoineHost.invoke('host:path|resolvePath', { path: 'data.sqlite', directory: 21 });`;
// Every year of a pupil, oldest first, with its rows as stored, read in the main window.
const yearsOf = (session, pupilId) =>
  session.inMain(`${dbQuery}
    const select = (query, params) => window.pivoineHost.invoke('plugin:sqlite-store|select', { dbPath, query, params });
    const chain = [args[0]];
    for (let id = args[0]; ;) {
      const [link] = await select('SELECT previous FROM student_history WHERE student = ?1', [id]);
      if (!link) break;
      chain.unshift(id = link.previous);
    }
    const years = [];
    for (const id of chain) {
      const [pupil] = await select('SELECT student.name, student.evaluation, classroom.name AS classroom, classroom.startYear FROM student JOIN classroom ON classroom.id = student.classroom WHERE student.id = ?1', [id]);
      const skills = await select('SELECT id, parent, title, depth, data FROM student_skill WHERE student = ?1 ORDER BY position', [id]);
      const [synthesis] = await select('SELECT data FROM student_synthesis WHERE student = ?1', [id]);
      years.push({ ...pupil, skills, synthesis: synthesis ? JSON.parse(synthesis.data) : null });
    }
    return years;`, pupilId);
const everything = (session) =>
  session.inMain(`${dbQuery}
    const all = {};
    for (const table of ['classroom', 'classroom_skill', 'student', 'student_skill', 'student_history', 'imported_classroom', 'student_synthesis'])
      all[table] = await window.pivoineHost.invoke('plugin:sqlite-store|select', { dbPath, query: 'SELECT * FROM ' + table + ' ORDER BY rowid', params: [] });
    return all;`);
const picturesOf = (home) => {
  const folder = join(home.appConfigDir, 'pictures');
  return existsSync(folder) ? Object.fromEntries(readdirSync(folder).sort().map((name) => [name, readFileSync(join(folder, name)).toString('hex')])) : {};
};
// The results with each photo replaced by its bytes, as both data folders must hold them.
const withPhotoBytes = (home, years) =>
  years.map(({ skills, ...year }) => ({
    ...year,
    skills: skills.map(({ data, ...skill }) => {
      const result = data ? JSON.parse(data) : null;
      if (!result?.picture) return { ...skill, result };
      return { ...skill, result: { ...result, picture: readFileSync(join(home.appConfigDir, result.picture)).toString('hex') } };
    }),
  }));

// Opens the classroom's "⋮" menu and presses one of its items.
const menuItem = (session, test) =>
  session.inMain(`
    document.querySelector('[data-test="classroom-menu"]').click();
    for (let i = 0; i < 50 && !document.querySelector('[data-test="' + args[0] + '"]'); i++) await new Promise((r) => setTimeout(r, 100));
    document.querySelector('[data-test="' + args[0] + '"]').click();
    return true;`, test);

// Answers the next file chooser of the program with `path`.
async function choose(before, path) {
  const chooser = await waitFor('the file chooser', () => visibleWindows().find((window) => !before.includes(window)));
  await answerChooser(chooser, path);
}

const notices = (session) =>
  session.inMain(`return [...document.querySelectorAll('.q-notification')].map((n) => n.innerText).join('\\n');`);
const closeNotices = (session) =>
  session.inMain(`document.querySelectorAll('.q-notification').forEach((n) => n.remove()); return true;`);

async function openImport(path) {
  await closeNotices(into);
  const before = visibleWindows();
  await menuItem(into, 'import-notebook');
  await choose(before, path);
}

before(async () => {
  prepareChooserTest(artifacts);
  await source.start({ windowManager: false });
  await target.start({ windowManager: false });
  from = new PrintSession(source, join(source.home, 'printed.pdf'), artifacts);
  await from.start();
  // The earlier year: an archived classroom, Léa's row there and the link to this year's.
  const earlier = [
    ...classroomBatch(earlierRoom, earlierTree),
    ['UPDATE classroom SET archived = true WHERE id = ?1', [earlierRoom.id]],
    ...pupilBatch(earlierRoom, earlierLea, earlierTree, placePictures(source.appConfigDir, earlierResults)),
    ['INSERT INTO student_history VALUES (?1, ?2)', [lea.id, earlierLea.id]],
  ];
  await from.inMain(`${dbQuery} return window.pivoineHost.invoke('plugin:sqlite-store|batch', { dbPath, queries: args[0] });`, earlier);
  await from.seed({ classroom: currentRoom, tree, pupils: [{ pupil: lea, results: smallResults() }], copyPictures: true });
  await from.inMain(`${dbQuery} return window.pivoineHost.invoke('plugin:sqlite-store|batch', { dbPath, queries: args[0] });`,
    Object.entries(syntheses).map(([id, record]) => ['INSERT INTO student_synthesis VALUES (?1, ?2)', [id, JSON.stringify(record)]]));
  into = new PrintSession(target, join(target.home, 'printed.pdf'), artifacts);
  await into.start();
  await into.seed({ classroom: newRoom, tree, pupils: [] });
});

after(async () => {
  await from?.stop();
  await into?.stop();
  await source.stop();
  await target.stop();
});

describe('a notebook file', () => {
  it('is exported from the pupil page with every year of the child', async () => {
    // Typed by xdotool, which types only ASCII reliably under Xvfb.
    const folder = join(source.home, 'Carnets');
    mkdirSync(folder);
    await from.openPupil(currentRoom.id, lea.id);
    await from.driver.post('/window/rect', { width: 1366, height: 768 });
    await from.driver.screenshot('pupil-page-1366x768.png');
    const before = visibleWindows();
    await from.inMain(`
      document.querySelector('[data-test="more-actions"]').click();
      for (let i = 0; i < 100 && !document.querySelector('[data-test="export-notebook"]'); i++) await new Promise((r) => setTimeout(r, 100));
      document.querySelector('[data-test="export-notebook"]').click();
      return true;`);
    await choose(before, folder);
    const notice = await waitFor('the export', async () => {
      const text = await notices(from);
      return text.includes('Carnet exporté') && text;
    }, 30000);
    exported = join(folder, 'Léa Martin - carnet.pivoine');
    assert.ok(notice.includes(exported), notice);
    assert.deepEqual(readdirSync(folder), ['Léa Martin - carnet.pivoine']);
  });

  it('is shown, then imported into a fresh profile whole: results, comments, assessments, syntheses and photos', async () => {
    // A name the chooser can be typed: the file under an ASCII name.
    const handed = join(target.home, 'lea.pivoine');
    copyFileSync(exported, handed);
    const picturesBefore = picturesOf(target);
    await openImport(handed);
    await waitFor('the preview', () => into.inMain(`return !!document.querySelector('[data-test="notebook-years"]');`), 30000);
    const preview = await into.inMain(`return document.querySelector('[data-test="import-notebook-dialog"]').innerText;`);
    assert.match(preview, /Ce carnet contient 2 années de\s+Léa Martin/);
    assert.match(preview, /PS Les Coquelicots \(2024\/2025\)\s+2 compétences acquises, 1 photo, synthèse de fin de cycle/);
    assert.match(preview, /MS Les Coquelicots \(2025\/2026\)\s+11 compétences acquises, 5 photos, synthèse de fin de cycle/);
    for (const [width, height] of [[1366, 768], [1920, 1080]]) {
      await into.driver.post('/window/rect', { width, height });
      await into.driver.screenshot(`import-preview-${width}x${height}.png`);
      if (shots !== artifacts) copyFileSync(join(artifacts, `import-preview-${width}x${height}.png`), join(shots, `import-preview-${width}x${height}.png`));
    }
    // Nothing is written before "Importer".
    assert.deepEqual(await into.inMain(`${dbQuery} return window.pivoineHost.invoke('plugin:sqlite-store|select', { dbPath, query: 'SELECT COUNT(*) AS n FROM student', params: [] });`), [{ n: 0 }]);
    assert.deepEqual(picturesOf(target), picturesBefore);

    await into.inMain(`document.querySelector('[data-test="notebook-import"]').click(); return true;`);
    await waitFor('the new pupil', () => into.inMain(`return store().students.length === 1;`), 30000);
    const [pupil] = await into.inMain(`return store().students.map((s) => s.id);`);
    const imported = await yearsOf(into, pupil);
    const original = await yearsOf(from, lea.id);
    assert.equal(imported.length, 3);
    assert.deepEqual(withPhotoBytes(target, imported.slice(0, 2)), withPhotoBytes(source, original));
    assert.deepEqual(imported.slice(0, 2).map((y) => y.evaluation), [earlierLea.evaluation, lea.evaluation]);
    assert.deepEqual(imported.map((y) => y.synthesis), [syntheses[earlierLea.id], syntheses[lea.id], null]);
    // One file per photo of the source, however many results show it.
    assert.equal(Object.keys(picturesOf(target)).length, Object.keys(picturesOf(source)).length);
    // Only this teacher's classroom is listed; the imported years show in the pupil page.
    assert.deepEqual(await into.inMain(`return store().classrooms.map((c) => c.name);`), [newRoom.name]);
    await into.openPupil(newRoom.id, pupil);
    const panel = await waitFor('the earlier years', () =>
      into.inMain(`const years = [...document.querySelectorAll('[data-test="earlier-year"]')].map((y) => y.innerText.replace(/\\s+/g, ' '));
        return years.length === 2 && years;`), 30000);
    assert.match(panel[0], /MS Les Coquelicots/);
    assert.match(panel[1], /PS Les Coquelicots/);
    await into.driver.post('/window/rect', { width: 1366, height: 768 });
    await into.driver.screenshot('imported-pupil-1366x768.png');
    await into.inMain(`await document.querySelector('#app').__vue_app__.config.globalProperties.$router.push('/' + args[0]); return true;`, newRoom.id);
  });

  it('asks before making a second pupil from the same file, and refused files change nothing', async () => {
    const handed = join(target.home, 'lea.pivoine');
    const tables = await everything(into);
    const pictures = picturesOf(target);

    await openImport(handed);
    await waitFor('the warning', () => into.inMain(`return !!document.querySelector('[data-test="notebook-already-imported"]');`), 30000);
    await into.inMain(`document.querySelector('[data-test="notebook-import"]').click(); return true;`);
    await waitFor('the second question', () =>
      into.inMain(`return document.querySelector('[data-test="notebook-import"]').textContent.includes('Importer quand même');`));
    await into.inMain(`[...document.querySelectorAll('[data-test="import-notebook-dialog"] button')].find((b) => b.textContent.includes('Annuler')).click(); return true;`);
    await waitFor('the dialog to close', () => into.inMain(`return !document.querySelector('[data-test="import-notebook-dialog"]');`));

    // A truncated file through the dialog, with the teacher told why in French.
    const bytes = readFileSync(handed);
    const truncated = join(target.home, 'coupe.pivoine');
    writeFileSync(truncated, bytes.subarray(0, Math.floor(bytes.length / 2)));
    await openImport(truncated);
    const refusal = await waitFor('the refusal', async () => {
      const text = await notices(into);
      return text.includes("Le fichier « coupe.pivoine » n'a pas été importé.") && text;
    }, 30000);
    assert.match(refusal, /Ce carnet est abîmé ou incomplet/);

    // Others straight to the program: a byte altered, and not an archive at all.
    const altered = Buffer.from(bytes);
    altered[Math.floor(bytes.length / 3)] ^= 0x5a;
    writeFileSync(join(target.home, 'altere.pivoine'), altered);
    writeFileSync(join(target.home, 'texte.pivoine'), 'Bonjour');
    for (const name of ['altere.pivoine', 'texte.pivoine']) {
      const answer = await into.inMain(`
        try { await window.pivoineHost.invoke('read_notebook', { dataFolder: args[0], archivePath: args[1] }); return 'read'; }
        catch (failure) { return String(failure); }`, target.appConfigDir, join(target.home, name));
      assert.match(answer, new RegExp(`Le fichier « ${name.replace('.', '\\.')} » n'a pas été importé\\. C`), name);
    }
    await waitFor('the staged photos to go', () => readdirSync(target.appConfigDir).every((n) => !n.startsWith('.notebook-import-')));
    assert.deepEqual(await everything(into), tables);
    assert.deepEqual(picturesOf(target), pictures);
  });
});
