// Writes made by the pupil page run one after the other, in the order of the edits that
// caused them: each result save carries the whole record, so the last edit always ends up
// stored, whatever the transport does with concurrent calls.
export class OrderedWrites {
  private tail: Promise<void> = Promise.resolve();

  /** Runs `write` once every write queued before it has completed (or failed). */
  enqueue(write: () => Promise<void>): Promise<void> {
    const run = this.tail.then(write);
    this.tail = run.catch(() => undefined);
    return run;
  }

  /** Completes once every write queued so far has completed (or failed). */
  settled(): Promise<void> {
    return this.tail;
  }
}

/** The writes of results and assessments of the main window. */
export const pupilWrites = new OrderedWrites();
