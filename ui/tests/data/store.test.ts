// The window's state store: help banners, the three states of the current classroom, and
// the actions that read the repository through the real host.
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createApp, inject } from 'vue';
import { Database } from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { AppStore, createAppStore, installStore, storeKey } from '../../shared/store';
import { freshHost, readJson, resetDataLayer, stopHost } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

// Every case talks to a real program over loopback; a busy machine can slow it a lot.
const hostTimeout = 30000;

let host: NodeHost;
let store: AppStore;

beforeAll(async () => {
  host = await freshHost();
  store = createAppStore();
  await store.loadConfig();
}, 30000);

afterAll(async () => {
  await stopHost(host);
});

describe('state store', { timeout: hostTimeout }, () => {
  it('shows a help banner until it is hidden, creating settings.help when missing', () => {
    expect(store.showHelp('classroom')).toBe(true);
    delete store.settings.help;
    expect(store.showHelp('classroom')).toBe(true);
    store.hideHelp('classroom');
    expect(store.settings.help).toEqual({ classroom: false });
    expect(store.showHelp('classroom')).toBe(false);
    expect(store.showHelp('other')).toBe(true);
  });

  it('loads no pupil before a classroom is chosen, and none once the choice is cleared', async () => {
    const db = await Database.get();
    const room = await db.createClassroom('Store', 2024, builtInModels.get('Petite section (vide)')!);
    await db.createStudent(room, 'Nina');
    await db.createStudent(room, 'Adam');

    expect(store.currentClassroom).toBeUndefined();
    await store.updateStudents();
    expect(store.students).toEqual([]);

    await store.changeClassroom(room);
    expect(store.currentClassroom).toBe(room);
    expect(store.students.map((s) => [s.name, s.valid])).toEqual([['Adam', 0], ['Nina', 0]]);

    await store.changeClassroom();
    expect(store.currentClassroom).toBeNull();
    expect(store.students).toEqual([]);

    await store.updateClassrooms();
    expect(store.classrooms.map((c) => c.name)).toEqual(['Store']);
    await db.setClassroomArchiveState(room, true);
    await store.updateClassrooms();
    expect(store.classrooms).toEqual([]);

    await store.changeStudent('p1');
    expect(store.currentStudent).toBe('p1');
  });

  it('writes settings.json only when the record differs from what the file holds', async () => {
    // The shell saves at every change of the record, the load's included.
    const file = path.join(host.appConfigDir, 'settings.json');
    const spaced = JSON.stringify({ ...store.settings, schoolName: 'École des Saules' }, null, 2);
    writeFileSync(file, spaced);
    const written = statSync(file).mtimeMs;
    // As at the next start: the data layer opens the database afresh.
    resetDataLayer();
    const loaded = createAppStore();
    await loaded.loadConfig();
    expect(loaded.settings.schoolName).toBe('École des Saules');
    await loaded.saveSettings();
    expect(readFileSync(file, 'utf8')).toBe(spaced);
    expect(statSync(file).mtimeMs).toBe(written);

    loaded.settings.teacherName = 'Mme Roux';
    await loaded.saveSettings();
    expect(readJson(file)).toMatchObject({ schoolName: 'École des Saules', teacherName: 'Mme Roux' });
    // A record put back as it was is written again.
    delete loaded.settings.teacherName;
    await loaded.saveSettings();
    expect(readJson(file)).not.toHaveProperty('teacherName');
  });

  it('is installed under the injection key "store"', () => {
    const app = createApp({ render: () => null });
    const installed = installStore(app);
    expect(storeKey).toBe('store');
    expect(app.runWithContext(() => inject(storeKey))).toBe(installed);
    expect(installed).not.toBe(store);
    expect(installed.settings.coverItems).toHaveLength(6);
  });
});
