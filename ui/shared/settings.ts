// The settings record kept in settings.json, and its defaults.

export interface CoverItem {
  item: string;
  label: string;
  show: boolean;
}

export type PrintModel = 'list-by-domain' | 'array-by-domain' | 'array-by-date' | 'tiles-by-date';

// A record read from the file replaces the one in memory unchanged, so any member may be
// missing and unknown members may be present.
export interface Settings {
  schoolName?: string;
  schoolPicture?: string;
  showCover?: boolean;
  showLegend?: boolean;
  showEvaluation?: boolean;
  /** Whether a notebook holds the child's earlier school years; off unless exactly true. */
  showEarlierYears?: boolean;
  printModel?: PrintModel | string;
  startPeriod?: string;
  endPeriod?: string;
  showProgression?: boolean;
  signatureDirection?: string;
  directionName?: string;
  signatureTeacher?: string;
  teacherName?: string;
  signatureGrayFilter?: boolean;
  coverDecoration?: string;
  coverItems?: CoverItem[];
  password?: string;
  help?: Record<string, boolean>;
  [member: string]: unknown;
}

/** A fresh copy of the default record, members in the order they are written. */
export function defaultSettings(): Settings {
  return {
    schoolName: 'École Maternelle',
    schoolPicture: '',
    showCover: true,
    showLegend: true,
    showEvaluation: true,
    printModel: 'list-by-domain',
    startPeriod: 'Septembre',
    endPeriod: 'Juin',
    showProgression: true,
    signatureDirection: '',
    directionName: '',
    signatureTeacher: '',
    teacherName: '',
    signatureGrayFilter: false,
    coverDecoration: 'frame',
    coverItems: [
      { item: 'title', label: 'Titre', show: true },
      { item: 'school', label: 'École', show: true },
      { item: 'school_picture', label: 'Photo', show: true },
      { item: 'classroom', label: 'Classe', show: true },
      { item: 'student', label: 'Élève', show: true },
      { item: 'year', label: 'Annéee', show: true },
    ],
    password: '',
    help: {},
  };
}

/** Whether notebooks print the children's earlier school years: only when exactly true. */
export const showsEarlierYears = (settings: Settings): boolean => settings.showEarlierYears === true;

/** The members the print window changes; it sends the whole record, but owns only these. */
export const printSettingFields = [
  'printModel',
  'startPeriod',
  'endPeriod',
  'showCover',
  'showLegend',
  'showEvaluation',
  'showEarlierYears',
  'coverDecoration',
  'coverItems',
] as const;

/** The members the settings dialog edits; its working copy may be older for every other one. */
export const settingsDialogFields = [
  'schoolName',
  'showProgression',
  'schoolPicture',
  'directionName',
  'signatureDirection',
  'teacherName',
  'signatureTeacher',
  'signatureGrayFilter',
  'password',
] as const;

function withMembers(current: Settings, received: Record<string, unknown>, members: readonly string[]): Settings {
  const next: Settings = { ...current };
  for (const member of members) {
    if (member in received) next[member] = received[member];
  }
  return next;
}

/**
 * `current` with the print members taken from a record the print window sent. Every other
 * member stays as it is: the print window's copy may be older than a school name or a
 * password changed meanwhile in the main window.
 */
export function withPrintSettings(current: Settings, received: Record<string, unknown>): Settings {
  return withMembers(current, received, printSettingFields);
}

/**
 * `current` with the members of the settings dialog taken from its working copy. The copy was
 * taken when the dialog opened: print choices made since in the print window must stay.
 */
export function withSettingsDialogFields(current: Settings, working: Settings): Settings {
  return withMembers(current, working, settingsDialogFields);
}
