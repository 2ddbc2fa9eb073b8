// The statistics views' reads: the statistics queries, run through the repository's
// connector with one bound value. A failure is reported to the teacher with the name of the
// read and the database's own text, and reaches the caller as the same application error.
import { AppError, failureMessage } from './app-error';
import { Database } from './database';
import { inPupilOrder } from './pupil-order';
import {
  damagedResultsOfClassroomQuery,
  damagedResultsOfStudentQuery,
  progressByDomainByMonthQuery,
  studentSkillsByMonthQuery,
  studentSkillsDataQuery,
} from './statistics-queries';

export interface DomainMonthCount {
  title: string;
  color: string | null;
  month: string | null;
  count: number;
}

export interface DomainPercentage {
  title: string;
  /** null when none of the domain's skills is valid. */
  percentage: number | null;
}

export interface SkillMonth {
  title: string;
  month: string | null;
}

/** A pupil with results that cannot be read, left out of the figures. */
export interface DamagedResults {
  name: string;
  count: number;
}

async function runStatistic<T>(name: string, query: string, id: string): Promise<T[]> {
  const db = await Database.get();
  try {
    return await db.getConnector().select<T>(query, [id]);
  } catch (failure) {
    throw new AppError(`Problème SQL : ${name} - ${failureMessage(failure)}`);
  }
}

/** Valid skills of a classroom's pupils per domain title and obtaining month. */
export function getProgressByDomainByMonth(classroomId: string): Promise<DomainMonthCount[]> {
  return runStatistic('getProgressByDomainByMonth', progressByDomainByMonthQuery, classroomId);
}

/** A pupil's share of valid skills per domain title, in percent. */
export function getStudentSkillsData(studentId: string): Promise<DomainPercentage[]> {
  return runStatistic('getStudentSkillsData', studentSkillsDataQuery, studentId);
}

/** A pupil's valid skills with their months, in school-year order, unknown months first. */
export function getStudentSkillsByMonth(studentId: string): Promise<SkillMonth[]> {
  return runStatistic('getStudentSkillsByMonth', studentSkillsByMonthQuery, studentId);
}

/** The classroom's pupils whose results cannot be read, by name. */
export async function getDamagedResultsOfClassroom(classroomId: string): Promise<DamagedResults[]> {
  return inPupilOrder(await runStatistic<DamagedResults>('getDamagedResultsOfClassroom', damagedResultsOfClassroomQuery, classroomId));
}

/** The pupil, when some of its results cannot be read. */
export function getDamagedResultsOfStudent(studentId: string): Promise<DamagedResults[]> {
  return runStatistic('getDamagedResultsOfStudent', damagedResultsOfStudentQuery, studentId);
}
