// Carries the classrooms of the former single-file store (data.json) over into the
// database, keeping their identifiers so that nothing that refers to them breaks.
import { Database, insertClassroomSkill, insertStudentSkill } from './database';
import { domainOptionsText } from './skill-mapper';
import { SkillRowValues, domainDepth, mainSkillDepth, newId, skillDepth } from './skill-model';

interface LegacySkill {
  uuid?: string;
  title?: string;
  comment?: string;
  obtainingMonth?: string;
  picture?: string;
  valid?: boolean;
}
interface LegacyMainSkill {
  uuid?: string;
  title?: string;
  skills?: LegacySkill[];
}
interface LegacyDomain {
  uuid?: string;
  title?: string;
  color?: string;
  icon?: string;
  skills?: LegacyMainSkill[];
}
interface LegacyTree {
  skills?: LegacyDomain[];
}
interface LegacyStudent {
  name?: string;
  evaluation?: string;
  skills?: LegacyTree;
}
export interface LegacyClassroom {
  name?: string;
  startYear?: number;
  skills?: LegacyTree;
  students?: Record<string, LegacyStudent>;
}

function valuesOf<T>(members: unknown): T[] {
  return members !== null && typeof members === 'object' ? (Object.values(members) as T[]) : [];
}

function listOf<T>(list: unknown): T[] {
  return Array.isArray(list) ? (list as T[]) : [];
}

// A node without a usable identifier gets a new one rather than a shared bogus text.
function legacyId(uuid: unknown): string {
  return typeof uuid === 'string' && uuid !== '' ? uuid : newId();
}

// Same walk as SkillMapper.parseSkillsModel, with the legacy identifiers kept. Domains carry
// their options and main skills nothing; a skill's last value comes from `skillData`.
function legacyRows(
  ownerId: string,
  tree: LegacyTree | undefined,
  skillData: (skill: LegacySkill) => string | null,
): SkillRowValues[] {
  const rows: SkillRowValues[] = [];
  for (const domain of listOf<LegacyDomain>(tree?.skills)) {
    const domainId = legacyId(domain.uuid);
    rows.push([domainId, ownerId, null, String(domain.title ?? ''), domainDepth, domainOptionsText(domain)]);
    for (const mainSkill of listOf<LegacyMainSkill>(domain.skills)) {
      const mainSkillId = legacyId(mainSkill.uuid);
      rows.push([mainSkillId, ownerId, domainId, String(mainSkill.title ?? ''), mainSkillDepth, null]);
      for (const skill of listOf<LegacySkill>(mainSkill.skills)) {
        rows.push([legacyId(skill.uuid), ownerId, mainSkillId, String(skill.title ?? ''), skillDepth, skillData(skill)]);
      }
    }
  }
  return rows;
}

/** The stored result record of a legacy skill: `picture` comes before `valid` there. */
export function legacySkillData(skill: LegacySkill): string {
  return JSON.stringify({
    comment: skill.comment ?? '',
    obtainingMonth: skill.obtainingMonth ?? '',
    picture: skill.picture ?? '',
    valid: skill.valid === true,
  });
}

export async function importLegacyClassrooms(db: Database, classrooms: unknown): Promise<void> {
  for (const classroom of valuesOf<LegacyClassroom>(classrooms)) {
    if (classroom === null || typeof classroom !== 'object') continue;
    let classroomId: string;
    try {
      classroomId = await db.createClassroom(String(classroom.name ?? ''), Number(classroom.startYear ?? 0), {
        title: 'ignore',
        skills: [],
      });
    } catch (error) {
      console.error(error);
      continue;
    }
    try {
      const connector = db.getConnector();
      const classroomRows = legacyRows(classroomId, classroom.skills, () => null);
      if (classroomRows.length > 0) await connector.execute(insertClassroomSkill, classroomRows);
      for (const student of valuesOf<LegacyStudent>(classroom.students)) {
        if (student === null || typeof student !== 'object') continue;
        const studentId = await db.createStudent(classroomId, String(student.name ?? ''), false);
        await db.updateStudentEvaluation(studentId, String(student.evaluation ?? ''));
        const studentRows = legacyRows(studentId, student.skills, legacySkillData);
        if (studentRows.length > 0) await connector.execute(insertStudentSkill, studentRows);
      }
    } catch (error) {
      // What was written for this classroom stays; the next classroom is still carried over.
      console.error(error);
    }
  }
}
