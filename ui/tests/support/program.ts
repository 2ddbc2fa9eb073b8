// Starts the real program in browser mode for tests: a fresh temporary profile, and the
// address with its secret read from the one line it prints. Everything of a run lives under
// the address's path (a random prefix): build URLs from `base` (or `address`), never from
// `origin` alone.
import { ChildProcess, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export function programPath(): string {
  return process.env.PIVOINE_BIN ?? path.join(repositoryRoot, 'build', 'pivoine');
}

/**
 * The program under test is the Windows one, pivoine.exe, run under Wine (PIVOINE_TARGET=windows,
 * set by scripts/wine-e2e.sh with the Wine prefix of its run in WINEPREFIX).
 */
export const windowsTarget = process.env.PIVOINE_TARGET === 'windows';

/**
 * A path of this machine as the program names it: under Wine the drive Z: is this machine's
 * root, so /tmp/a/b.jpg is Z:\tmp\a\b.jpg. Unchanged for the Linux program.
 */
export function programSidePath(local: string): string {
  if (!windowsTarget || !path.isAbsolute(local)) return local;
  const trailing = local.length > 1 && local.endsWith('/') ? '\\' : '';
  return `Z:${path.resolve(local).replaceAll('/', '\\')}${trailing}`;
}

/** A path the program gave as a path of this machine: the inverse of `programSidePath`. */
export function testSidePath(named: string): string {
  if (!windowsTarget) return named;
  const onZ = /^[Zz]:([\\/].*)?$/.exec(named);
  if (!onZ) return named;
  return (onZ[1] ?? '/').replaceAll('\\', '/');
}

/**
 * How a test asks the program to end, as a user would: SIGTERM on Linux; under Wine SIGINT,
 * which reaches the Windows program as a Ctrl+C in its console (Wine ends a process at once on
 * SIGTERM, with no chance to finish in order).
 */
export const stopSignal: NodeJS.Signals = windowsTarget ? 'SIGINT' : 'SIGTERM';

// How the program is started: itself on Linux, through Wine for the Windows program (no Mono,
// no Gecko, no debugging chatter; the prefix is the run's own).
function programCommand(binary: string, args: string[]): [string, string[], Record<string, string>] {
  if (!windowsTarget) return [binary, args, {}];
  return ['wine', [binary, ...args], { WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' }];
}

export function artifactsFolder(...parts: string[]): string {
  const folder = path.join(process.env.PIVOINE_ARTIFACTS ?? path.join(repositoryRoot, 'test-artifacts'), ...parts);
  mkdirSync(folder, { recursive: true });
  return folder;
}

export interface RunningProgram {
  child: ChildProcess;
  /** The printed address, secret included: `<base>/?secret=…`. */
  address: string;
  origin: string;
  /** Where this run's pages and routes live, without the final slash: `${base}/__pivoine/invoke`. */
  base: string;
  secret: string;
  /** The temporary folder holding this run's profile. */
  root: string;
  /** `<root>/config/fr.pivoine-app`, the application configuration directory. */
  appConfigDir: string;
  /** Everything the program wrote to standard output so far. */
  output(): string;
  exited(): boolean;
  stop(options?: { keepProfile?: boolean }): Promise<void>;
}

/** The run's base from its printed address: origin and path prefix, without the final slash. */
export function baseOf(address: string): string {
  const url = new URL(address);
  return url.origin + url.pathname.replace(/\/$/, '');
}

/** What a test needs of a printed address: itself, its origin, the run's base and the secret. */
export function addressParts(address: string): { address: string; origin: string; base: string; secret: string } {
  const url = new URL(address);
  return { address, origin: url.origin, base: baseOf(address), secret: url.searchParams.get('secret') ?? '' };
}

export interface LaunchOptions {
  args?: string[];
  /** Reuse the profile of an earlier run (to test a restart). */
  root?: string;
}

export async function launchProgram(options: LaunchOptions = {}): Promise<RunningProgram> {
  const binary = programPath();
  if (!existsSync(binary)) throw new Error(`the program is not built: ${binary} (set PIVOINE_BIN)`);
  const root = options.root ?? mkdtempSync(path.join(tmpdir(), 'pivoine-test-'));
  const configHome = path.join(root, 'config');
  const home = path.join(root, 'home');
  mkdirSync(configHome, { recursive: true });
  mkdirSync(home, { recursive: true });

  // The Windows program's roaming and local application-data folders are this run's too: the
  // run's Wine prefix names them by these variables (scripts/wine-e2e.sh), as a school network
  // redirects them to a folder of its own. Windows answers only folders that exist.
  const localData = path.join(root, 'local');
  if (windowsTarget) mkdirSync(localData, { recursive: true });
  const windowsFolders = windowsTarget
    ? { PIVOINE_WINE_ROAMING: programSidePath(configHome), PIVOINE_WINE_LOCAL: programSidePath(localData) }
    : {};
  const [command, commandArgs, commandEnv] = programCommand(binary, ['--serve', '--port', '0', ...(options.args ?? [])]);
  const child = spawn(command, commandArgs, {
    env: {
      ...process.env,
      ...commandEnv,
      ...windowsFolders,
      XDG_CONFIG_HOME: configHome,
      XDG_CACHE_HOME: path.join(root, 'cache'),
      HOME: home,
      XDG_RUNTIME_DIR: '',
      DISPLAY: '',
      WAYLAND_DISPLAY: '',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  let exitCode: number | null | undefined;
  child.stdout?.on('data', (chunk: Buffer) => (stdout += chunk.toString('utf8')));
  child.stderr?.on('data', (chunk: Buffer) => (stderr += chunk.toString('utf8')));
  const exit = new Promise<void>((resolve) =>
    child.on('exit', (code) => {
      exitCode = code;
      resolve();
    }),
  );

  const address = await new Promise<string>((resolve, reject) => {
    const started = Date.now();
    const poll = setInterval(() => {
      const line = stdout.split('\n').find((text, index, lines) => text.startsWith('http://127.0.0.1:') && index < lines.length - 1);
      if (line) {
        clearInterval(poll);
        resolve(line.trim());
      } else if (exitCode !== undefined || Date.now() - started > 20000) {
        clearInterval(poll);
        reject(new Error(`the program printed no address (exit ${exitCode})\n${stderr}`));
      }
    }, 20);
  }).catch((error: unknown) => {
    // A program that never printed its address is not left running, nor its fresh profile.
    child.kill('SIGKILL');
    if (!options.root) rmSync(root, { recursive: true, force: true });
    throw error;
  });
  return {
    child,
    ...addressParts(address),
    root,
    appConfigDir: path.join(configHome, 'fr.pivoine-app'),
    output: () => stdout,
    exited: () => exitCode !== undefined,
    async stop({ keepProfile = false } = {}) {
      if (exitCode === undefined) {
        child.kill(stopSignal);
        await exit;
      }
      if (!keepProfile && !options.root && !process.env.PIVOINE_KEEP_TEST_FOLDERS) rmSync(root, { recursive: true, force: true });
    },
  };
}

/** One call through the browser-mode protocol, as a page would make it. */
export async function invokeOver(program: RunningProgram, name: string, args: unknown = {}): Promise<{ value?: unknown; error?: string }> {
  const response = await fetch(`${program.base}/__pivoine/invoke`, {
    method: 'POST',
    headers: { 'X-Pivoine-Secret': program.secret, 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, args, label: 'main' }),
  });
  return (await response.json()) as { value?: unknown; error?: string };
}
