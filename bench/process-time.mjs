// Processor time of a running process, which holds on a busy machine where wall time does not.
import { readdirSync, readFileSync } from 'node:fs';

/** Processor time spent so far by every thread of `pid`, in ms. */
export function cpuMs(pid) {
  let total = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      total += Number(readFileSync(`/proc/${pid}/task/${task}/schedstat`, 'utf8').split(' ')[0]) / 1e6;
    } catch { /* the thread ended meanwhile */ }
  }
  return total;
}
