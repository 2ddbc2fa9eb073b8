// The statistics queries run by the statistics views through the repository's connector,
// each with one value bound to ?1. "Valid" is JSON_EXTRACT(data, '$.valid') = true, which
// SQLite evaluates as equal to 1.
//
// One result whose text is not JSON would make SQLite's JSON functions fail the whole query,
// and so every pupil's figures: the JSON is read only through `readable`, which gives NULL for
// such a text (CASE evaluates its branch only when the test holds, where AND may evaluate both
// sides), so that the row counts as not valid. The damaged-results queries name those pupils.

/** The text of `column` when it is JSON, otherwise NULL. */
const readable = (column: string): string => `CASE WHEN json_valid(${column}) THEN ${column} END`;

/** Per domain title and obtaining month, the number of valid skills of a classroom's pupils (?1: classroom id). */
// The skills counted are the classroom's pupils' own: rows of another year may carry the same
// identifiers (a notebook file keeps those of the classroom it was written from).
// A domain's colour is the largest of its pupils' copies, so that a copy whose text is
// damaged (no colour) never hides the others'.
export const progressByDomainByMonthQuery = `SELECT domain.title AS title, MAX(domain.color) AS color,
  JSON_EXTRACT(${readable('skill.data')}, '$.obtainingMonth') AS month, COUNT(*) AS count
FROM (SELECT student_skill.id AS id, student_skill.title AS title,
        MAX(JSON_EXTRACT(${readable('student_skill.data')}, '$.color')) AS color
      FROM student_skill JOIN student ON student.id = student_skill.student
      WHERE student_skill.parent IS NULL AND student.classroom = ?1
      GROUP BY student_skill.id) AS domain
JOIN (SELECT student_skill.id AS id, student_skill.parent AS domain
      FROM student_skill
      WHERE student_skill.parent IN (SELECT student_skill.id FROM student_skill
        JOIN student ON student.id = student_skill.student
        WHERE student_skill.parent IS NULL AND student.classroom = ?1)
      GROUP BY student_skill.id) AS main_skill ON main_skill.domain = domain.id
JOIN student_skill AS skill ON skill.parent = main_skill.id
JOIN student AS owner ON owner.id = skill.student AND owner.classroom = ?1
WHERE JSON_EXTRACT(${readable('skill.data')}, '$.valid') = true
GROUP BY domain.title, JSON_EXTRACT(${readable('skill.data')}, '$.obtainingMonth')`;

/**
 * Per domain title, the share of a pupil's skills that are valid, rounded to 2 decimals;
 * NULL when none is valid (?1: pupil id).
 */
export const studentSkillsDataQuery = `SELECT domain.title AS title,
  ROUND(SUM(CASE WHEN JSON_EXTRACT(${readable('skill.data')}, '$.valid') = true THEN 1 END) * 100.0 / COUNT(*), 2) AS percentage
FROM (SELECT id, title FROM student_skill
      WHERE student = ?1 AND parent IS NULL
      GROUP BY id) AS domain
JOIN (SELECT student_skill.id AS id, student_skill.parent AS domain
      FROM student_skill
      WHERE student_skill.student = ?1 AND student_skill.parent IN
        (SELECT id FROM student_skill WHERE student = ?1 AND parent IS NULL)
      GROUP BY student_skill.id) AS main_skill ON main_skill.domain = domain.id
JOIN student_skill AS skill ON skill.student = ?1 AND skill.parent = main_skill.id
GROUP BY domain.title`;

/** A pupil's valid skills with their obtaining month, in school-year order, unknown months first (?1: pupil id). */
export const studentSkillsByMonthQuery = `SELECT title, JSON_EXTRACT(${readable('data')}, '$.obtainingMonth') AS month
FROM student_skill
WHERE student = ?1 AND depth = 2 AND JSON_EXTRACT(${readable('data')}, '$.valid') = true
ORDER BY CASE JSON_EXTRACT(${readable('data')}, '$.obtainingMonth')
  WHEN 'Septembre' THEN 0 WHEN 'Octobre' THEN 1 WHEN 'Novembre' THEN 2 WHEN 'Décembre' THEN 3
  WHEN 'Janvier' THEN 4 WHEN 'Février' THEN 5 WHEN 'Mars' THEN 6 WHEN 'Avril' THEN 7
  WHEN 'Mai' THEN 8 WHEN 'Juin' THEN 9 WHEN 'Juillet' THEN 10 WHEN 'Août' THEN 11
END`;

const damagedResults = (scope: string): string => `SELECT student.name AS name, COUNT(*) AS count
FROM student_skill JOIN student ON student.id = student_skill.student
WHERE ${scope} AND student_skill.data IS NOT NULL AND NOT json_valid(student_skill.data)
GROUP BY student.id`;

/** The classroom's pupils with results that are not JSON, and how many (?1: classroom id). */
export const damagedResultsOfClassroomQuery = damagedResults('student.classroom = ?1');

/** The pupil's name and number of results that are not JSON, if any (?1: pupil id). */
export const damagedResultsOfStudentQuery = damagedResults('student.id = ?1');
