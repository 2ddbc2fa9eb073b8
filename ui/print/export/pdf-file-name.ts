// The name of an exported notebook: "{pupil} - {classroom} - {start month}-{end month}.pdf".
import { fileNamePart } from '../../shared/export-file-name';

export function pdfFileName(pupil: string, classroom: string, startMonth: string, endMonth: string): string {
  return `${fileNamePart(pupil, 'Élève')} - ${fileNamePart(classroom, 'Classe')} - ${fileNamePart(startMonth, 'Début')}-${fileNamePart(endMonth, 'Fin')}.pdf`;
}

/** The name of an exported end-of-cycle synthesis: "{pupil} - synthèse.pdf". */
export function synthesisPdfFileName(pupil: string): string {
  return `${fileNamePart(pupil, 'Élève')} - synthèse.pdf`;
}
