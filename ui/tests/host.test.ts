// The wrappers of shared/host.ts must send the host's exact service names and
// argument keys; a fake host records what goes over the wire.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as host from '../shared/host';
import type { PivoineHost } from '../shared/pivoine-host';

interface Sent {
  name: string;
  args: Record<string, unknown> | undefined;
}

let sent: Sent[];
let answers: Record<string, unknown>;
let failures: Record<string, unknown>;
const savedWindow = (globalThis as { window?: unknown }).window;

beforeEach(() => {
  sent = [];
  answers = {};
  failures = {};
  const fake: PivoineHost = {
    label: 'main',
    invoke: async (name, args) => {
      sent.push({ name, args });
      if (name in failures) throw failures[name];
      return name in answers ? answers[name] : null;
    },
    listen: async () => () => undefined,
    emit: async (event, payload, target) => {
      sent.push({ name: 'emit', args: { event, payload, target } });
      return null;
    },
    convertFileSrc: (path) => '/0f1e2d3c4b5a69788796a5b4c3d2e1f0/__pivoine/file/' + encodeURIComponent(path),
  };
  (globalThis as { window?: unknown }).window = { pivoineHost: fake };
});

afterEach(() => {
  (globalThis as { window?: unknown }).window = savedWindow;
});

describe('host wrappers', () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['readTextFile', () => host.readTextFile('/a/b.json'), 'host:fs|readTextFile', { path: '/a/b.json' }],
    ['writeFile', () => host.writeFile('/a/b.json', '{}'), 'host:fs|writeFile', { path: '/a/b.json', contents: '{}' }],
    ['createDir', () => host.createDir('/a/p', { recursive: true }), 'host:fs|createDir', { path: '/a/p', recursive: true }],
    ['renameFile', () => host.renameFile('/a', '/b'), 'host:fs|renameFile', { oldPath: '/a', newPath: '/b' }],
    ['exists', () => host.exists('/a'), 'host:fs|exists', { path: '/a' }],
    ['readDir', () => host.readDir('/a'), 'host:fs|readDir', { path: '/a' }],
    ['resolvePath', () => host.resolvePath('config.json', host.BaseDirectory.AppConfig), 'host:path|resolvePath', { path: 'config.json', directory: 21 }],
    ['join', () => host.join('/a', 'pictures', 'x.jpg'), 'host:path|join', { paths: ['/a', 'pictures', 'x.jpg'] }],
    ['extname', () => host.extname('x.jpg'), 'host:path|extname', { path: 'x.jpg' }],
    ['openDialog', () => host.openDialog({ directory: true }), 'host:dialog|open', { options: { directory: true } }],
    ['openUrl', () => host.openUrl('https://example.org/'), 'host:shell|open', { path: 'https://example.org/' }],
    ['relaunch', () => host.relaunch(), 'host:process|relaunch', {}],
    ['getAppVersion', () => host.getAppVersion(), 'host:app|getVersion', {}],
    ['getWebsite', () => host.getWebsite(), 'host:app|getWebsite', {}],
    ['platform', () => host.platform(), 'host:os|platform', {}],
  ];

  it.each(cases)('%s sends its name and arguments', async (_wrapper, call, name, args) => {
    await call();
    expect(sent).toEqual([{ name, args }]);
  });
});

describe('readFile', () => {
  it('turns the base64 text the host sends back into bytes', async () => {
    answers['host:fs|readFile'] = 'AP8QgA==';
    await expect(host.readFile('/a/b.bin')).resolves.toEqual(new Uint8Array([0, 255, 16, 128]));
    expect(sent).toEqual([{ name: 'host:fs|readFile', args: { path: '/a/b.bin' } }]);
  });
});

describe('fetchText', () => {
  it('creates a client, requests by GET and drops the client', async () => {
    answers['host:http|createClient'] = 7;
    answers['host:http|httpRequest'] = { status: 200, ok: true, data: '1.2.3' };
    await expect(host.fetchText('https://example.org/version', 30)).resolves.toBe('1.2.3');
    expect(sent).toEqual([
      { name: 'host:http|createClient', args: {} },
      { name: 'host:http|httpRequest', args: { clientId: 7, url: 'https://example.org/version', method: 'GET', timeout: 30 } },
      { name: 'host:http|dropClient', args: { rid: 7 } },
    ]);
  });

  it('drops the client when the request fails, and rejects with the error text', async () => {
    answers['host:http|createClient'] = 3;
    failures['host:http|httpRequest'] = 'url not allowed on the configured scope: https://elsewhere/';
    await expect(host.fetchText('https://elsewhere/', 5)).rejects.toBe('url not allowed on the configured scope: https://elsewhere/');
    expect(sent.at(-1)).toEqual({ name: 'host:http|dropClient', args: { rid: 3 } });
  });

  it('rejects an answer that is not a success rather than passing an error page on as the text', async () => {
    answers['host:http|createClient'] = 4;
    answers['host:http|httpRequest'] = { status: 404, ok: false, data: '<html>Not found</html>' };
    await expect(host.fetchText('https://example.org/version', 30)).rejects.toBe('request failed with status 404');
    expect(sent.at(-1)).toEqual({ name: 'host:http|dropClient', args: { rid: 4 } });
  });
});

describe('events and errors', () => {
  it('emits to every window, or to one window by label', async () => {
    await host.emit('save-settings', { a: 1 });
    await host.emitTo('print', 'print-data');
    expect(sent).toEqual([
      { name: 'emit', args: { event: 'save-settings', payload: { a: 1 }, target: undefined } },
      { name: 'emit', args: { event: 'print-data', payload: null, target: 'print' } },
    ]);
  });

  it('rejects with a string whatever the transport threw', async () => {
    failures['host:os|platform'] = new Error('transport down');
    await expect(host.platform()).rejects.toBe('transport down');
    (globalThis as { window?: unknown }).window = {};
    await expect(host.getAppVersion()).rejects.toBe('the host interface is missing from this page');
  });

  it('gives the window label and local-file URLs from the host', () => {
    expect(host.windowLabel()).toBe('main');
    expect(host.convertFileSrc('/d/pictures/a b.jpg')).toBe('/0f1e2d3c4b5a69788796a5b4c3d2e1f0/__pivoine/file/%2Fd%2Fpictures%2Fa%20b.jpg');
  });
});
