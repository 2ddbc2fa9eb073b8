// What "Observations de la classe" is drawn from: how many results the teacher recorded for
// each pupil of a classroom in each domain and month. The counts of the whole classroom come
// from one statement, whatever the number of pupils; the pupils, the domains and the damaged
// results are three more, just as small.
//
// A result is "recorded" once the teacher put something in it: a month, a comment, a picture
// or the valid mark. It counts in the month of its `obtainingMonth`; one without a month (or
// with a text that is no month) is counted apart, in no period.
import { AppError, failureMessage, logError } from './app-error';
import { diskFullMessage, isDiskFull } from './disk-full';
import { Database, type ClassroomRow } from './database';
import { inPupilOrder } from './pupil-order';
import { SkillMapper } from './skill-mapper';
import type { ClassroomSkillRow } from './skill-model';
import { damagedResultsOfClassroomQuery } from './statistics-queries';
import type { DamagedResults } from './statistics';

export interface ObservationPupil {
  id: string;
  name: string;
}

export interface ObservationDomain {
  id: string;
  title: string;
  color: string;
  icon: string;
}

/** Recorded results of one pupil in one domain with one `obtainingMonth` (as stored). */
export interface ObservationCount {
  student: string;
  domain: string;
  month: unknown;
  count: number;
}

export interface ClassroomObservations {
  classroom: ClassroomRow;
  pupils: ObservationPupil[];
  /** The first level of the classroom's tree, in its order. */
  domains: ObservationDomain[];
  counts: ObservationCount[];
  /** Pupils with results that are not JSON: left out of the counts, and named. */
  damaged: DamagedResults[];
}

// A text that is not JSON would make SQLite's JSON functions fail the whole statement: it is
// read as NULL (CASE evaluates its branch only when the test holds) and so never counted. The
// domain of a skill is the parent of its main skill, in the pupil's own tree, so that a skill
// the pupil alone has counts in its domain too.
export const observationCountsQuery = `WITH result AS (
  SELECT student_skill.student AS student, student_skill.parent AS parent,
    CASE WHEN json_valid(student_skill.data) THEN student_skill.data END AS data
  FROM student_skill JOIN student ON student.id = student_skill.student
  WHERE student.classroom = ?1 AND student_skill.depth = 2)
SELECT result.student AS student, main_skill.parent AS domain,
  JSON_EXTRACT(result.data, '$.obtainingMonth') AS month, COUNT(*) AS count
FROM result JOIN student_skill AS main_skill ON main_skill.student = result.student AND main_skill.id = result.parent
WHERE result.data IS NOT NULL AND (
  JSON_EXTRACT(result.data, '$.valid') = true
  OR IFNULL(JSON_EXTRACT(result.data, '$.obtainingMonth'), '') <> ''
  OR IFNULL(JSON_EXTRACT(result.data, '$.comment'), '') <> ''
  OR IFNULL(JSON_EXTRACT(result.data, '$.picture'), '') <> '')
GROUP BY result.student, main_skill.parent, month`;

const pupilsQuery = 'SELECT id, name FROM student WHERE classroom = ?1';
const domainsQuery = 'SELECT * FROM classroom_skill WHERE classroom = ?1 AND depth = 0';

/**
 * Everything the table of `classroomId` shows, for any classroom: the current one, an
 * archived one or one of an earlier year. A refused read is reported to the teacher, with the
 * database's own text.
 */
export async function getClassroomObservations(classroomId: string): Promise<ClassroomObservations> {
  const db = await Database.get();
  const classroom = await db.getClassroom(classroomId);
  const connector = db.getConnector();
  try {
    const [pupils, domains, counts, damaged] = await Promise.all([
      connector.select<ObservationPupil>(pupilsQuery, [classroomId]),
      connector.select<ClassroomSkillRow>(domainsQuery, [classroomId]),
      connector.select<ObservationCount>(observationCountsQuery, [classroomId]),
      connector.select<DamagedResults>(damagedResultsOfClassroomQuery, [classroomId]),
    ]);
    return {
      classroom,
      pupils: inPupilOrder(pupils),
      domains: domains.map((row) => {
        const { id, title, color, icon } = SkillMapper.classroomSkillToDomain(row);
        return { id, title, color, icon };
      }),
      counts,
      damaged: inPupilOrder(damaged),
    };
  } catch (failure) {
    // The teacher reads what to do; the database's own text goes to the log.
    const cause = failureMessage(failure);
    logError(`the observations of classroom ${classroomId} were not read: ${cause}`);
    const why = isDiskFull(cause) ? diskFullMessage : 'Fermez ce tableau et ouvrez-le à nouveau.';
    throw new AppError(`Les observations de la classe n'ont pas pu être lues. ${why}`);
  }
}
