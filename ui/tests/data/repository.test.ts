// The repository against the real host: the real SQL bridge and a real data.sqlite.
import { beforeAll, describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import {
  Database,
  progressByDomainByMonthQuery,
  studentSkillsByMonthQuery,
  studentSkillsDataQuery,
} from '../../shared/database';
import { builtInModels } from '../../shared/models';
import { schemaVersion } from '../../shared/schema';
import { SkillModel, StudentSkillNode } from '../../shared/skill-model';
import { rows, withLoadedRepository } from '../support/data-layer';
import type { NodeHost } from '../support/node-host';

// Every case talks to a real program over loopback; a busy machine can slow it a lot.
const hostTimeout = 30000;

let host: NodeHost;
let db: Database;

withLoadedRepository((opened, repository) => {
  host = opened;
  db = repository;
});

const model = (name: string): SkillModel => builtInModels.get(name)!;

function depthFirst(m: SkillModel): [string, number][] {
  return m.skills.flatMap((d) => [
    [d.title, 0] as [string, number],
    ...d.skills.flatMap((s) => [[s.title, 1] as [string, number], ...s.skills.map((k) => [k.title, 2] as [string, number])]),
  ]);
}

// The tree without identifiers and depths, in the model's own shape.
function asModelTree(tree: unknown[]): unknown {
  return (tree as { title: string; color: string; icon: string; skills: { title: string; skills: { title: string }[] }[] }[]).map(
    (d) => ({
      title: d.title,
      color: d.color,
      icon: d.icon,
      skills: d.skills.map((s) => ({ title: s.title, skills: s.skills.map((k) => ({ title: k.title })) })),
    }),
  );
}

interface NodeRow {
  id: string;
  parent: string | null;
  title: string;
  depth: number;
  options?: string | null;
  data?: string | null;
  position?: number;
}

const classroomRows = (id: string) =>
  rows<NodeRow>('SELECT id, parent, title, depth, options FROM classroom_skill WHERE classroom = ?1', [id]);
const pupilRows = (id: string) =>
  rows<NodeRow>('SELECT id, parent, title, depth, data, position FROM student_skill WHERE student = ?1 ORDER BY position', [id]);

async function expectReported(promise: Promise<unknown>, message: string) {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(AppError);
  expect((error as AppError).message).toBe(message);
}

async function validate(studentId: string, skillId: string, obtainingMonth: string) {
  await db.updateStudentSkillOptions(studentId, skillId, { comment: '', obtainingMonth, valid: true, picture: '' });
}

describe('classrooms from the built-in models', { timeout: hostTimeout }, () => {
  it.each([
    ['Petite section', 167],
    ['Moyenne section', 135],
    ['Grande section', 182],
    ['Petite section (vide)', 43],
    ['Moyenne section (vide)', 43],
    ['Grande section (vide)', 43],
  ])('%s gives %i rows in depth-first order and reads back as the model', async (name, count) => {
    const id = await db.createClassroom(name, 2024, model(name));
    expect(await db.getClassroom(id)).toEqual({ id, name, startYear: 2024, archived: 0 });

    const stored = await classroomRows(id);
    expect(stored).toHaveLength(count);
    expect(stored.map((row) => [row.title, row.depth])).toEqual(depthFirst(model(name)));
    // Each row hangs under the nearest row one level up before it.
    const lastAt: string[] = [];
    for (const row of stored) {
      expect(row.parent).toBe(row.depth === 0 ? null : lastAt[row.depth - 1]);
      lastAt[row.depth] = row.id;
    }
    expect(stored.filter((row) => row.depth === 0).map((row) => row.options)).toEqual(
      model(name).skills.map((d) => JSON.stringify({ color: d.color, icon: d.icon })),
    );

    expect(asModelTree(await db.getClassroomSkillsTree(id))).toEqual(model(name).skills);
  });

  it('stores the tricky titles exactly', async () => {
    const id = await db.createClassroom('Titres', 2024, model('Moyenne section'));
    const gs = await db.createClassroom('Titres GS', 2024, model('Grande section'));
    const titled = (room: string, title: string) =>
      rows('SELECT id FROM classroom_skill WHERE classroom = ?1 AND title = ?2', [room, title]);
    expect(await titled(id, "Je nomme les différentes parties d'une plante.  ")).toHaveLength(1);
    expect(await titled(id, 'Je représente quelque chose d’identifiable.')).toHaveLength(1);
    expect(await titled(gs, "L'écrit : Découvrir le principe alphabétique&")).toHaveLength(1);
    expect(await titled(gs, 'Je sais réaliser un puzzle de 36 pièces.')).toHaveLength(2);
  });

  it('keeps teacher input out of the SQL text', async () => {
    const name = "CP'); DROP TABLE classroom; --";
    const id = await db.createClassroom(name, 2025, model('Petite section (vide)'));
    expect((await db.getClassroom(id)).name).toBe(name);
    await db.renameClassroom(id, 'a"b\'c');
    expect((await db.getClassroom(id)).name).toBe('a"b\'c');
  });
});

describe('pupils', { timeout: hostTimeout }, () => {
  it('copy the classroom tree with the same identifiers, in storage order, positions growing across pupils', async () => {
    const room = await db.createClassroom('GS copie', 2024, model('Grande section'));
    const first = await db.createStudent(room, 'Alice');
    const second = await db.createStudent(room, 'Bob');
    const source = await classroomRows(room);
    const a = await pupilRows(first);
    const b = await pupilRows(second);

    expect(a.map(({ id, parent, title, depth }) => ({ id, parent, title, depth }))).toEqual(
      source.map(({ id, parent, title, depth }) => ({ id, parent, title, depth })),
    );
    for (let i = 1; i < a.length; i++) expect(a[i].position).toBe(a[i - 1].position! + 1);
    expect(b[0].position).toBe(a[a.length - 1].position! + 1);

    const defaultText = '{"comment":"","obtainingMonth":"","valid":false,"picture":""}';
    a.forEach((row, i) => {
      expect(row.data).toBe(row.depth === 2 ? defaultText : source[i].options);
    });

    const tree = await db.getStudentSkillsTree(first);
    const classroomTree = await db.getClassroomSkillsTree(room);
    const ids = (t: { id: string; skills?: unknown[] }[]): unknown[] =>
      t.map((n) => [n.id, n.skills ? ids(n.skills as { id: string }[]) : []]);
    expect(ids(tree)).toEqual(ids(classroomTree));
    expect(tree[0].color).toBe('#C40000');
    const skill = tree[0].skills[2].skills[0] as StudentSkillNode;
    expect(skill).toEqual({ id: skill.id, title: 'J\'identifie le premier son d\'un mot.', depth: 2, comment: '', obtainingMonth: '', valid: false, picture: '' });
  });

  it('of an empty model get the 43 nodes and no result record; of a tree-less classroom none at all', async () => {
    const room = await db.createClassroom('PS vide', 2024, model('Petite section (vide)'));
    const pupil = await db.createStudent(room, 'Zoé');
    const copied = await pupilRows(pupil);
    expect(copied).toHaveLength(43);
    expect(copied.some((row) => row.depth === 2)).toBe(false);
    expect(await db.getStudents(room)).toEqual([{ id: pupil, name: 'Zoé', valid: 0 }]);
    expect(await rows(studentSkillsDataQuery, [pupil])).toEqual([]);

    const bare = await db.createClassroom('Sans arbre', 2024, { title: 'x', skills: [] });
    const lonely = await db.createStudent(bare, 'Léo');
    expect(await pupilRows(lonely)).toEqual([]);
    await expectReported(db.getStudentSkillsTree(lonely), `Aucune compétence pour l'élève ${lonely}`);
    await expectReported(db.getClassroomSkillsTree(bare), `Impossible d'obtenir les compétences de la classe ${bare}`);
  });

  it('of a list are made in its order, duplicates included, each with the copy a single creation makes', async () => {
    const room = await db.createClassroom('GS liste', 2024, model('Grande section'));
    const single = await pupilRows(await db.createStudent(room, 'Seul'));
    const names = ['Alice', ' Bob ', 'Alice'];
    const ids = await db.createStudents(room, names);
    expect(new Set(ids).size).toBe(3);
    expect(await rows('SELECT id, name, evaluation FROM student WHERE classroom = ?1 ORDER BY rowid', [room])).toEqual([
      expect.objectContaining({ name: 'Seul' }),
      ...ids.map((id, i) => ({ id, name: names[i], evaluation: '' })),
    ]);
    const shape = (r: NodeRow) => ({ id: r.id, parent: r.parent, title: r.title, depth: r.depth, data: r.data });
    let last = single[single.length - 1].position!;
    for (const id of ids) {
      const copied = await pupilRows(id);
      expect(copied.map(shape)).toEqual(single.map(shape));
      // Positions keep growing from one pupil of the list to the next.
      expect(copied.map((r) => r.position)).toEqual(copied.map((_r, i) => last + 1 + i));
      last += copied.length;
    }

    const bare = await db.createClassroom('Liste sans arbre', 2024, { title: 'x', skills: [] });
    const [lonely] = await db.createStudents(bare, ['Léo']);
    expect(await pupilRows(lonely)).toEqual([]);
    expect(await db.getStudents(bare)).toEqual([{ id: lonely, name: 'Léo', valid: 0 }]);
    expect(await db.createStudents(bare, [])).toEqual([]);
  });

  it('are summarised in French reading order, counting the skills whose record says "valid":true', async () => {
    const room = await db.createClassroom('Résumé', 2024, model('Petite section'));
    const names = ['émile', 'MARTIN Léa', 'Zoé', 'Marie-Amélie', 'alice', 'Élève 10', 'Bob', 'Élève 2'];
    const ids: Record<string, string> = {};
    for (const name of names) ids[name] = await db.createStudent(room, name);
    const skills = (await classroomRows(room)).filter((row) => row.depth === 2);
    await validate(ids['alice'], skills[0].id, 'Mai');
    await validate(ids['alice'], skills[5].id, '');
    await db.updateStudentSkillOptions(ids['Bob'], skills[0].id, { comment: '"valid":tru', obtainingMonth: '', valid: false, picture: '' });
    // Case and accents ignored, numbers by value: never capitals first nor accents after "z".
    const order = ['alice', 'Bob', 'Élève 2', 'Élève 10', 'émile', 'Marie-Amélie', 'MARTIN Léa', 'Zoé'];
    expect(await db.getStudents(room)).toEqual(order.map((name) => ({ id: ids[name], name, valid: name === 'alice' ? 2 : 0 })));
    // The printed class and the class syntheses list them alike.
    expect((await db.getClassroomNotebooks(room)).map((notebook) => notebook.student.name)).toEqual(order);
    expect((await db.getClassroomSyntheses(room)).map((row) => row.name)).toEqual(order);
  });
});

describe('a picture set on its own', { timeout: hostTimeout }, () => {
  it('keeps the rest of the stored record, compact, and leaves a record that is not JSON as it is', async () => {
    const room = await db.createClassroom('Images', 2024, model('Petite section'));
    const pupil = await db.createStudent(room, 'Inès');
    const [first, second] = (await classroomRows(room)).filter((row) => row.depth === 2);
    await db.updateStudentSkillOptions(pupil, first.id, { valid: true, obtainingMonth: 'Mai', comment: 'Très "bien"', skillId: first.id, picture: '' });
    await db.setStudentSkillPicture(pupil, first.id, 'pictures/a.jpg');
    const data = async (id: string) =>
      (await rows<{ data: string }>('SELECT data FROM student_skill WHERE student=?1 AND id=?2', [pupil, id]))[0].data;
    expect(await data(first.id)).toBe(
      `{"valid":true,"obtainingMonth":"Mai","comment":"Très \\"bien\\"","skillId":"${first.id}","picture":"pictures/a.jpg"}`,
    );
    expect((await db.getStudents(room))[0].valid).toBe(1);

    await db.getConnector().execute('UPDATE student_skill SET data = ?1 WHERE student = ?2 AND id = ?3', ['{abîmé', pupil, second.id]);
    await expect(db.setStudentSkillPicture(pupil, second.id, 'pictures/b.jpg')).rejects.toMatch(/malformed JSON/);
    expect(await data(second.id)).toBe('{abîmé');
  });
});

describe('editing a classroom tree and every pupil copy', { timeout: hostTimeout }, () => {
  let room: string;
  let pupils: string[];
  let mainSkill: NodeRow;

  beforeAll(async () => {
    room = await db.createClassroom('Édition', 2024, model('Petite section'));
    pupils = [await db.createStudent(room, 'A'), await db.createStudent(room, 'B')];
    mainSkill = (await classroomRows(room)).find((row) => row.title === 'Sauter')!;
  });

  it('adds a skill with one identifier everywhere, last among its siblings', async () => {
    const id = await db.addSkillToClassroomAndStudents(mainSkill.id, 'Je saute très haut.');
    const classroomTree = await db.getClassroomSkillsTree(room);
    const siblings = classroomTree[1].skills.find((s) => s.id === mainSkill.id)!.skills;
    expect(siblings.map((s) => s.title)).toEqual(['J\'enjambe un objet.', 'Je saute en contrebas.', 'Je saute à pieds joints.', 'Je saute très haut.']);
    expect(siblings[3].id).toBe(id);
    for (const pupil of pupils) {
      const tree = await db.getStudentSkillsTree(pupil);
      const copy = tree[1].skills.find((s) => s.id === mainSkill.id)!.skills;
      expect(copy[copy.length - 1]).toMatchObject({ id, title: 'Je saute très haut.', valid: false, depth: 2 });
    }
    const domain = (await classroomRows(room))[0];
    const newMain = await db.addSkillToClassroomAndStudents(domain.id, 'Nouvelle');
    const copies = await rows<NodeRow>('SELECT depth, data FROM student_skill WHERE id = ?1', [newMain]);
    expect(copies).toEqual([{ depth: 1, data: null }, { depth: 1, data: null }]);
  });

  it('refuses a fourth level and writes nothing', async () => {
    const skill = (await classroomRows(room)).find((row) => row.depth === 2)!;
    const before = (await rows('SELECT COUNT(*) AS n FROM classroom_skill'))[0];
    await expectReported(db.addSkillToClassroom(skill.id, 'trop'), 'Impossible de créer des compétences de profondeur 4');
    await expectReported(db.addSkillToStudent(pupils[0], skill.id, 'trop'), 'Impossible de créer des compétences de profondeur 4');
    await expectReported(db.addSkillToClassroom('nope', 'x'), 'Impossible de trouver la compétence nope');
    await expectReported(db.addSkillToStudent(pupils[0], 'nope', 'x'), `Le skill parent nope n'existe pas dans l'élève ${pupils[0]}`);
    expect((await rows('SELECT COUNT(*) AS n FROM classroom_skill'))[0]).toEqual(before);
  });

  it('renames a node and all its copies', async () => {
    await db.updateClassroomAndStudentsSkillTitle(mainSkill.id, 'Sauter loin');
    expect((await rows('SELECT DISTINCT title FROM student_skill WHERE id = ?1', [mainSkill.id]))).toEqual([{ title: 'Sauter loin' }]);
    expect((await db.getClassroomSkill(mainSkill.id)).title).toBe('Sauter loin');
    await db.updateStudentSkillTitle(pupils[0], mainSkill.id, 'Seulement A');
    expect(await rows('SELECT title FROM student_skill WHERE id = ?1 ORDER BY position', [mainSkill.id])).toEqual([
      { title: 'Seulement A' },
      { title: 'Sauter loin' },
    ]);
  });

  it('deletes a main skill with its skills and every copy, reporting nothing', async () => {
    await validate(pupils[0], (await classroomRows(room)).find((r) => r.parent === mainSkill.id)!.id, 'Mai');
    const under = (await classroomRows(room)).filter((row) => row.parent === mainSkill.id).map((row) => row.id);
    expect(under.length).toBeGreaterThanOrEqual(3);
    const before = (await classroomRows(room)).length;
    const reportsBefore = host.events.filter((e) => e.event === 'notify-error').length;

    expect(await db.deleteSkillToClassroomAndStudents(mainSkill.id)).toBe(mainSkill.id);

    const gone = [mainSkill.id, ...under];
    for (const id of gone) {
      expect(await rows('SELECT id FROM classroom_skill WHERE id = ?1', [id])).toEqual([]);
      expect(await rows('SELECT id FROM student_skill WHERE id = ?1', [id])).toEqual([]);
    }
    expect(await classroomRows(room)).toHaveLength(before - gone.length);
    for (const pupil of pupils) expect(await pupilRows(pupil)).toHaveLength(before - gone.length);
    await new Promise((resolve) => setTimeout(resolve, 200));
    expect(host.events.filter((e) => e.event === 'notify-error')).toHaveLength(reportsBefore);

    await expectReported(
      db.deleteSkillToClassroomAndStudents(mainSkill.id),
      `La classe appartenant à la compétence ${mainSkill.id} n'a pas été trouvée.`,
    );
    expect(await db.deleteClassroomSkill('missing')).toBe(false);
    expect(await db.deleteSkillFromStudent(pupils[0], 'missing')).toBe(false);
  });
});

describe('deleting', { timeout: hostTimeout }, () => {
  it('a classroom removes its tree, pupils and their results, and nothing of another classroom', async () => {
    const keep = await db.createClassroom('Reste', 2024, model('Moyenne section'));
    const kept = await db.createStudent(keep, 'K');
    const drop = await db.createClassroom('Part', 2024, model('Moyenne section'));
    const dropped = [await db.createStudent(drop, 'X'), await db.createStudent(drop, 'Y')];

    await db.deleteClassroom(drop);

    expect(await rows('SELECT id FROM classroom WHERE id = ?1', [drop])).toEqual([]);
    expect(await classroomRows(drop)).toEqual([]);
    expect(await db.getStudents(drop)).toEqual([]);
    for (const pupil of dropped) expect(await pupilRows(pupil)).toEqual([]);
    expect(await classroomRows(keep)).toHaveLength(135);
    expect(await pupilRows(kept)).toHaveLength(135);
  });

  it('a pupil removes its rows only', async () => {
    const room = await db.createClassroom('Élèves', 2024, model('Moyenne section'));
    const [a, b] = [await db.createStudent(room, 'A'), await db.createStudent(room, 'B')];
    await db.deleteStudent(a);
    await expectReported(db.getStudent(a), `L'élève avec l'identifiant ${a} n'existe pas.`);
    expect(await pupilRows(a)).toEqual([]);
    expect(await pupilRows(b)).toHaveLength(135);
    expect(await db.getStudents(room)).toEqual([{ id: b, name: 'B', valid: 0 }]);
  });
});

describe('statistics queries', { timeout: hostTimeout }, () => {
  let room: string;
  let a: string;
  let b: string;
  let skillsOf: (domain: number) => NodeRow[];

  beforeAll(async () => {
    room = await db.createClassroom('Statistiques', 2024, model('Petite section'));
    a = await db.createStudent(room, 'A');
    b = await db.createStudent(room, 'B');
    const all = await classroomRows(room);
    const domainIds = all.filter((r) => r.depth === 0).map((r) => r.id);
    const mainOf = new Map(all.filter((r) => r.depth === 1).map((r) => [r.id, domainIds.indexOf(r.parent!)]));
    skillsOf = (domain) => all.filter((r) => r.depth === 2 && mainOf.get(r.parent!) === domain);

    const language = skillsOf(0);
    await validate(a, language[0].id, 'Octobre');
    await validate(a, language[1].id, 'Octobre');
    await validate(b, language[0].id, 'Octobre');
    await validate(b, skillsOf(3)[0].id, '');
    // Another classroom's results must not be counted.
    const other = await db.createClassroom('Autre', 2024, model('Petite section'));
    const stranger = await db.createStudent(other, 'C');
    const otherSkill = (await classroomRows(other)).find((r) => r.depth === 2)!;
    await validate(stranger, otherSkill.id, 'Octobre');
    // Nor the years of a notebook file written from this classroom, which carry its identifiers.
    const rowsOfA = await rows<{ id: string; parent: string | null; title: string; depth: number; data: string | null }>(
      'SELECT id, parent, title, depth, data FROM student_skill WHERE student = ?1 ORDER BY position',
      [a],
    );
    await db.importNotebook(other, {
      id: 'statistics-notebook',
      pupil: 'A',
      years: [{ classroom: 'Statistiques', startYear: 2024, pupil: 'A', evaluation: '', skills: rowsOfA, synthesis: null }],
    });
  });

  it('counts valid skills per domain title and month across the pupils of one classroom', async () => {
    const result = await db.getConnector().select(progressByDomainByMonthQuery, [room]);
    const sorted = [...result].sort((x, y) => String(x.title).localeCompare(String(y.title)));
    expect(sorted).toEqual([
      { title: 'Acquérir les premiers outils mathématiques', color: '#FFD43B', month: '', count: 1 },
      { title: 'Mobiliser le langage dans toutes ses dimensions', color: '#C40000', month: 'Octobre', count: 3 },
    ]);
  });

  it('gives a pupil percentage per domain, NULL where nothing is valid', async () => {
    const result = await db.getConnector().select<{ title: string; percentage: number | null }>(studentSkillsDataQuery, [a]);
    const byTitle = Object.fromEntries(result.map((r) => [r.title, r.percentage]));
    expect(Object.keys(byTitle)).toHaveLength(6);
    expect(byTitle['Mobiliser le langage dans toutes ses dimensions']).toBe(6.25); // 2 of 32
    expect(byTitle['Explorer le monde']).toBeNull();
    await validate(a, skillsOf(5)[0].id, 'Mai');
    const again = await db.getConnector().select<{ title: string; percentage: number | null }>(studentSkillsDataQuery, [a]);
    expect(again.find((r) => r.title === 'Apprendre ensemble et vivre ensemble')!.percentage).toBe(33.33);
  });

  it('lists a pupil valid skills in school-year order, months outside the list first', async () => {
    const pupil = await db.createStudent(room, 'Mois');
    const skills = skillsOf(4);
    const months = ['Août', 'Mars', '', 'Septembre', 'Décembre', 'Bientôt'];
    for (let i = 0; i < months.length; i++) await validate(pupil, skills[i].id, months[i]);
    await db.updateStudentSkillOptions(pupil, skills[10].id, { comment: '', obtainingMonth: 'Mai', valid: false, picture: '' });
    const result = await db.getConnector().select<{ title: string; month: string }>(studentSkillsByMonthQuery, [pupil]);
    const order = result.map((r) => r.month);
    expect(new Set(order.slice(0, 2))).toEqual(new Set(['', 'Bientôt']));
    expect(order.slice(2)).toEqual(['Septembre', 'Décembre', 'Mars', 'Août']);
    expect(result.find((r) => r.month === 'Mars')!.title).toBe(skills[1].title);
  });
});

describe('failures', { timeout: hostTimeout }, () => {
  it('reports the messages of the repository exactly', async () => {
    await expectReported(db.getClassroomSkill('absent'), "Impossibl d'obtenir la compétence absent");
    await expectReported(db.getClassroom('absent'), "La classe avec l'identifiant absent n'existe pas.");
    await expectReported(db.getStudentSkill('s', 'k'), 'Not found');
    await expectReported(db.getClassroomIdFromSkillId('k'), "Aucune classe possédant le skill k n'a été trouvé.");
  });

  it('keeps the classroom row of a model without title nor skills', async () => {
    const before = (await db.getClassrooms()).length;
    await expectReported(db.createClassroom('Vide', 2024, { title: '', skills: [] }), 'Modèle sans compétences ');
    expect((await db.getClassrooms()).length).toBe(before + 1);
  });

  it('passes bridge failures through as plain text and fails selectFirst plainly', async () => {
    const failure = await db.getConnector().select('SELECT * FROM nowhere').catch((e: unknown) => e);
    expect(typeof failure).toBe('string');
    expect(failure).toContain('no such table: nowhere');
    const none = await db.getConnector().selectFirst('SELECT * FROM classroom WHERE id = ?1', ['x']).catch((e: unknown) => e);
    expect(none).toBeInstanceOf(Error);
    expect(none).not.toBeInstanceOf(AppError);
    expect((none as Error).message).toBe('No results');
  });

  it('reports a repository asked for before its path is known', async () => {
    const [path, instance] = [Database.path, Database.instance];
    Database.path = undefined;
    Database.instance = null;
    try {
      await expectReported(Database.get(), "Le chemin de la base de données n'est pas défini.");
    } finally {
      Database.path = path;
      Database.instance = instance;
    }
  });
});

describe('position index', { timeout: hostTimeout }, () => {
  it('serves the position sub-select, and an older database gets it when opened', async () => {
    const plan = async () =>
      (await rows<{ detail: string }>('EXPLAIN QUERY PLAN SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill'))
        .map((row) => row.detail)
        .join(' ');
    expect(await plan()).toContain('student_skill_position');
    await db.getConnector().execute('DROP INDEX student_skill_position', []);
    expect(await plan()).not.toContain('student_skill_position');
    Database.instance = null;
    db = await Database.get();
    expect(await plan()).toContain('student_skill_position');
  });
});

describe('models made from classrooms', { timeout: hostTimeout }, () => {
  it('maps the names of the classrooms that are not archived to their trees, the later one winning', async () => {
    for (const room of await db.getClassrooms()) await db.setClassroomArchiveState(room.id, true);
    await db.createClassroom('Modèle', 2024, model('Petite section'));
    const later = await db.createClassroom('Modèle', 2025, model('Grande section (vide)'));
    await db.createClassroom('Autre modèle', 2024, model('Moyenne section'));
    const models = await db.getModelsFromDatabase();
    expect([...models.keys()]).toEqual(['Modèle', 'Autre modèle']);
    expect(asModelTree(models.get('Modèle')!.skills)).toEqual(model('Grande section (vide)').skills);
    expect(models.get('Modèle')!.skills[0].skills[0]).toHaveProperty('id');
    expect(await db.getDefaultClassroom()).not.toBe(later);

    await db.setClassroomArchiveState(later, true);
    expect((await db.getClassrooms(true)).some((room) => room.id === later)).toBe(true);
    for (const room of await db.getClassrooms()) await db.setClassroomArchiveState(room.id, true);
    await expect(db.getDefaultClassroom()).rejects.toThrow('Aucune classe trouvée.');
  });
});

describe('clean', { timeout: hostTimeout }, () => {
  it('empties the data tables and keeps the version row', async () => {
    await db.clean();
    for (const table of ['student_synthesis', 'imported_classroom', 'student_history', 'student_skill', 'student', 'classroom_skill', 'classroom']) {
      expect(await rows(`SELECT COUNT(*) AS n FROM ${table}`)).toEqual([{ n: 0 }]);
    }
    expect(await rows('SELECT id, value FROM settings')).toEqual([{ id: 'version', value: String(schemaVersion) }]);
  });
});
