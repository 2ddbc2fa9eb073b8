// Browser mode's server: time from process start to the address printed, and one page call's
// round trip (a call the host answers at once, so that the server's own part is what is
// timed), for each program given, the first being the reference. Prints figures; asserts
// nothing.
//   node bench/browser_server.mjs [runs] [program...]   (default: build/pivoine)
// A Windows program (a name ending in .exe) runs under Wine, in the prefix of a session that
// scripts/wine-session.sh opens (its server already running, as on a machine in use):
//   scripts/wine-session.sh node bench/browser_server.mjs 10 build/pivoine build-windows/pivoine.exe
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { cpuMs } from './process-time.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const runs = Number(process.argv[2] ?? 10);
const programs = process.argv.slice(3);
if (programs.length === 0) programs.push(process.env.PIVOINE_BIN ?? path.join(root, 'build', 'pivoine'));
const callsPerRun = 400;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];

const windowsPath = (local) => `Z:${local.replaceAll('/', '\\')}`;

function start(program) {
  const profile = mkdtempSync(path.join(tmpdir(), 'pivoine-bench-'));
  const underWine = program.endsWith('.exe');
  // Under Wine, the session's prefix takes its application-data folders from these.
  const wine = {};
  if (underWine) {
    for (const [name, folder] of [['PIVOINE_WINE_ROAMING', 'config'], ['PIVOINE_WINE_LOCAL', 'local']]) {
      mkdirSync(path.join(profile, folder));
      wine[name] = windowsPath(path.join(profile, folder));
    }
  }
  const started = performance.now();
  const [command, args] = underWine ? ['wine', [program, '--serve', '--port', '0']] : [program, ['--serve', '--port', '0']];
  const child = spawn(command, args, {
    env: { ...process.env, ...wine, XDG_CONFIG_HOME: path.join(profile, 'config'), HOME: profile, DISPLAY: '' },
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      // A Windows console program ends its lines with "\r\n".
      const line = text.split('\n').find((l) => l.startsWith('http://127.0.0.1:'));
      if (line && text.includes(line + '\n')) resolve({ address: line.trim(), ms: performance.now() - started, cpu: cpuMs(child.pid) });
    });
    child.on('exit', () => reject(new Error(`${program} ended`)));
  });
  const stop = async () => {
    // Under Wine, SIGINT reaches the program as a Ctrl+C; SIGTERM would end it at once.
    child.kill(underWine ? 'SIGINT' : 'SIGTERM');
    await new Promise((resolve) => child.on('exit', resolve));
    rmSync(profile, { recursive: true, force: true });
  };
  return { address, stop };
}


// One call at a time on one kept-alive connection, as a page's calls mostly go.
function call(agent, url, secret, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(url, {
      method: 'POST',
      agent,
      headers: { 'X-Pivoine-Secret': secret, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) },
    });
    request.on('response', (response) => {
      let text = '';
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => (response.statusCode === 200 ? resolve(text) : reject(new Error(`status ${response.statusCode}`))));
    });
    request.on('error', reject);
    request.end(body);
  });
}

async function measure(program) {
  const starts = [];
  const startCpu = [];
  const trips = [];
  const numberedTrips = [];
  for (let run = 0; run < runs; run += 1) {
    const running = start(program);
    const { address, ms, cpu } = await running.address;
    starts.push(ms);
    startCpu.push(cpu);
    const url = new URL(address);
    const secret = url.searchParams.get('secret');
    const invoke = `${url.origin}${url.pathname}__pivoine/invoke`;
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const plain = JSON.stringify({ name: 'host:app|getVersion', args: {} });
    for (let i = 0; i < 20; i += 1) await call(agent, invoke, secret, plain);  // warm-up
    for (let i = 0; i < callsPerRun; i += 1) {
      const t = performance.now();
      await call(agent, invoke, secret, plain);
      trips.push(performance.now() - t);
    }
    // Numbered as a page numbers them, under the id its script gives it.
    const script = await (await fetch(`${url.origin}${url.pathname}__pivoine/host.js`, { headers: { 'X-Pivoine-Secret': secret } })).text();
    const page = /const page = "([0-9a-f]+)"/.exec(script)[1];
    for (let seq = 1; seq <= callsPerRun; seq += 1) {
      const body = JSON.stringify({ name: 'host:app|getVersion', args: {}, page, seq });
      const t = performance.now();
      await call(agent, invoke, secret, body);
      numberedTrips.push(performance.now() - t);
    }
    agent.destroy();
    await running.stop();
  }
  return { starts, startCpu, trips, numberedTrips };
}

const rows = [];
for (const program of programs) rows.push({ program, ...(await measure(program)) });
const reference = rows[0];
const ratio = (value, base) => (base > 0 ? ` (${(value / base).toFixed(2)}×)` : '');
console.log(`${runs} starts and ${runs * callsPerRun} calls of each kind per program; medians, 90th percentile in brackets`);
for (const row of rows) {
  const startMs = median(row.starts);
  const tripUs = median(row.trips) * 1000;
  const numberedUs = median(row.numberedTrips) * 1000;
  console.log(row.program);
  console.log(`  start to address printed: ${startMs.toFixed(1)} ms${row === reference ? '' : ratio(startMs, median(reference.starts))}`);
  const cpu = median(row.startCpu);
  console.log(`    of which processor time: ${cpu.toFixed(1)} ms${row === reference ? '' : ratio(cpu, median(reference.startCpu))}`);
  console.log(
    `  call round trip:          ${tripUs.toFixed(0)} µs [${(percentile(row.trips, 0.9) * 1000).toFixed(0)}]` +
      `${row === reference ? '' : ratio(tripUs, median(reference.trips) * 1000)}`,
  );
  console.log(
    `  numbered call round trip: ${numberedUs.toFixed(0)} µs [${(percentile(row.numberedTrips, 0.9) * 1000).toFixed(0)}]` +
      `${row === reference ? '' : ratio(numberedUs, median(reference.numberedTrips) * 1000)}`,
  );
}
