// The one module through which pages reach the host. Screens import from here
// and never touch window.pivoineHost, so the transport can change in one place.
import type { PivoineHost, PivoineHostEvent } from './pivoine-host';

export type HostEvent<T> = PivoineHostEvent<T>;

function host(): PivoineHost {
  const found = globalThis.window?.pivoineHost;
  if (!found) throw 'the host interface is missing from this page';
  return found;
}

// The host answers failures with a plain text; anything else thrown on the way
// (a missing interface, a broken transport) is turned into text as well, so
// callers always receive a string.
function asErrorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

export async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await host().invoke(name, args)) as T;
  } catch (error) {
    throw asErrorText(error);
  }
}

export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<() => void> {
  return host().listen(event, handler as (e: PivoineHostEvent) => void);
}

/** Sends an event to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await host().emit(event, payload ?? null);
}

/** Sends an event to the window with the given label only. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await host().emit(event, payload ?? null, label);
}

/** The URL under which a page may show a local file (a picture). */
export function convertFileSrc(path: string): string {
  return host().convertFileSrc(path);
}

export function windowLabel(): string {
  return host().label;
}

/**
 * Reports that the window has reached a stage of its start: the desktop prints it when it
 * traces its start for the start-up benchmark.
 */
export function markStartup(stage: string): void {
  globalThis.window?.pivoineHost?.markStartup?.(stage);
}

let firstScreenShown: () => void = () => undefined;
const firstScreen = new Promise<void>((resolve) => {
  firstScreenShown = resolve;
});
let firstScreenOrLater: Promise<void> | undefined;

/**
 * Reports that the window's first screen has been painted: the last stage of the start-up
 * trace, and the moment afterFirstScreen() waits for. Later screens may report it again.
 */
export function markFirstScreen(): void {
  const shown = () => {
    markStartup('first-screen');
    firstScreenShown();
  };
  if (typeof requestAnimationFrame !== 'function') {
    shown();
    return;
  }
  // The frame's callbacks run before its painting; a task queued from one runs after it.
  requestAnimationFrame(() => setTimeout(shown, 0));
}

/** Resolves once the first screen has been painted, or 3 s after the first ask when a failed start shows none. */
export function afterFirstScreen(): Promise<void> {
  firstScreenOrLater ??= Promise.race([firstScreen, new Promise<void>((resolve) => setTimeout(resolve, 3000))]);
  return firstScreenOrLater;
}

// Files.

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('host:fs|readTextFile', { path });
}

/** A file's bytes; the host sends them as one base64 text. */
export async function readFile(path: string): Promise<Uint8Array> {
  const text = await invoke<string>('host:fs|readFile', { path });
  return Uint8Array.from(atob(text), (character) => character.charCodeAt(0));
}

export function writeFile(path: string, contents: string): Promise<void> {
  return invoke<void>('host:fs|writeFile', { path, contents });
}

export function createDir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  return invoke<void>('host:fs|createDir', { path, recursive: options.recursive ?? false });
}

export function renameFile(oldPath: string, newPath: string): Promise<void> {
  return invoke<void>('host:fs|renameFile', { oldPath, newPath });
}

export function removeFile(path: string): Promise<void> {
  return invoke<void>('host:fs|removeFile', { path });
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('host:fs|readDir', { path });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('host:fs|exists', { path });
}

// Paths.

export const BaseDirectory = { AppConfig: 21, Resource: 17 } as const;
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

export function resolvePath(path: string, directory: BaseDirectory): Promise<string> {
  return invoke<string>('host:path|resolvePath', { path, directory });
}

export function join(...paths: string[]): Promise<string> {
  return invoke<string>('host:path|join', { paths });
}

export function extname(path: string): Promise<string> {
  return invoke<string>('host:path|extname', { path });
}

// Picker.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** The chosen path, or null when the teacher cancels. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('host:dialog|open', { options });
}

// Web requests (the host allows the product web site only).

interface HttpResponse {
  status: number;
  ok: boolean;
  data: string;
}

/** The host could not give a client for web requests: no request was made. */
export class WebClientError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'WebClientError';
  }
}

/**
 * Fetches a text by GET; rejects when the answer is not a success, with a `WebClientError`
 * when no client could be had, otherwise with the host's text.
 */
export async function fetchText(url: string, timeoutSeconds: number): Promise<string> {
  let clientId: number;
  try {
    clientId = await invoke<number>('host:http|createClient', {});
  } catch (failure) {
    throw new WebClientError(String(failure));
  }
  try {
    const response = await invoke<HttpResponse>('host:http|httpRequest', {
      clientId,
      url,
      method: 'GET',
      timeout: timeoutSeconds,
    });
    if (!response.ok) throw `request failed with status ${response.status}`;
    return response.data;
  } finally {
    await invoke<void>('host:http|dropClient', { rid: clientId }).catch(() => undefined);
  }
}

// Shell, process and application.

export function openUrl(url: string): Promise<void> {
  return invoke<void>('host:shell|open', { path: url });
}

export function relaunch(): Promise<void> {
  return invoke<void>('host:process|relaunch', {});
}

export function getAppVersion(): Promise<string> {
  return invoke<string>('host:app|getVersion', {});
}

/** The product web site's address, or an empty text when the program names none. */
export function getWebsite(): Promise<string> {
  return invoke<string>('host:app|getWebsite', {});
}

export function platform(): Promise<string> {
  return invoke<string>('host:os|platform', {});
}
