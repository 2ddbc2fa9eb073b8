// Writes made by the pupil page run one after the other, in the order of the edits that
// caused them, whatever the transport does with concurrent calls. Each write carries the
// whole state of what it writes (a whole result record, a whole assessment), so a write still
// waiting for its turn is replaced by a newer one of the same thing: typing faster than the
// disk answers never builds a backlog, and the last edit is always what ends up stored.
export class OrderedWrites {
  private tail: Promise<void> = Promise.resolve();
  private waiting = new Map<string, { write: () => Promise<void>; done: Promise<void> }>();

  /** Runs `write` once every write queued before it has completed (or failed). */
  enqueue(write: () => Promise<void>): Promise<void> {
    const run = this.tail.then(write);
    this.tail = run.catch(() => undefined);
    return run;
  }

  /**
   * Like `enqueue`, but a write of the same `key` that has not started yet is replaced by this
   * one, which takes its place in the queue. Both callers see the same completion.
   */
  enqueueLatest(key: string, write: () => Promise<void>): Promise<void> {
    const pending = this.waiting.get(key);
    if (pending) {
      pending.write = write;
      return pending.done;
    }
    const entry = { write, done: Promise.resolve() };
    entry.done = this.enqueue(() => {
      this.waiting.delete(key);
      return entry.write();
    });
    this.waiting.set(key, entry);
    return entry.done;
  }

  /** Completes once every write queued so far has completed (or failed). */
  settled(): Promise<void> {
    return this.tail;
  }
}

/** The writes of results and assessments of the main window. */
export const pupilWrites = new OrderedWrites();
