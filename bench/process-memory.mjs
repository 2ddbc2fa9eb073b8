// Memory of a multi-process program: the proportional set size (Pss) of processes, summed
// over a process and everything below it, so that shared libraries count once in all.
import { readdirSync, readFileSync } from 'node:fs';

/** Each process id's children, from /proc. */
export function children() {
  const map = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!map.has(ppid)) map.set(ppid, []);
      map.get(ppid).push(Number(entry));
    } catch { /* ended meanwhile */ }
  }
  return map;
}

/** Pss (kB) of one process; 0 when it is gone. */
export function pssKb(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

/** Pss (kB) of `pid` and every process below it. */
export function treePssKb(pid) {
  const map = children();
  let total = 0;
  for (const pending = [pid]; pending.length;) {
    const current = pending.pop();
    pending.push(...(map.get(current) ?? []));
    total += pssKb(current);
  }
  return total;
}

/** Every process below `pid`. */
export function descendants(pid) {
  const map = children();
  const found = [];
  for (const pending = [...(map.get(pid) ?? [])]; pending.length;) {
    const current = pending.pop();
    found.push(current);
    pending.push(...(map.get(current) ?? []));
  }
  return found;
}

/**
 * `pid` and every process below it, each with its name, Pss and private memory (kB; pages
 * no other process maps, which the other programs running on the machine cannot change).
 */
export function treeMemory(pid) {
  return [pid, ...descendants(pid)].map((current) => {
    try {
      const rollup = readFileSync(`/proc/${current}/smaps_rollup`, 'utf8');
      const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? 0);
      const name = readFileSync(`/proc/${current}/comm`, 'utf8').trim();
      return { pid: current, name, pssKb: field('Pss'), privateKb: field('Private_Clean') + field('Private_Dirty') };
    } catch {
      return { pid: current, name: '(ended)', pssKb: 0, privateKb: 0 };
    }
  });
}
