// How the notebook's boxes fall onto A4 sheets. Not every engine repeats a heading on the next
// sheet, so a box whose items would run past a sheet's end is cut there into two boxes: the
// second opens the next sheet under its heading followed by " (suite)". Heights are measured in
// a hidden copy laid out at the paper's printable width; an item is a block that paper never
// cuts, so a sheet ends between items, as the print engine would end it anyway.

/** The heights of one box as laid out on paper, in the unit of the page height. */
export interface BoxHeights {
  /** From the box's top border to its first item: border, inner space and heading. */
  head: number;
  /** Each item, from its top to the next item's top (the last to its own bottom). */
  items: number[];
  /** From the last item's bottom to the box's bottom border. */
  tail: number;
}

export interface BoxFlow {
  /** Where the first box's top border lies on its sheet. */
  start: number;
  /** The space between two boxes. */
  gap: number;
  /** The printable height of a sheet. */
  page: number;
  boxes: BoxHeights[];
}

/** A printed box: items `from` to `to` (excluded) of box `box`. */
export interface BoxPiece {
  box: number;
  from: number;
  to: number;
  /** It continues the box begun on the previous sheet: its heading says so. */
  continued: boolean;
  /** It opens a new sheet. */
  newSheet: boolean;
}

export const continuedSuffix = ' (suite)';

/** Every box whole: what is shown until the boxes are measured. */
export function wholeBoxes(counts: readonly number[]): BoxPiece[] {
  return counts.map((count, box) => ({ box, from: 0, to: count, continued: false, newSheet: false }));
}

export function boxPieces(flow: BoxFlow): BoxPiece[] {
  const pieces: BoxPiece[] = [];
  let used = flow.start;
  flow.boxes.forEach((box, index) => {
    const last = box.items.length - 1;
    if (last < 0) return;
    // An item followed by others keeps room below it for the box's bottom: were the sheet cut
    // after it, a bottom pushed over alone would leave the next sheet blank but for a border.
    const room = (at: number) => flow.page - (at < last ? box.tail : 0);
    if (index > 0) used += flow.gap;
    if (used >= flow.page) used = 0;
    let piece: BoxPiece = { box: index, from: 0, to: 0, continued: false, newSheet: false };
    // A heading and its first item never part: when they do not fit below what the sheet
    // holds, the box opens the next sheet whole.
    if (used > 0 && used + box.head + box.items[0]! > room(0)) {
      piece.newSheet = true;
      used = 0;
    }
    used += box.head + box.items[0]!;
    box.items.forEach((item, at) => {
      if (at === 0) return;
      // The first item of a sheet stays on it even when too tall: the next sheet would be no better.
      if (used + item > room(at)) {
        pieces.push({ ...piece, to: at });
        piece = { box: index, from: at, to: 0, continued: true, newSheet: true };
        used = box.head;
      }
      used += item;
    });
    pieces.push({ ...piece, to: box.items.length });
    used += box.tail;
    // A last item's bottom that ran over puts the next box on the next sheet.
    if (used > flow.page) used -= flow.page;
  });
  return pieces;
}

/** Whether pieces cut earlier still cover boxes of these item counts, each exactly once. */
export function piecesFit(pieces: readonly BoxPiece[], counts: readonly number[]): boolean {
  const next = counts.map(() => 0);
  for (const piece of pieces) {
    if (piece.box >= counts.length || piece.from !== next[piece.box] || piece.to <= piece.from) return false;
    next[piece.box] = piece.to;
  }
  return next.every((at, box) => at === counts[box]);
}

/** The boxes' items as the pieces cut them; every box whole when the pieces no longer fit them. */
export function piecesOf<T>(boxes: ReadonlyArray<readonly T[]>, pieces: readonly BoxPiece[] | undefined): Array<BoxPiece & { items: T[] }> {
  const counts = boxes.map((items) => items.length);
  const cut = pieces && piecesFit(pieces, counts) ? pieces : wholeBoxes(counts);
  return cut.map((piece) => ({ ...piece, items: boxes[piece.box]!.slice(piece.from, piece.to) }));
}
