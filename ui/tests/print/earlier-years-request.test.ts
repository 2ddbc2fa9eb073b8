// The earlier years the print window asks for once its switch is on: an answer is shown only
// for the request still waited for, on the notebooks it was asked for, with the switch still
// on; what the main window sends or takes is checked before it is used.
import { describe, expect, it } from 'vitest';
import { asEarlierYearsRequest, maxEarlierYearsPupils } from '../../main/shell/print-data';
import { answeredNotebooks, asEarlierYearsAnswer, earlierYearsAsked } from '../../print/earlier-years-request';
import type { Notebook } from '../../print/notebook/notebook-data';

const pupil = (id: string, name: string): Notebook => ({ student: { id, classroom: 'ms', name, evaluation: null }, skills: [] });
const ada = pupil('ada', 'Ada Leroy');
const zoe = pupil('zoe', 'Zoé Marchand');
const petiteSection = {
  student: { id: 'ada-ps', classroom: 'ps', name: 'Ada Leroy', evaluation: null },
  classroom: { id: 'ps', name: 'Petite section', startYear: 2024 },
  skills: [],
};

describe('an answer with the earlier years', () => {
  const shown = [ada, zoe];
  const asked = earlierYearsAsked('t1', shown);
  const answer = { token: 't1', years: { ada: [petiteSection], zoe: [] } };

  it('gives the pupils that have earlier years theirs, and leaves the others as they came', () => {
    const notebooks = answeredNotebooks(answer, asked, shown, true);
    expect(notebooks?.map((n) => n.earlierYears)).toEqual([[petiteSection], undefined]);
    expect(notebooks?.[1]).toBe(zoe);
  });

  it.each([
    ['of another request', { ...answer, token: 't0' }, asked, shown, true],
    ['when no request waits', answer, null, shown, true],
    ['for notebooks no longer shown (other print data came)', answer, asked, [pupil('ada', 'Ada Leroy')], true],
    ['once the switch went off', answer, asked, shown, false],
    ['that says the reading failed', { token: 't1', years: null }, asked, shown, true],
  ] as const)('is dropped when it is %s', (_case, given, request, current, switchOn) => {
    expect(answeredNotebooks(given, request, current, switchOn)).toBeNull();
  });

  it('is read only when it has the shape the main window sends', () => {
    expect(asEarlierYearsAnswer({ token: 't1', years: { ada: [petiteSection] } })).toEqual({ token: 't1', years: { ada: [petiteSection] } });
    expect(asEarlierYearsAnswer({ token: 't1', failed: true })).toEqual({ token: 't1', years: null });
    for (const payload of [null, { years: {} }, { token: 't1' }, { token: 't1', years: { ada: [{ student: {} }] } }, { token: 't1', years: { ada: 'x' } }])
      expect(asEarlierYearsAnswer(payload)).toBeNull();
  });
});

describe('the request the main window takes', () => {
  it('names a token and at most a few hundred pupils, all by their row', () => {
    expect(asEarlierYearsRequest({ token: 't', studentIds: ['ada', 'zoe'] })).toEqual({ token: 't', studentIds: ['ada', 'zoe'] });
    const tooMany = Array.from({ length: maxEarlierYearsPupils + 1 }, (_, i) => `p${i}`);
    for (const payload of [null, { studentIds: [] }, { token: 't', studentIds: tooMany }, { token: 't', studentIds: ['ada', 3] }, { token: 'x'.repeat(101), studentIds: [] }])
      expect(asEarlierYearsRequest(payload)).toBeNull();
  });
});
