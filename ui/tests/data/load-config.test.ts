// The start-up load sequence on real files: each case gets its own program and profile.
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { createSettingsTable, schemaVersion } from '../../shared/schema';
import { SqlStore } from '../../shared/sql-store';
import { defaultSettings } from '../../shared/settings';
import { AppStore, createAppStore } from '../../shared/store';
import { freshHost, readJson, resetDataLayer, rows, stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

/** The tables a database of this program's version holds, sorted. */
const everyTable = ['classroom', 'classroom_skill', 'imported_classroom', 'settings', 'student', 'student_history', 'student_skill', 'student_synthesis'];

// Every case talks to a real program over loopback; a busy machine can slow it a lot.
const hostTimeout = 30000;

let host: NodeHost | undefined;

afterEach(async () => {
  await stopHost(host);
  host = undefined;
});

async function start(): Promise<{ host: NodeHost; dir: string; store: AppStore }> {
  host = await freshHost();
  mkdirSync(host.appConfigDir, { recursive: true });
  return { host, dir: host.appConfigDir, store: createAppStore() };
}

const defaultText = () => JSON.stringify(defaultSettings());

async function tables(): Promise<string[]> {
  const found = await rows<{ name: string }>("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  return found.map((row) => row.name);
}

function damagedCopies(folder: string, name: string): string[] {
  return readdirSync(folder).filter((file) => file.startsWith(`${name}.damaged-`));
}

describe('loadConfig', { timeout: hostTimeout }, () => {
  it('sets up the configuration directory on a first start', async () => {
    const { dir, store } = await start();
    await store.loadConfig();

    const dataPath = dir + '/';
    expect(readFileSync(path.join(dir, 'config.json'), 'utf8')).toBe(JSON.stringify({ dataPath }));
    expect(existsSync(path.join(dir, 'pictures'))).toBe(true);
    const settingsText = readFileSync(path.join(dir, 'settings.json'), 'utf8');
    expect(settingsText).toBe(defaultText());
    expect(settingsText.startsWith('{"schoolName":"École Maternelle","schoolPicture":"","showCover":true')).toBe(true);
    expect(settingsText).toContain('{"item":"year","label":"Annéee","show":true}],"password":"","help":{}}');
    expect(store.dataPath).toBe(dataPath);
    expect(store.settings).toEqual(defaultSettings());

    expect(Database.getDbFilePath()).toBe(path.join(dir, 'data.sqlite'));
    expect(existsSync(path.join(dir, 'data.sqlite'))).toBe(true);
    expect(await tables()).toEqual(everyTable);
    expect(await rows('SELECT id, value FROM settings')).toEqual([{ id: 'version', value: String(schemaVersion) }]);
  });

  it('uses the folder that config.json names and loads its settings as they are', async () => {
    const { host, dir, store } = await start();
    const elsewhere = path.join(host.root, 'ailleurs');
    mkdirSync(elsewhere);
    writeFileSync(path.join(dir, 'config.json'), JSON.stringify({ dataPath: elsewhere }));
    const mine = { schoolName: 'École des Lilas', showCover: false, help: { classroom: false } };
    writeFileSync(path.join(elsewhere, 'settings.json'), JSON.stringify(mine));

    await store.loadConfig();

    expect(store.dataPath).toBe(elsewhere);
    expect(store.settings).toEqual(mine);
    expect(store.settings.coverItems).toBeUndefined();
    expect(existsSync(path.join(elsewhere, 'data.sqlite'))).toBe(true);
    expect(existsSync(path.join(dir, 'data.sqlite'))).toBe(false);
    expect(await tables()).toEqual(everyTable);
    expect(readFileSync(path.join(elsewhere, 'settings.json'), 'utf8')).toBe(JSON.stringify(mine));
  });

  it('carries a legacy config.json over with its classrooms, pupils and results, once', async () => {
    const { dir, store } = await start();
    const legacySettings = { ...defaultSettings(), schoolName: 'Ancienne école', printModel: 'tiles-by-date' };
    const tree = (pupil: boolean) => ({
      skills: [
        {
          uuid: 'd-1', title: 'Explorer le monde', color: '#0FE523', icon: 'fa-solid fa-earth-europe',
          skills: [
            {
              uuid: 'm-1', title: 'Se repérer dans le temps',
              skills: [
                { uuid: 's-1', title: 'Je nomme les saisons.', ...(pupil ? { comment: 'bien', obtainingMonth: 'Mai', picture: 'pictures/a.jpg', valid: true } : {}) },
                { uuid: 's-2', title: 'Je lis l’heure.', ...(pupil ? { comment: '', obtainingMonth: '', picture: '', valid: false } : {}) },
              ],
            },
            { uuid: 'm-2', title: 'Vide', skills: [] },
          ],
        },
      ],
    });
    const legacy = {
      settings: legacySettings,
      classrooms: {
        first: {
          name: 'Moyens 2019', startYear: 2019, skills: tree(false),
          students: { x: { name: 'Inès', evaluation: '<p>Très bien</p>', skills: tree(true) }, y: { name: 'Hugo', evaluation: '', skills: { skills: [] } } },
        },
        second: { name: 'Grands 2020', startYear: 2020, skills: { skills: [] }, students: {} },
      },
    };
    const legacyText = JSON.stringify(legacy);
    writeFileSync(path.join(dir, 'config.json'), legacyText);

    await store.loadConfig();

    // Carried over, data.json is renamed out of the way but kept for the teacher.
    expect(existsSync(path.join(dir, 'data.json'))).toBe(false);
    const retired = readdirSync(dir).filter((file) => file.startsWith('data.json.imported-'));
    expect(retired).toHaveLength(1);
    expect(readFileSync(path.join(dir, retired[0]), 'utf8')).toBe(legacyText);
    expect(readdirSync(dir).filter((file) => file.includes('.building'))).toEqual([]);
    expect(readJson(path.join(dir, 'config.json'))).toEqual({ dataPath: dir + '/' });
    expect(store.settings).toEqual(legacySettings);
    expect(readFileSync(path.join(dir, 'settings.json'), 'utf8')).toBe(JSON.stringify(legacySettings));

    const db = await Database.get();
    const classrooms = await db.getClassrooms();
    expect(classrooms.map((c) => [c.name, c.startYear, c.archived])).toEqual([['Moyens 2019', 2019, 0], ['Grands 2020', 2020, 0]]);
    const moyens = classrooms[0].id;
    expect(await rows('SELECT id, parent, title, depth, options FROM classroom_skill WHERE classroom = ?1', [moyens])).toEqual([
      { id: 'd-1', parent: null, title: 'Explorer le monde', depth: 0, options: '{"color":"#0FE523","icon":"fa-solid fa-earth-europe"}' },
      { id: 'm-1', parent: 'd-1', title: 'Se repérer dans le temps', depth: 1, options: null },
      { id: 's-1', parent: 'm-1', title: 'Je nomme les saisons.', depth: 2, options: null },
      { id: 's-2', parent: 'm-1', title: 'Je lis l’heure.', depth: 2, options: null },
      { id: 'm-2', parent: 'd-1', title: 'Vide', depth: 1, options: null },
    ]);
    const pupils = await db.getStudents(moyens);
    expect(pupils.map((p) => [p.name, p.valid])).toEqual([['Hugo', 0], ['Inès', 1]]);
    const ines = pupils[1].id;
    expect((await db.getStudent(ines)).evaluation).toBe('<p>Très bien</p>');
    expect(await rows('SELECT id, data FROM student_skill WHERE student = ?1 ORDER BY position', [ines])).toEqual([
      { id: 'd-1', data: '{"color":"#0FE523","icon":"fa-solid fa-earth-europe"}' },
      { id: 'm-1', data: null },
      { id: 's-1', data: '{"comment":"bien","obtainingMonth":"Mai","picture":"pictures/a.jpg","valid":true}' },
      { id: 's-2', data: '{"comment":"","obtainingMonth":"","picture":"","valid":false}' },
      { id: 'm-2', data: null },
    ]);
    expect((await db.getStudentSkillsTree(ines))[0].skills[0].skills[0]).toMatchObject({ id: 's-1', valid: true, comment: 'bien' });

    // The next start finds data.sqlite and carries nothing over again.
    resetDataLayer();
    const next = createAppStore();
    await next.loadConfig();
    expect(await (await Database.get()).getClassrooms()).toHaveLength(2);
    expect(next.settings).toEqual(legacySettings);
  });

  it('replaces a damaged settings.json with the defaults and keeps the damaged copy', async () => {
    const { dir, store } = await start();
    writeFileSync(path.join(dir, 'config.json'), JSON.stringify({ dataPath: dir + '/' }));
    writeFileSync(path.join(dir, 'settings.json'), '{"schoolName":"Les Pins",');

    await store.loadConfig();

    expect(store.settings).toEqual(defaultSettings());
    expect(readFileSync(path.join(dir, 'settings.json'), 'utf8')).toBe(defaultText());
    const copies = damagedCopies(dir, 'settings.json');
    expect(copies).toHaveLength(1);
    expect(readFileSync(path.join(dir, copies[0]), 'utf8')).toBe('{"schoolName":"Les Pins",');
  });

  it('keeps a damaged config.json aside and loads the settings already in the default folder', async () => {
    const { dir, store } = await start();
    writeFileSync(path.join(dir, 'config.json'), '{"dataPa');
    const mine = { ...defaultSettings(), teacherName: 'Mme Martin' };
    writeFileSync(path.join(dir, 'settings.json'), JSON.stringify(mine));

    await store.loadConfig();

    expect(readJson(path.join(dir, 'config.json'))).toEqual({ dataPath: dir + '/' });
    const copies = damagedCopies(dir, 'config.json');
    expect(copies).toHaveLength(1);
    expect(readFileSync(path.join(dir, copies[0]), 'utf8')).toBe('{"dataPa');
    expect(store.settings).toEqual(mine);
    expect(readFileSync(path.join(dir, 'settings.json'), 'utf8')).toBe(JSON.stringify(mine));
  });

  it('fails with the step message, then the general one, when the base folder cannot be made', async () => {
    const { host, dir, store } = await start();
    writeFileSync(path.join(dir, 'pictures'), 'a file where the folder should be');

    const failure = await store.loadConfig().catch((e: unknown) => e);

    expect(failure).toBeInstanceOf(AppError);
    expect((failure as AppError).message).toBe("Impossible d'initialiser la configuration");
    await host.waitForEvent('notify-error', (p) => p === "Impossible d'initialiser la configuration");
    const reported = host.events.filter((e) => e.event === 'notify-error').map((e) => e.payload);
    expect(reported).toEqual(['Problème dans la création du répertoire de base.', "Impossible d'initialiser la configuration"]);
    expect(existsSync(path.join(dir, 'config.json'))).toBe(false);
  });

  it('fails on an unreadable data.json without writing a database', async () => {
    const { host, store } = await start();
    const folder = path.join(host.root, 'legacy');
    mkdirSync(folder);
    writeFileSync(path.join(host.appConfigDir, 'config.json'), JSON.stringify({ dataPath: folder + '/' }));
    writeFileSync(path.join(folder, 'data.json'), '{"classrooms": {');

    await expect(store.loadConfig()).rejects.toThrow("Impossible d'initialiser la configuration");
    expect(existsSync(path.join(folder, 'data.sqlite'))).toBe(false);
  });
});

describe('a database left unfinished or already carried over', { timeout: hostTimeout }, () => {
  const legacyText = JSON.stringify({
    classrooms: {
      a: { name: 'Petits 2018', startYear: 2018, skills: { skills: [] }, students: { p: { name: 'Léa', evaluation: '', skills: { skills: [] } } } },
      b: { name: 'Moyens 2019', startYear: 2019, skills: { skills: [] }, students: {} },
    },
  });

  async function withConfig(): Promise<{ dir: string; store: AppStore }> {
    const { dir, store } = await start();
    writeFileSync(path.join(dir, 'config.json'), JSON.stringify({ dataPath: dir + '/' }));
    return { dir, store };
  }

  async function classroomNames(): Promise<string[]> {
    return (await (await Database.get()).getClassrooms()).map((row) => row.name).sort();
  }

  it('treats a data.sqlite without any table as absent, and carries data.json over into a new one', async () => {
    const { dir, store } = await withConfig();
    // What a first start of earlier versions left when it was cut off before the tables.
    writeFileSync(path.join(dir, 'data.sqlite'), '');
    writeFileSync(path.join(dir, 'data.json'), legacyText);

    await store.loadConfig();

    expect(await tables()).toEqual(everyTable);
    expect(await classroomNames()).toEqual(['Moyens 2019', 'Petits 2018']);
    expect(existsSync(path.join(dir, 'data.json'))).toBe(false);
  });

  it('completes a schema that was cut off, and leaves data.json unread beside a database with tables', async () => {
    const { dir, store } = await withConfig();
    const file = path.join(dir, 'data.sqlite');
    const partial = await SqlStore.open(file);
    await partial.execute(createSettingsTable, []);
    await partial.close();
    writeFileSync(path.join(dir, 'data.json'), legacyText);

    await store.loadConfig();

    expect(await tables()).toEqual(everyTable);
    expect(await rows('SELECT id, value FROM settings')).toEqual([{ id: 'version', value: String(schemaVersion) }]);
    expect(await classroomNames()).toEqual([]);
    expect(readFileSync(path.join(dir, 'data.json'), 'utf8')).toBe(legacyText);
  });

  it('throws away what an interrupted build left, its journal included', async () => {
    const { dir, store } = await withConfig();
    writeFileSync(path.join(dir, 'data.sqlite.building'), 'half a database');
    writeFileSync(path.join(dir, 'data.sqlite.building-journal'), 'half a journal');

    await store.loadConfig();

    expect(await tables()).toEqual(everyTable);
    expect(readdirSync(dir).filter((name) => name.includes('.building'))).toEqual([]);
  });

  it('never brings deleted classrooms back from a data.json already carried over', async () => {
    const { dir, store } = await withConfig();
    writeFileSync(path.join(dir, 'data.json'), legacyText);
    await store.loadConfig();
    const db = await Database.get();
    const petits = (await db.getClassrooms()).find((row) => row.name === 'Petits 2018')!;
    await db.deleteClassroom(petits.id);
    // As if the program had been killed between the database's rename and data.json's.
    writeFileSync(path.join(dir, 'data.json'), legacyText);

    resetDataLayer();
    await createAppStore().loadConfig();

    expect(await classroomNames()).toEqual(['Moyens 2019']);
    expect(readFileSync(path.join(dir, 'data.json'), 'utf8')).toBe(legacyText);
  });

  it('does not replace a data.sqlite that cannot be read', async () => {
    const { dir, store } = await withConfig();
    writeFileSync(path.join(dir, 'data.sqlite'), 'x'.repeat(4096));

    await expect(store.loadConfig()).rejects.toThrow("Impossible d'initialiser la configuration");
    expect(readFileSync(path.join(dir, 'data.sqlite'), 'utf8')).toBe('x'.repeat(4096));
  });
});

describe('saveSettings and updateDataPath', { timeout: hostTimeout }, () => {
  it('write the store record and the new folder as compact JSON', async () => {
    const { dir, store } = await start();
    await store.loadConfig();
    store.hideHelp('students');
    store.setPassword('abc');
    await store.saveSettings();
    const saved = readJson(path.join(dir, 'settings.json')) as Record<string, unknown>;
    expect(saved.help).toEqual({ students: false });
    expect(saved.password).toBe('abc');

    await store.updateDataPath('/srv/école/');
    expect(store.dataPath).toBe('/srv/école/');
    expect(readFileSync(path.join(dir, 'config.json'), 'utf8')).toBe('{"dataPath":"/srv/école/"}');
  });
});
