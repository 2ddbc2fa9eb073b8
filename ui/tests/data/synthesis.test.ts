// The end-of-cycle synthesis against the real host: stored with the pupil row of its year,
// read with the skills of the whole cycle, and gone with the pupil.
import { describe, expect, it } from 'vitest';
import { AppError } from '../../shared/app-error';
import { Database } from '../../shared/database';
import { readSynthesisForm } from '../../main/synthesis/synthesis-form';
import { pupilWrites } from '../../main/student/ordered-writes';
import { builtInModels } from '../../shared/models';
import type { SkillModel } from '../../shared/skill-model';
import { parseSynthesis, type SynthesisRecord } from '../../shared/synthesis/synthesis-record';
import { rows, withLoadedRepository } from '../support/data-layer';

const hostTimeout = 60000;
const model = (name: string): SkillModel => builtInModels.get(name)!;

const written: SynthesisRecord = {
  model: 'fin-maternelle-2015',
  levels: { 'langage-oral': 'often', temps: 'on-the-way' },
  texts: { langage: 'Raconte avec plaisir.' },
  date: '2026-06-20',
};

describe('the synthesis of a pupil', { timeout: hostTimeout }, () => {
  let db: Database;
  withLoadedRepository((_host, repository) => {
    db = repository;
  });

  const firstSkill = async (room: string) =>
    (await rows<{ id: string; title: string }>('SELECT id, title FROM classroom_skill WHERE classroom = ?1 AND depth = 2 ORDER BY rowid', [room]))[0];

  it('reads the skills of every year of the cycle, and stays with its year when a new one starts', async () => {
    const ms = await db.createClassroom('MS', 2024, model('Moyenne section'));
    const [ada] = await db.createStudents(ms, ['Ada']);
    const skill = await firstSkill(ms);
    await db.updateStudentSkillOptions(ada, skill.id, { comment: '', obtainingMonth: 'Mai', valid: true, picture: '' });
    await db.saveSynthesis(ada, written);

    const gs = await db.startNewSchoolYear({
      from: ms,
      students: [ada],
      destination: { kind: 'new', name: 'GS', startYear: 2025, model: model('Grande section') },
      archive: true,
    });
    const [adaGs] = await db.getStudents(gs);

    const cycle = await db.getCycleSkills(adaGs.id);
    const [msCount, gsCount] = await Promise.all(
      [ada, adaGs.id].map(async (id) => (await rows<{ n: number }>('SELECT COUNT(*) AS n FROM student_skill WHERE student = ?1 AND depth = 2', [id]))[0].n),
    );
    expect(cycle.filter((row) => row.student === adaGs.id)).toHaveLength(gsCount);
    expect(cycle.filter((row) => row.student === ada)).toHaveLength(msCount);
    expect(cycle.filter((row) => row.valid)).toEqual([
      { student: ada, domain: expect.any(String), main: expect.any(String), title: skill.title, valid: true },
    ]);

    // The synthesis written in the earlier year stays there; the new row starts empty, and
    // shows the earlier one beside it.
    expect(await db.getSynthesis(ada)).toEqual(written);
    expect(await db.getSynthesis(adaGs.id)).toEqual(parseSynthesis(null));
    expect(await db.getEarlierSyntheses(adaGs.id)).toEqual([{ student: ada, classroomName: 'MS', startYear: 2024, record: written }]);
    expect(await db.getEarlierSyntheses(ada)).toEqual([]);
    await db.saveSynthesis(adaGs.id, { ...written, levels: { temps: 'often' } });
    expect((await db.getSynthesis(adaGs.id)).levels).toEqual({ temps: 'often' });
    expect((await db.getClassroomSyntheses(gs)).map((row) => [row.name, parseSynthesis(row.data).levels])).toEqual([['Ada', { temps: 'often' }]]);
  });

  it('goes with its pupil, and a save arriving after the deletion writes nothing', async () => {
    const room = await db.createClassroom('GS', 2025, model('Grande section'));
    const [bruno, chloe] = await db.createStudents(room, ['Bruno', 'Chloé']);
    await db.saveSynthesis(bruno, written);
    await db.saveSynthesis(chloe, written);

    await db.deleteStudent(bruno);
    expect(await rows('SELECT * FROM student_synthesis WHERE student = ?1', [bruno])).toEqual([]);
    await expect(db.saveSynthesis(bruno, written)).rejects.toBeInstanceOf(AppError);
    expect(await rows('SELECT * FROM student_synthesis WHERE student = ?1', [bruno])).toEqual([]);

    await db.deleteClassroom(room);
    expect(await rows('SELECT * FROM student_synthesis WHERE student = ?1', [chloe])).toEqual([]);
  });

  it('never replaces a synthesis written on a form only a later version knows', async () => {
    const room = await db.createClassroom('GS', 2025, model('Grande section'));
    const [zoe] = await db.createStudents(room, ['Zoé']);
    const later = JSON.stringify({ model: 'fin-maternelle-2031', levels: { oral: 'often' } });
    await db.getConnector().execute('INSERT INTO student_synthesis VALUES (?1, ?2)', [zoe, later]);
    await expect(db.saveSynthesis(zoe, written)).rejects.toBeInstanceOf(AppError);
    expect(await rows('SELECT data FROM student_synthesis WHERE student = ?1', [zoe])).toEqual([{ data: later }]);
    // A damaged record, of no form at all, is replaced.
    await db.getConnector().execute('UPDATE student_synthesis SET data = ?2 WHERE student = ?1', [zoe, '{pas du JSON']);
    await db.saveSynthesis(zoe, written);
    expect(await db.getSynthesis(zoe)).toEqual(written);
  });

  it('shows an earlier synthesis only when something was written on it', async () => {
    const ms = await db.createClassroom('MS', 2024, model('Moyenne section'));
    const [noe] = await db.createStudents(ms, ['Noé']);
    await db.saveSynthesis(noe, { ...written, levels: {}, texts: { langage: '  ' } });
    const gs = await db.startNewSchoolYear({
      from: ms,
      students: [noe],
      destination: { kind: 'new', name: 'GS', startYear: 2025, model: model('Grande section') },
      archive: true,
    });
    const [noeGs] = await db.getStudents(gs);
    expect(await db.getEarlierSyntheses(noeGs.id)).toEqual([]);
  });

  it('reads the form once the writes the pupil page queued before have landed', async () => {
    const room = await db.createClassroom('GS', 2025, model('Grande section'));
    const [eve] = await db.createStudents(room, ['Ève']);
    await db.saveSynthesis(eve, written);
    // The teacher's last edit of Ève, still waiting in the queue when the form comes back to her.
    const newer: SynthesisRecord = { ...written, texts: { langage: 'Texte écrit juste avant de changer d’élève.' } };
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const queued = pupilWrites.enqueue(async () => {
      await gate;
      await db.saveSynthesis(eve, newer);
    });
    const reading = readSynthesisForm(db, eve, room);
    release();
    expect((await reading).record).toEqual(newer);
    await queued;
  });
});
