// How the notebook's boxes are cut at a sheet's end: between items only, the rest going on atop
// the next sheet under its heading marked " (suite)"; what fits on its sheet is left whole.
import { describe, expect, it } from 'vitest';
import { boxPieces, piecesOf, type BoxPiece } from '../../print/notebook/box-pieces';

// A sheet of 100; boxes of a heading of 10, items as listed, a bottom of 2, 4 apart.
const box = (...items: number[]) => ({ head: 10, items, tail: 2 });
const whole = (box: number, to: number): BoxPiece => ({ box, from: 0, to, continued: false, newSheet: false });
const cut = (box: number, from: number, to: number, continued = true): BoxPiece => ({ box, from, to, continued, newSheet: true });

describe('the cut of the notebook boxes', () => {
  it.each([
    ['boxes that fit stay whole', 0, [box(20, 10), box(20, 10)], [whole(0, 2), whole(1, 2)]],
    ['a box running past the end goes on under its heading', 0, [box(30, 30, 28, 30)], [whole(0, 3), cut(0, 3, 4)]],
    ['a last item that just fits stays', 0, [box(30, 30, 30)], [whole(0, 3)]],
    ['an item that leaves no room for the box bottom goes on', 0, [box(30, 30, 30, 30)], [whole(0, 2), cut(0, 2, 4)]],
    ['a box over three sheets is cut twice', 0, [box(40, 40, 40, 40, 40, 40)], [whole(0, 2), cut(0, 2, 4), cut(0, 4, 6)]],
    ['the next box follows the continued one on its sheet', 0, [box(50, 50), box(20)], [whole(0, 1), cut(0, 1, 2), whole(1, 1)]],
    ['a box whose heading and first item do not fit opens the next sheet whole', 60, [box(40, 10)], [cut(0, 0, 2, false)]],
    ['a box below what the sheet holds is cut where the sheet ends', 40, [box(20, 20, 20)], [whole(0, 2), cut(0, 2, 3)]],
    ['an item taller than a sheet stays with its heading', 0, [box(150, 10)], [whole(0, 1), cut(0, 1, 2)]],
    ['a box without items prints nothing', 0, [box(), box(20)], [whole(1, 1)]],
  ])('%s', (_case, start, boxes, pieces) => {
    expect(boxPieces({ start, gap: 4, page: 100, boxes })).toEqual(pieces);
  });

  it('shows every box whole when the cut no longer matches the boxes', () => {
    const items = [['a', 'b', 'c'], ['d']];
    expect(piecesOf(items, [whole(0, 2), cut(0, 2, 3), whole(1, 1)]).map((piece) => piece.items)).toEqual([['a', 'b'], ['c'], ['d']]);
    // A box grew or lost an item since the copy was measured.
    expect(piecesOf(items, [whole(0, 2), cut(0, 2, 4), whole(1, 1)]).map((piece) => piece.items)).toEqual([['a', 'b', 'c'], ['d']]);
    expect(piecesOf(items, [whole(0, 3)]).map((piece) => piece.items)).toEqual([['a', 'b', 'c'], ['d']]);
  });
});
