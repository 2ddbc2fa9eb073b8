// The syntheses the print window accepts from the main window: what it takes, what it
// refuses, and that a wish to export at once is never sent back with its later requests.
import { describe, expect, it } from 'vitest';
import { asPrintRequest, withoutExport } from '../../shared/print-request';
import { asPrintData } from '../../print/use-print-data';

const classroom = { id: 'c1', name: 'GS', startYear: 2025, archived: 0 };
const student = { id: 's1', classroom: 'c1', name: 'Léa Martin', evaluation: null };
const common = { classroom, settings: {}, dataPath: '/data' };

describe('synthesis print data', () => {
  it('takes one pupil or a class, with each synthesis read as stored ones are', () => {
    const data = asPrintData({
      ...common,
      document: 'synthesis',
      request: { kind: 'classroom-synthesis', classroomId: 'c1', exportPdf: true },
      exportPdf: true,
      notebooks: [{ student, skills: [], synthesis: { model: 'fin-maternelle-2015', levels: { temps: 'often', x: 'often' }, texts: 'pas un objet' } }],
    });
    expect(data).toMatchObject({ document: 'synthesis', exportPdf: true, request: { kind: 'classroom-synthesis', classroomId: 'c1' } });
    // The request kept for "Mise à jour" has no export in it.
    expect(data?.request).toEqual({ kind: 'classroom-synthesis', classroomId: 'c1' });
    // A level under a line the form no longer has is kept aside, not printed.
    expect(data?.notebooks[0].synthesis).toEqual({ model: 'fin-maternelle-2015', levels: { temps: 'often' }, retiredLevels: { x: 'often' }, texts: {}, date: '' });
  });

  it('keeps a synthesis of a later form marked as such, so that it does not print as an empty grid', () => {
    const later = { model: 'fin-maternelle-2015', levels: {}, texts: {}, date: '', laterForm: 'fin-maternelle-2031' };
    const data = asPrintData({
      ...common,
      document: 'synthesis',
      request: { kind: 'classroom-synthesis', classroomId: 'c1' },
      notebooks: [{ student, skills: [], synthesis: later }],
    });
    expect(data?.notebooks[0].synthesis).toEqual(later);
  });

  it.each([
    ['no request', { document: 'synthesis', notebooks: [{ student, skills: [] }] }],
    ['a notebook request', { document: 'synthesis', request: { kind: 'student' }, notebooks: [{ student, skills: [] }] }],
    ['no pupils', { document: 'synthesis', request: { kind: 'synthesis', studentId: 's1' } }],
    ['a pupil without its row', { document: 'synthesis', request: { kind: 'synthesis', studentId: 's1' }, notebooks: [{ skills: [] }] }],
  ])('refuses %s', (_case, payload) => {
    expect(asPrintData({ ...common, ...payload })).toBeNull();
  });

  it('sends a request back without the export it first carried', () => {
    expect(withoutExport({ kind: 'synthesis', studentId: 's1', exportPdf: true })).toEqual({ kind: 'synthesis', studentId: 's1' });
    expect(asPrintRequest({ kind: 'synthesis', studentId: 's1', exportPdf: true })).toEqual({ kind: 'synthesis', studentId: 's1' });
    expect(asPrintRequest({ kind: 'synthesis' })).toBeNull();
  });
});
