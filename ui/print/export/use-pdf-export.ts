// "Exporter en PDF": one PDF file per pupil in a folder the teacher chooses, written by the
// host through the same A4 print operation as the print dialog. Meanwhile the page holds only
// the notebook of the pupil being written (`page`), drawn from what the export took at its
// start: print data arriving meanwhile (the teacher pressing "Imprimer" in the main window)
// changes the window's notebooks, never the one being written.
import { Notify } from 'quasar';
import { nextTick, ref, shallowRef, type Ref, type ShallowRef } from 'vue';
import type { ClassroomRow } from '../../shared/database';
import { invoke, openDialog } from '../../shared/host';
import type { Settings } from '../../shared/settings';
import { printedYears, printsAnySkill } from '../notebook/school-years';
import { settleMeasures, whenPageComplete } from '../print-when-ready';
import type { Notebook } from '../notebook/notebook-data';
import type { PrintDocument } from '../use-print-data';
import { pdfFileName, synthesisPdfFileName } from './pdf-file-name';
import { notebookPictureUrls, preloadPictures } from './preload-pictures';
import { pageCopy } from './page-copy';
import { pageHoldsOnly } from './page-holds-only';
import { releasePictures } from './release-pictures';

export interface ExportProgress {
  /** 1 for the first pupil. */
  position: number;
  total: number;
  pupil: string;
}

/** What the page shows while one file is written: everything taken when the export started. */
export interface ExportPage {
  document: PrintDocument;
  notebook: Notebook;
  classroom: ClassroomRow;
  settings: Settings;
  basePicturePath: string;
}

export interface PdfExport {
  progress: Ref<ExportProgress | null>;
  page: ShallowRef<ExportPage | null>;
  start(): Promise<void>;
  /** Stops after the file being written. */
  cancel(): void;
}

function failureText(failure: unknown): string {
  return typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);
}

function notifyFailure(message: string): void {
  Notify.create({ message, color: 'negative', timeout: 0, actions: [{ label: 'Fermer', color: 'white', noCaps: true }] });
}

const plural = (count: number, one: string, many: string) => `${count} ${count === 1 ? one : many}`;

// The words of the outcome for each kind of document.
const outcomeWords: Record<PrintDocument, { written: [string, string]; exported: [string, string]; empty: string }> = {
  notebook: { written: ['cahier écrit', 'cahiers écrits'], exported: ['cahier exporté', 'cahiers exportés'], empty: 'Sans compétence sur la période' },
  synthesis: {
    written: ['synthèse écrite', 'synthèses écrites'],
    exported: ['synthèse exportée', 'synthèses exportées'],
    empty: 'Synthèse sans aucun niveau coché',
  },
};

function notifyOutcome(kind: PrintDocument, written: string[], total: number, empty: string[], stopped: string | null): void {
  const words = outcomeWords[kind];
  const message = stopped
    ? `${stopped} ${plural(written.length, ...words.written)} sur ${total}.`
    : `${plural(written.length, ...words.exported)} en PDF.`;
  const caption = empty.length > 0 ? `${words.empty} : ${empty.join(', ')}.` : undefined;
  const textColor = stopped ? 'black' : 'white';
  const first = written[0];
  const showFolder = () => void invoke('show_in_folder', { path: first }).catch((failure: unknown) => notifyFailure(failureText(failure)));
  Notify.create({
    message,
    caption,
    multiLine: true,
    color: stopped ? 'warning' : 'secondary',
    textColor,
    timeout: 0,
    actions: [
      ...(first ? [{ label: 'Afficher le dossier', color: textColor, noCaps: true, handler: showFolder }] : []),
      { label: 'Fermer', color: textColor, noCaps: true },
    ],
  });
}

export function usePdfExport(source: {
  classroom: ShallowRef<ClassroomRow | null>;
  notebooks: ShallowRef<Notebook[] | null>;
  document: ShallowRef<PrintDocument>;
  settings: Ref<Settings>;
  basePicturePath: Ref<string>;
  /** Resolves once the notebooks hold the earlier years the switch asked for. */
  earlierYearsReady: () => Promise<void>;
}): PdfExport {
  const progress = ref<ExportProgress | null>(null);
  const page = shallowRef<ExportPage | null>(null);
  let cancelled = false;

  /** The chosen folder, and whether the host prints a copy of the page sent with each file. */
  async function chooseFolder(): Promise<{ folder: string; sendsPage: boolean } | null> {
    let sendsPage: boolean;
    try {
      const answer = await invoke<{ sendsPage?: unknown } | null>('can_export_pdf');
      sendsPage = answer?.sendsPage === true;
    } catch (refusal) {
      notifyFailure(failureText(refusal));
      return null;
    }
    try {
      const folder = await openDialog({ directory: true, title: 'Choisir le dossier où écrire les PDF' });
      return folder ? { folder, sendsPage } : null;
    } catch (failure) {
      notifyFailure(`Le dossier n'a pas pu être choisi : ${failureText(failure)}`);
      return null;
    }
  }

  async function start(): Promise<void> {
    if (progress.value || !source.classroom.value || !source.notebooks.value?.length) return;
    const chosen = await chooseFolder();
    if (!chosen) return;
    const { folder, sendsPage } = chosen;
    await source.earlierYearsReady();
    const classroom = source.classroom.value;
    const notebooks = source.notebooks.value;
    if (progress.value || !classroom || !notebooks || notebooks.length === 0) return;
    // Taken now: settings changed during the export must not give files of two kinds, and
    // print data arriving meanwhile must not take a notebook out from under its file name.
    const settings = source.settings.value;
    const basePicturePath = source.basePicturePath.value;
    const kind = source.document.value;
    const written: string[] = [];
    const isEmpty = (n: Notebook) =>
      kind === 'synthesis'
        ? !n.synthesis?.laterForm && Object.keys(n.synthesis?.levels ?? {}).length === 0
        : !printsAnySkill(printedYears(n, classroom, settings));
    const empty = notebooks.filter(isEmpty).map((n) => n.student.name);
    let stopped: string | null = null;
    let releaseNext: (() => void) | null = null;
    cancelled = false;
    try {
      for (const [index, notebook] of notebooks.entries()) {
        if (cancelled) {
          stopped = 'Export annulé :';
          break;
        }
        progress.value = { position: index + 1, total: notebooks.length, pupil: notebook.student.name };
        // The notebooks about to leave the page let go of their pictures now.
        releasePictures(document, notebook.student.id);
        page.value = { document: kind, notebook, classroom, settings, basePicturePath };
        await nextTick();
        await whenPageComplete();
        // A sheet laid out again once its fonts came (a synthesis cut into pages) has rendered.
        await nextTick();
        await settleMeasures();
        // The notebook now holds its own pictures; the next one's are fetched while this prints.
        releaseNext?.();
        const next = notebooks[index + 1];
        releaseNext = next ? preloadPictures(notebookPictureUrls(next, classroom, settings, basePicturePath)) : null;
        const fileName =
          kind === 'synthesis'
            ? synthesisPdfFileName(notebook.student.name)
            : pdfFileName(notebook.student.name, classroom.name, String(settings.startPeriod), String(settings.endPeriod));
        try {
          // The file bears the pupil's name: what is about to print must be that pupil's notebook alone.
          if (!pageHoldsOnly(document, notebook.student.id)) throw new Error(`la fenêtre d'impression ne montrait pas ${kind === 'synthesis' ? 'sa synthèse' : 'son cahier'}, aucun fichier n'a été écrit à son nom`);
          const page = sendsPage ? { page: pageCopy(document) } : {};
          written.push(await invoke<string>('export_pdf', { folder, fileName, ...page }));
        } catch (failure) {
          const what = kind === 'synthesis' ? 'La synthèse' : 'Le cahier';
          notifyFailure(`${what} de ${notebook.student.name} n'a pas pu être écrit${kind === 'synthesis' ? 'e' : ''} : ${failureText(failure)}`);
          stopped = "L'export s'est arrêté :";
          break;
        }
      }
    } finally {
      releaseNext?.();
      page.value = null;
      progress.value = null;
    }
    notifyOutcome(kind, written, notebooks.length, empty, stopped);
  }

  function cancel(): void {
    cancelled = true;
  }

  return { progress, page, start, cancel };
}
