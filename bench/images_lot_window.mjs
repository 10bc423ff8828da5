// The pictures of a deck import written from the page in the real window:
// 1,000 files of 40 KB into `_Images`, time from the first request to the
// last reply. Two ways:
//   - "lot": one vault_write_many, the files' bytes in one binary body (what
//     the import does: one disk sync pass for all);
//   - "un-par-un": one vault_write per file, eight in flight, each file's
//     bytes as a JSON array of numbers as the bridge sends bodies under 64 KiB
//     (what the import did before: two disk syncs per file).
// Each way writes into an empty folder; prints the median of the runs.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/images_lot_window.mjs [ways, comma-separated]
// VELUNARA_BINARY chooses the program; VELUNARA_BENCH_IMAGES the number of
// files (default 1,000), VELUNARA_BENCH_TOURS the runs per way (default 3).
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';

const ways = (process.argv[2] ?? 'lot,un-par-un').split(',');
const FILES = Number(process.env.VELUNARA_BENCH_IMAGES ?? 1000);
const RUNS = Number(process.env.VELUNARA_BENCH_TOURS ?? 3);
const SIZE = 40 * 1024;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const program = await startProgram();
const d = program.driver;
try {
  await d.setScriptTimeout(900_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  const opened = await program.invoke('vault_open', { root: program.vault });
  if (opened.err) throw new Error(opened.err);
  const results = Object.fromEntries(ways.map((w) => [w, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const way of ways) {
      rmSync(join(program.vault, '_Images'), { recursive: true, force: true });
      const figures = await d.executeAsync(
        `const [way, count, size, run, done] = arguments;
         const ask = (cmd, args) => new Promise((resolve) => {
           const id = 800000000 + Math.floor(Math.random() * 1e8);
           const onReply = (e) => {
             if (!e.detail.startsWith(id + '\\n')) return;
             document.removeEventListener('velunara:reponse', onReply);
             resolve(e.detail.slice(String(id).length + 1));
           };
           document.addEventListener('velunara:reponse', onReply);
           document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id, cmd, args }) }));
         });
         const value = (reply) => {
           if (!reply.startsWith('o\\n')) throw new Error(reply);
           return JSON.parse(reply.slice(2));
         };
         (async () => {
           const files = Array.from({ length: count }, (_, i) => {
             const bytes = new Uint8Array(size);
             for (let k = 0; k < size; k++) bytes[k] = ((i + run) * 2654435761 + k * 40503) >>> 24;
             return { rel: '_Images/' + way + '-' + run + '-' + i + '.png', bytes };
           });
           const t0 = performance.now();
           if (way === 'lot') {
             const all = new Uint8Array(count * size);
             files.forEach((f, i) => all.set(f.bytes, i * size));
             const address = value(await ask('plugin:corps|reserver', { taille: all.byteLength }));
             const r = await fetch('/__corps/' + address, { method: 'POST', body: all });
             if (!r.ok) throw new Error(await r.text());
             const bilan = value(await ask('vault_write_many', {
               rels: files.map((f) => f.rel), tailles: files.map((f) => size), bytes: { corps: address },
             }));
             if (bilan.echecs.length > 0) throw new Error(JSON.stringify(bilan.echecs[0]));
           } else {
             let next = 0;
             const worker = async () => {
               while (next < files.length) {
                 const f = files[next++];
                 value(await ask('vault_write', { rel: f.rel, bytes: Array.from(f.bytes) }));
               }
             };
             await Promise.all(Array.from({ length: 8 }, worker));
           }
           done({ ms: performance.now() - t0 });
         })().catch((e) => done({ error: String(e) }));`,
        way,
        FILES,
        SIZE,
        run,
      );
      if (figures.error) throw new Error(figures.error);
      results[way].push(figures.ms);
      console.log(`  run ${run + 1}, ${way}: ${figures.ms.toFixed(0)} ms`);
    }
  }
  for (const way of ways) {
    console.log(`${FILES} pictures of ${SIZE / 1024} KB (${way}): median ${median(results[way]).toFixed(0)} ms`);
  }
} finally {
  await program.stop();
}
