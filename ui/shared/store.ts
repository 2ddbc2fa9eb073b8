// The state store of one window: the classrooms, the pupils of the current classroom, the
// current classroom and pupil, the settings record and the data folder. Mutations are
// synchronous; actions may read the repository or write files.
import { createPinia, defineStore } from 'pinia';
import type { App } from 'vue';
import { AppError } from './app-error';
import { Database, ClassroomRow, StudentSummary } from './database';
import { FileStore } from './file-store';
import { loadConfig } from './load-config';
import { Settings, defaultSettings } from './settings';

const settingsReadOnlyMessage =
  "Le fichier settings.json est endommagé et n'a pas pu être mis de côté : les réglages ne seront pas enregistrés.";

/** The injection key under which each window installs its store. */
export const storeKey = 'store';

export interface StoreState {
  classrooms: ClassroomRow[];
  students: StudentSummary[];
  /** undefined: none chosen yet; null: cleared; otherwise the classroom's identifier. */
  currentClassroom: string | null | undefined;
  currentStudent: string | null | undefined;
  settings: Settings;
  dataPath: string;
  /**
   * True when settings.json was damaged and could not be moved aside: it may be the only copy
   * of the teacher's settings, so nothing writes over it during this run.
   */
  settingsReadOnly: boolean;
  /**
   * The record settings.json holds, as its JSON text, when known: loaded, written or about to
   * be. A save of the same record writes nothing.
   */
  storedSettings: string | undefined;
  /** True when data.sqlite comes from a newer program: it is only read, as the window says. */
  databaseReadOnly: boolean;
}

export const useAppStore = defineStore('pivoine', {
  state: (): StoreState => ({
    classrooms: [],
    students: [],
    currentClassroom: undefined,
    currentStudent: undefined,
    settings: defaultSettings(),
    dataPath: '',
    settingsReadOnly: false,
    storedSettings: undefined,
    databaseReadOnly: false,
  }),

  getters: {
    showHelp:
      (state) =>
      (helpId: string): boolean => {
        const help = state.settings.help;
        if (help && typeof help === 'object' && helpId in help) return help[helpId];
        return true;
      },
  },

  actions: {
    // ---- mutations ----
    setCurrentClassroom(id: string | null | undefined) {
      this.currentClassroom = id;
    },
    setCurrentStudent(id: string | null | undefined) {
      this.currentStudent = id;
    },
    setClassrooms(list: ClassroomRow[]) {
      this.classrooms = list;
    },
    setStudents(list: StudentSummary[]) {
      this.students = list;
    },
    setSettings(record: Settings) {
      this.settings = record;
    },
    setStoredSettings(record: Settings) {
      this.settings = record;
      this.storedSettings = JSON.stringify(record);
    },
    setDataPath(path: string) {
      this.dataPath = path;
    },
    setSettingsReadOnly() {
      this.settingsReadOnly = true;
    },
    setDatabaseReadOnly() {
      this.databaseReadOnly = true;
    },
    hideHelp(helpId: string) {
      if (!this.settings.help || typeof this.settings.help !== 'object') this.settings.help = {};
      this.settings.help[helpId] = false;
    },
    setPassword(digest: string) {
      this.settings.password = digest;
    },

    // ---- actions ----
    async updateClassrooms() {
      const db = await Database.get();
      const classrooms = await db.getClassrooms();
      this.setClassrooms(classrooms);
    },
    async updateStudents() {
      const db = await Database.get();
      if (this.currentClassroom === undefined) return;
      const students = await db.getStudents(this.currentClassroom as string);
      this.setStudents(students);
    },
    async changeStudent(id?: string | null) {
      this.setCurrentStudent(id);
    },
    async changeClassroom(id?: string | null) {
      this.setCurrentClassroom(id ?? null);
      await this.updateStudents();
    },
    async loadConfig() {
      await loadConfig(this);
    },
    async saveSettings() {
      // Refused even unchanged: the refusal that follows the load tells the teacher why.
      if (this.settingsReadOnly) throw new AppError(settingsReadOnlyMessage);
      const text = JSON.stringify(this.settings);
      if (text === this.storedSettings) return;
      // Taken as written from now: a save of the same record meanwhile need not follow it.
      this.storedSettings = text;
      try {
        await FileStore.saveSettingsFile(this.dataPath, this.settings);
      } catch (failure) {
        if (this.storedSettings === text) this.storedSettings = undefined;
        throw failure;
      }
    },
    async updateDataPath(path: string) {
      this.setDataPath(path);
      await FileStore.initConfigFile(path);
    },
  },
});

export type AppStore = ReturnType<typeof useAppStore>;

/** A store of its own for a window that has no user interface yet (tests, tools). */
export function createAppStore(): AppStore {
  return useAppStore(createPinia());
}

/** Creates the window's store and installs it into the user interface under "store". */
export function installStore(app: App): AppStore {
  const pinia = createPinia();
  app.use(pinia);
  const store = useAppStore(pinia);
  app.provide(storeKey, store);
  return store;
}
