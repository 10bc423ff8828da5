// The column snapshots of the bench vault's million review logs (twenty
// parts of 50,000 rows, about 4.2 MB each) brought into the page of the real
// window, with nothing else running: the time from each request to its bytes
// in the page, one part at a time and eight at once (as start-up asks them),
// the processor time the program and its web process used for it, and their
// peak memory after the start and after the transfers. The
// native side's own time to build the same parts is printed by
// `node bench/instantanes_natifs.mjs`; what is above it is the way over.
//
// Run by hand under X (or xvfb-run), after `make build` and a first run of
// bench/demarrage_window.mjs that kept its vaults:
//   VELUNARA_BENCH_COFFRES=<folder> xvfb-run -a node bench/transfert_window.mjs
// VELUNARA_BINARY chooses the program, VELUNARA_BENCH_TOURS the runs (3).
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { charge } from './lib/charge.mjs';
import { demarrerSurCoffre } from './lib/depart.mjs';
import { cpuOf, printPeaks } from './lib/processus.mjs';

const coffres = process.env.VELUNARA_BENCH_COFFRES;
const folder = coffres ? join(coffres, 'full/Velunara') : '';
if (!existsSync(join(folder, 'velunara.db'))) {
  console.error('no vault: set VELUNARA_BENCH_COFFRES (see bench/demarrage_window.mjs)');
  process.exit(2);
}
const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? 3);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const { program, fermer } = await demarrerSurCoffre(folder);
const d = program.driver;
try {
  await d.setScriptTimeout(600_000);
  // Once the start's own loading is over.
  await d.executeAsync(
    `const done = arguments[0];
     const check = () => performance.getEntriesByName("velunara:page jusqu'à la base prête").length ? setTimeout(done, 3000) : setTimeout(check, 50);
     check();`,
  );
  printPeaks(d, 'after the start, ');
  const bornes = (await program.invoke('db_query', { sql: 'SELECT min(rowid) AS a, max(rowid) AS b FROM review_logs', params: [] })).ok[0];
  const parts = [];
  for (let a = bornes.a; a <= bornes.b; a += 50_000) parts.push([a, a + 49_999]);
  for (let tour = 0; tour < TOURS; tour++) {
    for (const enVol of [1, 8]) {
      const avant = cpuOf(d);
      const r = await d.executeAsync(
        `const [parts, enVol, done] = arguments;
         // One request on the page's channel; resolves with the body's bytes.
         const demander = (sql, params) => new Promise((resolve, reject) => {
           const id = 700000000 + Math.floor(Math.random() * 1e8);
           const onReply = (e) => {
             const s = e.detail, a = s.indexOf('\\n');
             if (Number(s.slice(0, a)) !== id) return;
             document.removeEventListener('velunara:reponse', onReply);
             const kind = s[a + 1], payload = s.slice(a + 3);
             if (kind === 'y') resolve(Uint8Array.fromBase64(payload).byteLength);
             else if (kind === 'x') fetch('/__octets/' + payload).then((r) => r.arrayBuffer()).then((b) => resolve(b.byteLength), reject);
             else reject(new Error(s.slice(0, 200)));
           };
           document.addEventListener('velunara:reponse', onReply);
           document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id, cmd: 'db_query_columns', args: { sql, params } }) }));
         });
         (async () => {
           const t0 = performance.now();
           const durees = [];
           let octets = 0;
           let suivante = 0;
           const file = async () => {
             while (suivante < parts.length) {
               const [a, b] = parts[suivante++];
               const t = performance.now();
               const n = await demander('SELECT * FROM review_logs WHERE rowid BETWEEN ? AND ?', [a, b]);
               octets += n;
               durees.push(performance.now() - t);
             }
           };
           await Promise.all(Array.from({ length: enVol }, file));
           done({ total: performance.now() - t0, durees, octets });
         })().catch((e) => done({ error: String(e) }));`,
        parts,
        enVol,
      );
      if (r.error) throw new Error(r.error);
      const apres = cpuOf(d);
      console.log(
        `run ${tour + 1}, ${enVol} at once: ${parts.length} parts, ${(r.octets / 1e6).toFixed(1)} MB in ${r.total.toFixed(0)} ms ` +
          `(a part: median ${median(r.durees).toFixed(0)} ms); processor time: velunara ${apres[0] - avant[0]} ms, web process ${apres[1] - avant[1]} ms; machine load ${charge()}`,
      );
    }
  }
  printPeaks(d, 'after the transfers, ');
} finally {
  await fermer();
}
