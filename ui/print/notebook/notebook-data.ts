// What the print window holds of one pupil, whichever window or export shows it.
import type { EarlierNotebook, StudentRow } from '../../shared/database';
import type { SynthesisRecord } from '../../shared/synthesis/synthesis-record';
import type { StudentTree } from '../../shared/skill-model';

/**
 * One pupil's notebook: the pupil's row and skill tree, the child's earlier years when there
 * are any, and for a synthesis, the synthesis.
 */
export interface Notebook {
  student: StudentRow;
  skills: StudentTree;
  /** The earliest first. */
  earlierYears?: EarlierNotebook[];
  synthesis?: SynthesisRecord;
}
