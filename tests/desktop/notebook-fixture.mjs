// Pupils' notebooks for the print tests and the print benchmark: a classroom with its skill
// tree and pupils with their results, written into data.sqlite through the bridge in one
// batch, as the repository stores them; pictures are copies of the cover photographs.
import { randomUUID } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const photographs = ['classroom.jpg', 'pencils.jpg', 'papers.jpg'].map((name) => join(root, 'public', name));
export const months = ['Septembre', 'Octobre', 'Novembre', 'Décembre', 'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin', 'Juillet', 'Août'];

const domain = (title, color, icon, mainSkills) => ({ id: randomUUID(), title, color, icon, skills: mainSkills });
const mainSkill = (title, skills) => ({ id: randomUUID(), title, skills: skills.map((skillTitle) => ({ id: randomUUID(), title: skillTitle })) });

/** A small tree of four domains with the built-in models' icons. */
export function smallTree() {
  return [
    domain('Mobiliser le langage dans toutes ses dimensions', '#C40000', 'fa-solid fa-comment', [
      mainSkill("L'oral", ['Oser entrer en communication', 'Raconter une histoire entendue', 'Dire une comptine']),
      mainSkill("L'écrit", ['Écrire son prénom en capitales', 'Reconnaître les lettres de son prénom', 'Écrire un mot en cursive']),
    ]),
    domain('Acquérir les premiers outils mathématiques', '#FFD43B', 'fa-solid fa-calculator', [
      mainSkill('Les nombres', ['Compter jusqu’à dix', 'Dénombrer une collection', 'Comparer deux quantités']),
      mainSkill('Les formes', ['Reconnaître le carré et le triangle', 'Reproduire un assemblage']),
    ]),
    domain("Agir, s'exprimer, comprendre à travers l'activité artistique", '#7E02B8', 'fa-solid fa-paintbrush', [
      mainSkill('Les productions plastiques', ['Peindre avec les doigts', 'Découper en suivant un trait']),
    ]),
    domain('Explorer le monde', '#0FE523', 'fa-solid fa-earth-europe', [
      mainSkill('Le vivant', ['Planter une graine', 'Nommer les parties du corps']),
    ]),
  ];
}

/** The skills of a tree in walk order. */
export function skillsOf(tree) {
  return tree.flatMap((d) => d.skills.flatMap((m) => m.skills));
}

/**
 * Results for the small tree by skill title: printed ones from September to June, with and
 * without comment and picture, and ones that must never print (summer months, not valid,
 * no month). The "Explorer le monde" domain has nothing in the school period.
 */
export function smallResults() {
  return {
    'Oser entrer en communication': { valid: true, obtainingMonth: 'Octobre', comment: 'Prend la parole devant le groupe.', picture: 'photo-0' },
    'Raconter une histoire entendue': { valid: true, obtainingMonth: 'Janvier', comment: '' },
    'Dire une comptine': { valid: true, obtainingMonth: 'Juillet', comment: 'Comptine de l’été' },
    'Écrire son prénom en capitales': { valid: true, obtainingMonth: 'Septembre', comment: 'Avec le modèle.', picture: 'photo-1' },
    'Reconnaître les lettres de son prénom': { valid: false, obtainingMonth: 'Novembre', comment: 'En cours' },
    'Écrire un mot en cursive': { valid: true, obtainingMonth: '', comment: 'Sans mois' },
    'Compter jusqu’à dix': { valid: true, obtainingMonth: 'Février', comment: '', picture: 'photo-2' },
    'Dénombrer une collection': { valid: true, obtainingMonth: 'Janvier', comment: 'Jusqu’à six objets.' },
    'Comparer deux quantités': { valid: true, obtainingMonth: 'Juin', comment: '' },
    'Reconnaître le carré et le triangle': { valid: true, obtainingMonth: 'Octobre', comment: '', picture: 'photo-0' },
    'Peindre avec les doigts': { valid: true, obtainingMonth: 'Mars', comment: 'Grande fresque collective.', picture: 'photo-1' },
    'Planter une graine': { valid: true, obtainingMonth: 'Août', comment: '' },
  };
}

/** The Grande section model's tree, with skills added until it holds `skillCount` skills. */
export function grandeSectionTree(skillCount) {
  const model = JSON.parse(readFileSync(join(root, 'ui', 'shared', 'models', 'grande-section.json'), 'utf8'));
  const tree = model.skills.map((d) => domain(d.title, d.color, d.icon, d.skills.map((m) => mainSkill(m.title, m.skills.map((s) => s.title)))));
  const mains = tree.flatMap((d) => d.skills);
  for (let n = skillsOf(tree).length, i = 0; n < skillCount; n++, i++) {
    mains[i % mains.length].skills.push({ id: randomUUID(), title: `Compétence de la classe n° ${i + 1}` });
  }
  return tree;
}

/** Every skill valid, spread from September to June; the first `pictureCount` with a picture. */
export function fullYearResults(tree, pictureCount) {
  const results = {};
  skillsOf(tree).forEach((skill, index) => {
    results[skill.title] = {
      valid: true,
      obtainingMonth: months[index % 10],
      comment: index % 3 === 0 ? 'Réussi seul, avec beaucoup d’application et de plaisir.' : '',
      ...(index < pictureCount ? { picture: `photo-${index}` } : {}),
    };
  });
  return results;
}

/**
 * Copies a photograph into the data folder for each picture name the results use, and gives
 * the results with the pictures' paths relative to the data folder. `copy(source, target)`
 * may instead collect the copies, to import them through the program.
 */
export function placePictures(dataFolder, results, copy = copyFileSync) {
  mkdirSync(join(dataFolder, 'pictures'), { recursive: true });
  const placed = {};
  for (const [title, result] of Object.entries(results)) {
    if (!result.picture) {
      placed[title] = { ...result, picture: '' };
      continue;
    }
    const relative = join('pictures', `${result.picture}.jpg`);
    const index = Number(result.picture.split('-')[1]) || 0;
    copy(photographs[index % photographs.length], join(dataFolder, relative));
    placed[title] = { ...result, picture: relative };
  }
  return placed;
}

const insertClassroom = 'INSERT INTO classroom VALUES (?1, ?2, ?3, false)';
const insertClassroomSkill = 'INSERT INTO classroom_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6)';
const insertStudent = 'INSERT INTO student VALUES (?1, ?2, ?3, ?4)';
const insertStudentSkill =
  'INSERT INTO student_skill VALUES (?1, ?2, ?3, ?4, ?5, ?6, (SELECT IFNULL(MAX(position) + 1, 0) FROM student_skill))';

/** The batch (for plugin:sqlite-store|batch) that writes a classroom and its tree. */
export function classroomBatch(classroom, tree) {
  const batch = [[insertClassroom, [classroom.id, classroom.name, classroom.startYear]]];
  for (const d of tree) {
    batch.push([insertClassroomSkill, [d.id, classroom.id, null, d.title, 0, JSON.stringify({ color: d.color, icon: d.icon })]]);
    for (const m of d.skills) {
      batch.push([insertClassroomSkill, [m.id, classroom.id, d.id, m.title, 1, null]]);
      for (const s of m.skills) batch.push([insertClassroomSkill, [s.id, classroom.id, m.id, s.title, 2, null]]);
    }
  }
  return batch;
}

/**
 * The batch that makes `pupil`'s row the same child's next school year after `previous`, as
 * "Nouvelle année scolaire…" links them; the earlier classroom is archived, as it leaves it.
 */
export function earlierYearBatch(pupil, previous, earlierClassroom) {
  return [
    ['INSERT INTO student_history VALUES (?1, ?2)', [pupil.id, previous.id]],
    ['UPDATE classroom SET archived = true WHERE id = ?1', [earlierClassroom.id]],
  ];
}

/** The batch that writes a pupil of the classroom with its copy of the tree and its results. */
export function pupilBatch(classroom, pupil, tree, results) {
  const batch = [[insertStudent, [pupil.id, classroom.id, pupil.name, pupil.evaluation ?? '']]];
  for (const d of tree) {
    batch.push([insertStudentSkill, [d.id, pupil.id, null, d.title, 0, JSON.stringify({ color: d.color, icon: d.icon })]]);
    for (const m of d.skills) {
      batch.push([insertStudentSkill, [m.id, pupil.id, d.id, m.title, 1, null]]);
      for (const s of m.skills) {
        const r = results[s.title] ?? {};
        const data = { comment: r.comment ?? '', obtainingMonth: r.obtainingMonth ?? '', valid: r.valid === true, picture: r.picture ?? '' };
        batch.push([insertStudentSkill, [s.id, pupil.id, m.id, s.title, 2, JSON.stringify(data)]]);
      }
    }
  }
  return batch;
}
