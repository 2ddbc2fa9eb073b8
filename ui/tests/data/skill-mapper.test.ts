// Conversions between models, rows and tree objects, and the CREATE TABLE text builder.
import { describe, expect, it } from 'vitest';
import { SkillMapper } from '../../shared/skill-mapper';
import { ClassroomSkillRow, StudentSkillRow, defaultSkillResult, schoolYearMonths } from '../../shared/skill-model';
import { TableGenerator } from '../../shared/table-generator';

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe('SkillMapper.parseSkillsModel', () => {
  it('walks the model depth first with fresh identifiers and the domain options colour first', () => {
    const model = {
      title: 'M',
      skills: [
        {
          title: 'D',
          icon: 'fa-solid fa-comment',
          color: '#C40000',
          skills: [
            { title: 'M1', skills: [{ title: 'S11' }, { title: 'S12' }] },
            { title: 'M2', skills: [{ title: 'S21' }, { title: 'S22' }] },
          ],
        },
      ],
    };
    const rows = SkillMapper.parseSkillsModel('room', model);
    expect(rows.map((row) => [row[3], row[4]])).toEqual([
      ['D', 0], ['M1', 1], ['S11', 2], ['S12', 2], ['M2', 1], ['S21', 2], ['S22', 2],
    ]);
    const [domain, m1, s11, s12, m2, s21] = rows;
    expect(domain[5]).toBe('{"color":"#C40000","icon":"fa-solid fa-comment"}');
    expect(rows.every((row) => row[1] === 'room' && uuidPattern.test(row[0]))).toBe(true);
    expect(new Set(rows.map((row) => row[0])).size).toBe(7);
    expect([domain[2], m1[2], s11[2], s12[2], m2[2], s21[2]]).toEqual([null, domain[0], m1[0], m1[0], domain[0], m2[0]]);
    expect(rows.slice(1).every((row) => row[5] === null)).toBe(true);
  });

  it('gives no row for a model without domains, and "{}" for a domain without look', () => {
    expect(SkillMapper.parseSkillsModel('room', { title: 'x', skills: [] })).toEqual([]);
    const rows = SkillMapper.parseSkillsModel('room', { title: 'x', skills: [{ title: 'D', skills: [] }] });
    expect(rows[0][5]).toBe('{}');
  });
});

describe('SkillMapper records and rows', () => {
  const classroomRow = (depth: number, options: string | null = null): ClassroomSkillRow => ({
    id: 'n', classroom: 'c', parent: 'p', title: 'T', depth, options,
  });
  const studentRow = (depth: number, data: string | null): StudentSkillRow => ({
    id: 'n', student: 's', parent: 'p', title: 'T', depth, data, position: 3,
  });

  it('writes the default result compactly, members in order, valid as "valid":false', () => {
    expect(JSON.stringify(defaultSkillResult)).toBe('{"comment":"","obtainingMonth":"","valid":false,"picture":""}');
    expect(JSON.stringify({ ...defaultSkillResult, valid: true })).toContain('"valid":true');
    expect(JSON.stringify(SkillMapper.createSkillResult('k'))).toBe(
      '{"skillId":"k","comment":"","obtainingMonth":"","valid":false,"picture":""}',
    );
    expect(SkillMapper.createSkillResult().skillId).toBe('');
    expect(Object.isFrozen(defaultSkillResult)).toBe(true);
    expect(schoolYearMonths).toHaveLength(12);
  });

  it('converts classroom rows by depth', () => {
    expect(SkillMapper.classroomSkillToObject(classroomRow(2))).toStrictEqual({ id: 'n', depth: 2, title: 'T' });
    expect(SkillMapper.classroomSkillToObject(classroomRow(1))).toStrictEqual({ id: 'n', title: 'T', depth: 1, skills: [] });
    expect(SkillMapper.classroomSkillToObject(classroomRow(0, '{"color":"#FFD43B","icon":"i"}'))).toStrictEqual({
      id: 'n', title: 'T', depth: 0, color: '#FFD43B', icon: 'i', skills: [],
    });
    for (const options of [null, '', '{}', 'not json', '[1]']) {
      expect(SkillMapper.classroomSkillToDomain(classroomRow(0, options))).toMatchObject({ color: '', icon: '' });
    }
  });

  it('copies a classroom row for a pupil: skills get the default record, others the options', () => {
    expect(SkillMapper.createStudentSkillDb(classroomRow(2), 's')).toEqual([
      'n', 's', 'p', 'T', 2, '{"comment":"","obtainingMonth":"","valid":false,"picture":""}',
    ]);
    expect(SkillMapper.createStudentSkillDb(classroomRow(0, '{"color":"#1"}'), 's')).toEqual(['n', 's', 'p', 'T', 0, '{"color":"#1"}']);
    expect(SkillMapper.createStudentSkillDb(classroomRow(1), 's')[5]).toBeNull();
  });

  it('converts pupil rows by depth, a NULL or damaged record reading as the default', () => {
    expect(SkillMapper.studentSkillToObject(studentRow(2, null))).toStrictEqual({
      id: 'n', title: 'T', depth: 2, comment: '', obtainingMonth: '', valid: false, picture: '',
    });
    expect(SkillMapper.studentSkillToSkill(studentRow(2, '{oops'))).toMatchObject({ valid: false, comment: '' });
    expect(
      SkillMapper.studentSkillToObject(studentRow(2, '{"comment":"c","obtainingMonth":"Mai","picture":"p","valid":true}')),
    ).toStrictEqual({ id: 'n', title: 'T', depth: 2, comment: 'c', obtainingMonth: 'Mai', picture: 'p', valid: true });
    expect(SkillMapper.studentSkillToObject(studentRow(0, '{"color":"#2","icon":"j"}'))).toMatchObject({ color: '#2', icon: 'j', skills: [] });
    expect(SkillMapper.studentSkillToObject(studentRow(1, null))).toStrictEqual({ id: 'n', title: 'T', depth: 1, skills: [] });
  });

  it.each([
    [1, undefined, '{"comment":"","obtainingMonth":"","valid":false,"picture":""}'],
    [0, undefined, null],
    [2, undefined, null],
    [0, { color: '#1', icon: 'x' }, '{"color":"#1","icon":"x"}'],
    [1, { valid: true }, '{"valid":true}'],
    [1, null, null],
  ])('getStudentSkillDataAtCreate(%s, %j) is %j', (depth, data, expected) => {
    expect(SkillMapper.getStudentSkillDataAtCreate(depth, data)).toBe(expected);
  });
});

describe('TableGenerator', () => {
  it('builds compact and pretty statements with every column option in order', () => {
    const table = new TableGenerator('t');
    expect(table.addClassicIdColumn()).toBe(true);
    expect(table.addColumn('id', 'TEXT')).toBe(false);
    table.addColumn('name', 'VARCHAR(255)', { notNull: true, unique: true, onConflict: 'REPLACE', default: 'x' });
    table.addColumn('n', 'INTEGER', { default: 0 });
    table.addForeignKey({ column: 'n', targetTable: 'o', targetColumn: 'id', onUpdate: 'CASCADE', onDelete: 'SET NULL' });
    expect(table.getCreateTableQuery()).toBe(
      'CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT,name VARCHAR(255) NOT NULL UNIQUE ON CONFLICT REPLACE DEFAULT "x",' +
        'n INTEGER DEFAULT 0,FOREIGN KEY(n) REFERENCES o(id) ON UPDATE CASCADE ON DELETE SET NULL)',
    );
    table.setTableOptions({ temporary: true, ifNotExists: true });
    expect(table.getCreateTableQuery(true)).toBe(
      'CREATE TEMP TABLE IF NOT EXISTS t (\nid INTEGER PRIMARY KEY AUTOINCREMENT,\n' +
        'name VARCHAR(255) NOT NULL UNIQUE ON CONFLICT REPLACE DEFAULT "x",\nn INTEGER DEFAULT 0,\n' +
        'FOREIGN KEY(n) REFERENCES o(id) ON UPDATE CASCADE ON DELETE SET NULL\n);',
    );
    const copy = TableGenerator.fromData({ name: 'u', options: { ifNotExists: true }, columns: [{ name: 'a', type: 'TEXT' }] });
    expect(copy.getCreateTableQuery()).toBe('CREATE TABLE IF NOT EXISTS u (a TEXT)');
    expect(copy.foreignKeys).toBeUndefined();
  });
});
