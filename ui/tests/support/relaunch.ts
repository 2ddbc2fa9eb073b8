// Follows the program through a restart of its own: the new instance inherits the test's
// pipes, prints its own address there, and is found by the profile it runs on.
import { readFileSync, readdirSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { addressParts, programPath, programSidePath, stopSignal, windowsTarget, type RunningProgram } from './program';

export interface RelaunchedProgram {
  pid: number;
  address: string;
  origin: string;
  /** Where the new run's routes live, without the final slash (see `RunningProgram.base`). */
  base: string;
  secret: string;
  stop(): Promise<void>;
}

// Whether a process runs our program: its file, or under Wine (whose loader the process runs)
// its first argument, named as Linux or as Windows names it.
function runsProgram(pid: number, binary: string): boolean {
  if (!windowsTarget) return readlinkSync(`/proc/${pid}/exe`) === binary;
  const [first] = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  return first === binary || first.toLowerCase() === programSidePath(binary).toLowerCase();
}

// The process of our program whose environment names this run's profile.
function findInstance(root: string, except: number | undefined): number | undefined {
  const binary = path.resolve(programPath());
  const marker = `XDG_CONFIG_HOME=${path.join(root, 'config')}\0`;
  for (const entry of readdirSync('/proc')) {
    const pid = Number(entry);
    if (!Number.isInteger(pid) || pid === except) continue;
    try {
      if (!runsProgram(pid, binary)) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker)) return pid;
    } catch {
      // gone, or not ours to read
    }
  }
  return undefined;
}

// An ended process that nobody reaped yet (a zombie) counts as ended.
function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

async function waitFor<T>(what: string, probe: () => T | undefined, timeoutMs = 20000): Promise<T> {
  const started = Date.now();
  for (;;) {
    const value = probe();
    if (value !== undefined) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * Waits until `program` has ended and its successor serves; answers the successor. After a
 * second restart, `previous` names the successor that restarted in its turn.
 */
export async function followRelaunch(program: RunningProgram, previous?: RelaunchedProgram): Promise<RelaunchedProgram> {
  const oldPid = previous ? previous.pid : program.child.pid;
  await waitFor('the program to end', () => ((previous ? !alive(previous.pid) : program.exited()) ? true : undefined));
  const address = await waitFor('the new address', () => {
    // Only whole lines: the last piece may still be on its way.
    const lines = program.output().split('\n').slice(0, -1).filter((line) => line.startsWith('http://127.0.0.1:'));
    const wanted = previous ? lines.findIndex((line) => line.trim() === previous.address) + 2 : 2;
    return wanted >= 2 && lines.length >= wanted ? lines[wanted - 1].trim() : undefined;
  });
  const pid = await waitFor('the new instance', () => findInstance(program.root, oldPid));
  return {
    pid,
    ...addressParts(address),
    async stop() {
      if (!alive(pid)) return;
      process.kill(pid, stopSignal);
      await waitFor('the new instance to end', () => (alive(pid) ? undefined : true), 10000).catch(() => {
        if (alive(pid)) process.kill(pid, 'SIGKILL');
      });
    },
  };
}
