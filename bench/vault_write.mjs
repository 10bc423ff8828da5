// vault_write of a 100 MB file through the harness, the way the page sends
// bytes (a JSON array of numbers): time to the reply and peak memory of both
// processes. Then vault_read of the same file back.
//
// Run by hand after `make build`: node bench/vault_write.mjs [harness]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, statSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const SIZE = 100 * 1024 * 1024;
const here = dirname(fileURLToPath(import.meta.url));
const harnessPath = resolve(process.argv[2] ?? process.env.VELUNARA_HARNESS_BINARY ?? join(here, '../build/velunara-harness'));
const peakMiB = (file) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(file, 'utf8'))?.[1] ?? NaN) / 1024;

const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
const vault = join(home, 'Coffre');
mkdirSync(vault);
const harness = spawn(harnessPath, [], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: harness.stdout, crlfDelay: Infinity })[Symbol.asyncIterator]();
const send = async (line) => {
  harness.stdin.write(line);
  return (await lines.next()).value;
};
await send(JSON.stringify({ cmd: 'vault_open', args: { root: vault } }) + '\n');

const bytes = new Uint8Array(SIZE);
for (let i = 0; i < SIZE; i++) bytes[i] = (i * 2654435761) >>> 24;
// Written piecewise: one JSON.stringify of 100 M numbers would not fit a string.
const t0 = performance.now();
const parts = ['{"cmd":"vault_write","args":{"rel":"Cours/gros.bin","bytes":['];
const STEP = 1 << 20;
for (let i = 0; i < SIZE; i += STEP) parts.push((i ? ',' : '') + Array.prototype.join.call(bytes.subarray(i, i + STEP), ','));
parts.push(']}}\n');
const tEncode = performance.now();
for (const p of parts) harness.stdin.write(p);
const reply = (await lines.next()).value;
const tWrite = performance.now();
console.log(`vault_write of ${SIZE / 1024 / 1024} MB: request text built in ${(tEncode - t0).toFixed(0)} ms, reply after ${(tWrite - tEncode).toFixed(0)} ms (${reply.slice(0, 80)})`);
console.log(`file on disk: ${statSync(join(vault, 'Cours/gros.bin')).size} bytes`);
console.log(`peak memory: harness ${peakMiB(`/proc/${harness.pid}/status`).toFixed(0)} MiB, node ${peakMiB('/proc/self/status').toFixed(0)} MiB`);
harness.stdin.end();
