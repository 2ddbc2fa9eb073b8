import { describe, expect, test } from 'vitest';
import { OrderedWrites } from '../main/student/ordered-writes';
import { countResults, findNode } from '../main/student/pupil-tree';
import { resultRecord } from '../main/student/result-record';
import type { StudentTree } from '../shared/skill-model';

const skill = (id: string, valid: boolean) => ({ id, title: id, depth: 2, comment: '', obtainingMonth: '', valid, picture: '' });
const tree: StudentTree = [
  {
    id: 'd1', title: 'Domaine', depth: 0, color: '#C40000', icon: 'fa-solid fa-comment',
    skills: [
      { id: 'm1', title: 'Principale 1', depth: 1, skills: [skill('s1', true), skill('s2', false), skill('s3', true)] },
      { id: 'm2', title: 'Principale 2', depth: 1, skills: [] },
      { id: 'm3', title: 'Principale 3', depth: 1, skills: [skill('s4', true)] },
    ],
  },
  { id: 'd2', title: 'Vide', depth: 0, color: '', icon: '', skills: [] },
];

describe('the pupil tree', () => {
  test('counts valid skills and skills per main skill, and their sums per domain', () => {
    const counted = countResults(tree);
    expect(counted.map((d) => [d.validated, d.skillsCount])).toEqual([[3, 4], [0, 0]]);
    expect(counted[0].skills.map((m) => [m.validated, m.skillsCount])).toEqual([[2, 3], [0, 0], [1, 1]]);
    expect(findNode(counted, 's4')?.title).toBe('s4');
    expect(findNode(counted, 'm2')?.depth).toBe(1);
    expect(findNode(counted, 'elsewhere')).toBeNull();
  });
});

describe('the result record', () => {
  test('is written valid first, every member typed, so the valid count finds "valid":true', () => {
    const stored = JSON.stringify(resultRecord({ picture: 'pictures/a.JPG', comment: 'Très bien', valid: true, obtainingMonth: 'Mai', skillId: 'id' }));
    expect(stored).toBe('{"valid":true,"obtainingMonth":"Mai","comment":"Très bien","skillId":"id","picture":"pictures/a.JPG"}');
    // A damaged stored record (a null picture, a text flag) reads as empty and not valid.
    expect(resultRecord({ valid: 'true', picture: null, skillId: 'id' })).toEqual({
      valid: false, obtainingMonth: '', comment: '', skillId: 'id', picture: '',
    });
  });
});

describe('ordered writes', () => {
  test('run one after the other in the order queued, a failure included, whatever their speed', async () => {
    const writes = new OrderedWrites();
    const done: string[] = [];
    const write = (name: string, ms: number, fails = false) => () =>
      new Promise<void>((resolve, reject) => setTimeout(() => {
        done.push(name);
        if (fails) reject(new Error(name));
        else resolve();
      }, ms));
    const first = writes.enqueue(write('slow', 30));
    const failing = writes.enqueue(write('failing', 1, true));
    const last = writes.enqueue(write('fast', 0));
    await expect(failing).rejects.toThrow('failing');
    await Promise.all([first, last, writes.settled()]);
    expect(done).toEqual(['slow', 'failing', 'fast']);
  });

  test('a write of the same thing still waiting is replaced by the newer one, in its place', async () => {
    const writes = new OrderedWrites();
    const done: string[] = [];
    const write = (name: string, ms = 0) => () => new Promise<void>((resolve) => setTimeout(() => (done.push(name), resolve()), ms));
    writes.enqueueLatest('comment', write('a', 20));
    await new Promise((resolve) => setTimeout(resolve, 5)); // "a" is being written
    writes.enqueueLatest('comment', write('ab'));
    writes.enqueue(write('other'));
    writes.enqueueLatest('comment', write('abc'));
    await writes.settled();
    // "ab" never ran: "abc" took its turn, before the write queued after it.
    expect(done).toEqual(['a', 'abc', 'other']);
    writes.enqueueLatest('comment', write('abcd'));
    await writes.settled();
    expect(done.at(-1)).toBe('abcd');
  });
});
