// How the safety net's facts read for the teacher.
import { snapshotDate, type DataCounts, type SnapshotReason } from '../../shared/safety-net';

const reasons: Record<SnapshotReason, string> = {
  start: 'Au démarrage de Pivoine',
  'delete-classroom': "Avant la suppression d'une classe",
  'delete-pupil': "Avant la suppression d'un élève",
  move: 'Avant le déplacement des données',
  repoint: 'Avant le changement de répertoire des données',
  restore: 'Avant une restauration',
};

export function reasonText(reason: SnapshotReason | ''): string {
  return reason === '' ? 'Copie de sécurité' : reasons[reason];
}

function plural(count: number, one: string, many: string): string {
  return `${count} ${count > 1 ? many : one}`;
}

export function countsText(counts: DataCounts | null): string {
  if (counts === null) return 'contenu illisible';
  return [
    plural(counts.classrooms, 'classe', 'classes'),
    plural(counts.pupils, 'élève', 'élèves'),
    plural(counts.results, 'compétence validée', 'compétences validées'),
  ].join(', ');
}

const dateFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'full', timeStyle: 'short' });

/** "mercredi 16 décembre 2026 à 15:21", in the teacher's own time zone. */
export function snapshotDateText(name: string): string {
  const date = snapshotDate(name);
  return Number.isNaN(date.getTime()) ? name : dateFormat.format(date);
}
