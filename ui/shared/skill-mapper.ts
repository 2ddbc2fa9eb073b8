// Conversions between the skill model, the database rows and the tree objects. Pure data
// handling: nothing here reads or writes anything.
import { isPlainObject, parseJsonObject } from './json-object';
import {
  ClassroomSkillNode,
  ClassroomSkillRow,
  DomainNode,
  DomainOptions,
  MainSkillNode,
  SkillModel,
  SkillResult,
  StudentSkillNode,
  StudentSkillRow,
  SkillRowValues,
  defaultSkillResult,
  domainDepth,
  mainSkillDepth,
  newId,
  skillDepth,
} from './skill-model';

/** Compact JSON of a domain's options, `color` before `icon`, absent members left out. */
export function domainOptionsText(domain: { color?: string | null; icon?: string | null }): string {
  const options: DomainOptions = {};
  if (domain.color !== undefined && domain.color !== null) options.color = domain.color;
  if (domain.icon !== undefined && domain.icon !== null) options.icon = domain.icon;
  return JSON.stringify(options);
}

function domainLook(text: string | null | undefined): { color: string; icon: string } {
  // A damaged or foreign text must not stop a tree from showing: it reads as "nothing set".
  const options = parseJsonObject(text);
  const color = options?.color;
  const icon = options?.icon;
  return {
    color: typeof color === 'string' ? color : '',
    icon: typeof icon === 'string' ? icon : '',
  };
}

export class SkillMapper {
  /** The `classroom_skill` rows of a model, depth first: domain, main skill, its skills, ... */
  static parseSkillsModel(classroomId: string, model: SkillModel): SkillRowValues[] {
    const rows: SkillRowValues[] = [];
    for (const domain of model?.skills ?? []) {
      const domainId = newId();
      rows.push([domainId, classroomId, null, domain.title, domainDepth, domainOptionsText(domain)]);
      for (const mainSkill of domain.skills ?? []) {
        const mainSkillId = newId();
        rows.push([mainSkillId, classroomId, domainId, mainSkill.title, mainSkillDepth, null]);
        for (const skill of mainSkill.skills ?? []) {
          rows.push([newId(), classroomId, mainSkillId, skill.title, skillDepth, null]);
        }
      }
    }
    return rows;
  }

  /**
   * A result record from a value that may hold anything (a file another program wrote): its
   * known members with their types, each missing or mistyped one at its default, nothing
   * else, in the stored order ("valid":true is what the counts look for).
   */
  static resultRecordFrom(value: unknown): SkillResult {
    const stored = isPlainObject(value) ? value : {};
    const text = (member: unknown) => (typeof member === 'string' ? member : '');
    return {
      comment: text(stored.comment),
      obtainingMonth: text(stored.obtainingMonth),
      valid: stored.valid === true,
      picture: text(stored.picture),
    };
  }

  /** The stored text of a domain's options from a value that may hold anything. */
  static domainOptionsFrom(value: unknown): string {
    const stored = isPlainObject(value) ? value : {};
    return domainOptionsText({
      color: typeof stored.color === 'string' ? stored.color : undefined,
      icon: typeof stored.icon === 'string' ? stored.icon : undefined,
    });
  }

  static createSkillResult(skillId = ''): SkillResult {
    return { skillId, comment: '', obtainingMonth: '', valid: false, picture: '' };
  }

  static classroomSkillToObject(
    row: ClassroomSkillRow,
  ): DomainNode<MainSkillNode<ClassroomSkillNode>> | MainSkillNode<ClassroomSkillNode> | ClassroomSkillNode {
    if (row.depth === domainDepth) return SkillMapper.classroomSkillToDomain(row);
    if (row.depth === mainSkillDepth) return SkillMapper.classroomSkillToMainSkill(row);
    return { id: row.id, depth: row.depth, title: row.title };
  }

  static classroomSkillToDomain(row: ClassroomSkillRow): DomainNode<MainSkillNode<ClassroomSkillNode>> {
    const { color, icon } = domainLook(row.options);
    return { id: row.id, title: row.title, depth: domainDepth, color, icon, skills: [] };
  }

  static classroomSkillToMainSkill(row: ClassroomSkillRow): MainSkillNode<ClassroomSkillNode> {
    return { id: row.id, title: row.title, depth: mainSkillDepth, skills: [] };
  }

  static createStudentSkillDb(row: ClassroomSkillRow, studentId: string): SkillRowValues {
    const data = row.depth === skillDepth ? JSON.stringify(defaultSkillResult) : row.options;
    return [row.id, studentId, row.parent, row.title, row.depth, data];
  }

  static studentSkillToObject(
    row: StudentSkillRow,
  ): DomainNode<MainSkillNode<StudentSkillNode>> | MainSkillNode<StudentSkillNode> | StudentSkillNode {
    if (row.depth === domainDepth) return SkillMapper.studentSkillToDomain(row);
    if (row.depth === mainSkillDepth) return SkillMapper.studentSkillToMainSkill(row);
    return SkillMapper.studentSkillToSkill(row);
  }

  static studentSkillToDomain(row: StudentSkillRow): DomainNode<MainSkillNode<StudentSkillNode>> {
    const { color, icon } = domainLook(row.data);
    return { id: row.id, title: row.title, depth: domainDepth, color, icon, skills: [] };
  }

  static studentSkillToMainSkill(row: StudentSkillRow): MainSkillNode<StudentSkillNode> {
    return { id: row.id, title: row.title, depth: mainSkillDepth, skills: [] };
  }

  static studentSkillToSkill(row: StudentSkillRow): StudentSkillNode {
    const record = parseJsonObject(row.data) ?? defaultSkillResult;
    return { id: row.id, title: row.title, depth: skillDepth, ...(record as SkillResult) };
  }

  /** The `data` text of a node about to be added under a parent of the given depth. */
  static getStudentSkillDataAtCreate(parentDepth: number, data?: unknown): string | null {
    if (data === undefined) {
      return parentDepth === mainSkillDepth ? JSON.stringify(defaultSkillResult) : null;
    }
    if (data === null) return null;
    return JSON.stringify(data);
  }
}
