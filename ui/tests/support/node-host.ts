// Runs the real program in browser mode for tests under Node (started by `launchProgram`:
// a fresh temporary profile, the address with its secret read from standard output), and
// gives a `window.pivoineHost` that speaks the same protocol as the script the host injects
// into browser pages.
import { webcrypto } from 'node:crypto';
import { rmSync } from 'node:fs';
import type { PivoineHost, PivoineHostEvent } from '../../shared/pivoine-host';
import { launchProgram, type LaunchOptions, type RunningProgram } from './program';

export interface NodeHost {
  /** The temporary folder holding this run's profile. */
  root: string;
  /** `<root>/config/fr.pivoine-app`, the application configuration directory. */
  appConfigDir: string;
  origin: string;
  /** Where this run's routes live, without the final slash (see `RunningProgram.base`). */
  base: string;
  /** The printed address, secret included: a browser opening it shows the main window. */
  address: string;
  /** Every event the main window received, in order. */
  events: PivoineHostEvent[];
  api: PivoineHost;
  waitForEvent(name: string, predicate?: (payload: unknown) => boolean, timeoutMs?: number): Promise<unknown>;
  /** Ends the program at once with SIGKILL, as a power cut or a crash would. */
  kill(): void;
  stop(): Promise<void>;
}

// Node 20 has Web Crypto globally; older runtimes get it from node:crypto.
if (typeof globalThis.crypto?.randomUUID !== 'function') {
  Object.defineProperty(globalThis, 'crypto', { value: webcrypto, configurable: true });
}

// Programs still running when the test process ends (a crashed test) are ended with it,
// and their folders removed.
const running = new Set<RunningProgram>();
process.once('exit', () => {
  for (const program of running) {
    program.child.kill('SIGKILL');
    if (!process.env.PIVOINE_KEEP_TEST_FOLDERS) rmSync(program.root, { recursive: true, force: true });
  }
});

export async function startHost(options: LaunchOptions = {}): Promise<NodeHost> {
  const program = await launchProgram(options);
  running.add(program);
  const { child, root, appConfigDir, origin, base, secret, address } = program;
  const headers = { 'X-Pivoine-Secret': secret };

  const listeners = new Map<number, { event: string; handler: (event: PivoineHostEvent) => void }>();
  let nextListener = 1;
  const events: PivoineHostEvent[] = [];
  const waiters: (() => void)[] = [];

  const deliver = (message: PivoineHostEvent) => {
    events.push(message);
    for (const { event, handler } of [...listeners.values()]) {
      if (event === message.event) {
        try {
          handler(message);
        } catch (error) {
          console.error(error);
        }
      }
    }
    for (const wake of waiters.splice(0)) wake();
  };

  // Like a page, this client numbers its calls under the page id the host's script carries, so
  // that calls sent without waiting reach the host in the order they were made.
  const script = await fetch(`${base}/__pivoine/host.js?label=main`, { headers }).then((response) => response.text());
  const page = /const page = "([0-9a-f]+)";/.exec(script)?.[1];
  if (!page) throw new Error('the host script carries no page id');
  let sent = 0;
  const send = async (name: string, args?: Record<string, unknown>): Promise<unknown> => {
    const seq = ++sent;
    const response = await fetch(`${base}/__pivoine/invoke`, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ name, args: args ?? {}, label: 'main', page, seq }),
    });
    if (!response.ok) throw `the host refused the call (${response.status})`;
    const answer = (await response.json()) as { value?: unknown; error?: unknown };
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
    return answer.value;
  };

  // The event stream is read with fetch streaming; it is this "window"'s presence too.
  const streamAbort = new AbortController();
  const connected = new Promise<void>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the event stream did not open')), 10000);
    void (async () => {
      try {
        const response = await fetch(`${base}/__pivoine/events?label=main`, { headers, signal: streamAbort.signal });
        if (!response.ok || !response.body) throw new Error(`event stream refused (${response.status})`);
        const decoder = new TextDecoder();
        let buffer = '';
        for await (const chunk of response.body as unknown as AsyncIterable<Uint8Array>) {
          buffer += decoder.decode(chunk, { stream: true });
          let end: number;
          while ((end = buffer.indexOf('\n\n')) >= 0) {
            const block = buffer.slice(0, end);
            buffer = buffer.slice(end + 2);
            const data = block
              .split('\n')
              .filter((line) => line.startsWith('data:'))
              .map((line) => line.slice(5).replace(/^ /, ''))
              .join('\n');
            if (!data) continue;
            const message = JSON.parse(data) as PivoineHostEvent;
            if (message.event === '__pivoine/connected') {
              clearTimeout(timer);
              resolve();
            }
            deliver(message);
          }
        }
      } catch (error) {
        clearTimeout(timer);
        if (!streamAbort.signal.aborted) reject(error);
      }
    })();
  });

  const api: PivoineHost = Object.freeze({
    label: 'main',
    invoke: (name: string, args?: Record<string, unknown>) => send(name, args),
    listen: async (event: string, handler: (event: PivoineHostEvent) => void) => {
      const id = nextListener++;
      listeners.set(id, { event, handler });
      return () => {
        listeners.delete(id);
      };
    },
    emit: (event: string, payload?: unknown, target?: string | null) =>
      send('host:event|emit', { event, payload: payload ?? null, target: target ?? null }),
    convertFileSrc: (filePath: string) => `${base}/__pivoine/file/${encodeURIComponent(filePath)}`,
  });

  const stop = async () => {
    streamAbort.abort();
    // A program that ignores the request to end must not hold the test run.
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    await program.stop({ keepProfile: Boolean(process.env.PIVOINE_KEEP_TEST_FOLDERS) });
    clearTimeout(timer);
    running.delete(program);
  };

  try {
    await connected;
  } catch (error) {
    await stop();
    throw error;
  }

  const waitForEvent = async (name: string, predicate?: (payload: unknown) => boolean, timeoutMs = 15000) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = events.find((message) => message.event === name && (!predicate || predicate(message.payload)));
      if (found) return found.payload;
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no "${name}" event within ${timeoutMs} ms`);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, left);
        waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  };

  return {
    root,
    appConfigDir,
    origin,
    base,
    address,
    events,
    api,
    waitForEvent,
    kill: () => child.kill('SIGKILL'),
    stop,
  };
}

/** Makes `host` the page's host interface, as the injected script does in a real page. */
export function installHost(host: NodeHost): void {
  (globalThis as { window?: unknown }).window = { pivoineHost: host.api };
}

export function uninstallHost(): void {
  delete (globalThis as { window?: unknown }).window;
}
