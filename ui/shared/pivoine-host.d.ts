// The script interface the host injects into every page before its own scripts run.
// Only ui/shared/host.ts may use it.

export interface PivoineHostEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface PivoineHost {
  readonly label: string;
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: PivoineHostEvent) => void): Promise<() => void>;
  emit(event: string, payload?: unknown, target?: string | null): Promise<unknown>;
  convertFileSrc(path: string): string;
  /** Reports a stage of the window's start to the desktop's start-up trace; does nothing otherwise. */
  markStartup?(stage: string): void;
}

declare global {
  interface Window {
    pivoineHost?: PivoineHost;
  }
}
