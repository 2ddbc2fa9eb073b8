// The three statistics queries run by the statistics views through the repository's
// connector, each with one value bound to ?1. "Valid" is JSON_EXTRACT(data, '$.valid') =
// true, which SQLite evaluates as equal to 1.

/** Per domain title and obtaining month, the number of valid skills of a classroom's pupils (?1: classroom id). */
export const progressByDomainByMonthQuery = `SELECT domain.title AS title, domain.color AS color,
  JSON_EXTRACT(skill.data, '$.obtainingMonth') AS month, COUNT(*) AS count
FROM (SELECT student_skill.id AS id, student_skill.title AS title,
        JSON_EXTRACT(student_skill.data, '$.color') AS color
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
WHERE JSON_EXTRACT(skill.data, '$.valid') = true
GROUP BY domain.title, JSON_EXTRACT(skill.data, '$.obtainingMonth')`;

/**
 * Per domain title, the share of a pupil's skills that are valid, rounded to 2 decimals;
 * NULL when none is valid (?1: pupil id).
 */
export const studentSkillsDataQuery = `SELECT domain.title AS title,
  ROUND(SUM(CASE WHEN JSON_EXTRACT(skill.data, '$.valid') = true THEN 1 END) * 100.0 / COUNT(*), 2) AS percentage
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
export const studentSkillsByMonthQuery = `SELECT title, JSON_EXTRACT(data, '$.obtainingMonth') AS month
FROM student_skill
WHERE student = ?1 AND depth = 2 AND JSON_EXTRACT(data, '$.valid') = true
ORDER BY CASE JSON_EXTRACT(data, '$.obtainingMonth')
  WHEN 'Septembre' THEN 0 WHEN 'Octobre' THEN 1 WHEN 'Novembre' THEN 2 WHEN 'Décembre' THEN 3
  WHEN 'Janvier' THEN 4 WHEN 'Février' THEN 5 WHEN 'Mars' THEN 6 WHEN 'Avril' THEN 7
  WHEN 'Mai' THEN 8 WHEN 'Juin' THEN 9 WHEN 'Juillet' THEN 10 WHEN 'Août' THEN 11
END`;
