// The vocabulary of a classroom's three-level skill tree: depths, months, the result record
// stored for each pupil's skill, the domain options, the model format a classroom is made
// from, and the tree objects the repository hands to the screens.

export const domainDepth = 0;
export const mainSkillDepth = 1;
export const skillDepth = 2;

export const defaultSkillTitle = 'Compétence';

export const schoolYearMonths: readonly string[] = Object.freeze([
  'Septembre',
  'Octobre',
  'Novembre',
  'Décembre',
  'Janvier',
  'Février',
  'Mars',
  'Avril',
  'Mai',
  'Juin',
  'Juillet',
  'Août',
]);

/** A pupil's result for one skill, stored as compact JSON in `student_skill.data`. */
export interface SkillResult {
  skillId?: string;
  comment: string;
  obtainingMonth: string;
  valid: boolean;
  picture: string;
}

// Frozen so that no caller can change the record every new skill is written with; the
// member order is the stored order, which the pupil counts rely on ("valid":true).
export const defaultSkillResult: Readonly<SkillResult> = Object.freeze({
  comment: '',
  obtainingMonth: '',
  valid: false,
  picture: '',
});

/** A fresh, mutable copy of the default result record. */
export function newSkillResult(): SkillResult {
  return { ...defaultSkillResult };
}

export interface DomainOptions {
  color?: string;
  icon?: string;
}

// ---- Model format (built-in models and models made from classrooms) ----

export interface SkillModelSkill {
  title: string;
}

export interface SkillModelMainSkill {
  title: string;
  skills: SkillModelSkill[];
}

export interface SkillModelDomain {
  title: string;
  color?: string;
  icon?: string;
  skills: SkillModelMainSkill[];
}

export interface SkillModel {
  title: string;
  skills: SkillModelDomain[];
}

// ---- Tree objects ----

export interface DomainNode<Child = MainSkillNode> {
  id: string;
  title: string;
  depth: number;
  color: string;
  icon: string;
  skills: Child[];
}

export interface MainSkillNode<Child = ClassroomSkillNode | StudentSkillNode> {
  id: string;
  title: string;
  depth: number;
  skills: Child[];
}

export interface ClassroomSkillNode {
  id: string;
  depth: number;
  title: string;
}

export interface StudentSkillNode extends SkillResult {
  id: string;
  title: string;
  depth: number;
}

export type ClassroomTree = DomainNode<MainSkillNode<ClassroomSkillNode>>[];
export type StudentTree = DomainNode<MainSkillNode<StudentSkillNode>>[];

export type ClassroomNode =
  | DomainNode<MainSkillNode<ClassroomSkillNode>>
  | MainSkillNode<ClassroomSkillNode>
  | ClassroomSkillNode;
export type StudentNode =
  | DomainNode<MainSkillNode<StudentSkillNode>>
  | MainSkillNode<StudentSkillNode>
  | StudentSkillNode;

// ---- Database rows ----

export interface ClassroomSkillRow {
  id: string;
  classroom: string;
  parent: string | null;
  title: string;
  depth: number;
  options: string | null;
}

export interface StudentSkillRow {
  id: string;
  student: string;
  parent: string | null;
  title: string;
  depth: number;
  data: string | null;
  position: number;
}

/**
 * Values of one skill-tree row in column order: id, owner (classroom or pupil), parent,
 * title, depth, then `options` or `data`. A `student_skill` row's `position` is left out.
 */
export type SkillRowValues = [string, string, string | null, string, number, string | null];

/** A random version 4 UUID from the platform's secure source. */
export function newId(): string {
  return globalThis.crypto.randomUUID();
}
