// Large JSON replies crossing into the real window: 40 reads of 12,000
// review logs each (about 4 MB of JSON apiece, the size of a first pull's
// journals) asked one after the other through the page's own channel, each
// answered inside its reply or fetched from its one-time address, as the page
// does, and parsed. Prints, per run, the time of the 40 replies, how they
// came ("o" inside the reply, "b" fetched) and the window's longest frame
// gap meanwhile, with the machine's load; then the floor: the same 40
// commands through the stdin/stdout harness (the native command alone).
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/reponses_window.mjs
// VELUNARA_BENCH_COFFRES=<folder> keeps the bench vault (see
// bench/lib/grand-coffre.mjs); VELUNARA_BINARY chooses the program;
// RUNS the runs in one window (3).
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { demarrerSurCoffre } from './lib/depart.mjs';
import { grandCoffre } from './lib/grand-coffre.mjs';
import { charge } from './lib/charge.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const RUNS = Number(process.env.RUNS ?? 3);
const LECTURES = 40;
const LIGNES = 12_000;
const coffres = process.env.VELUNARA_BENCH_COFFRES ?? mkdtempSync(join(tmpdir(), 'velunara-bench-'));
const { folder } = grandCoffre(coffres);
const requete = (i) => ({ sql: 'SELECT * FROM review_logs WHERE rowid BETWEEN ? AND ?', params: [i * LIGNES + 1, (i + 1) * LIGNES] });

const MESURE = `
  const [requetes, fin] = arguments;
  let id = 900000000 + Math.floor(Math.random() * 1e6);
  const demander = (args) => new Promise((ok, ko) => {
    const mon = ++id;
    const ecoute = (e) => {
      const detail = e.detail;
      if (typeof detail !== 'string' || !detail.startsWith(mon + '\\n')) return;
      document.removeEventListener('velunara:reponse', ecoute);
      const a = detail.indexOf('\\n'), b = detail.indexOf('\\n', a + 1);
      const sorte = detail.slice(a + 1, b), charge = detail.slice(b + 1);
      if (sorte === 'o') ok([sorte, JSON.parse(charge)]);
      else if (sorte === 'b') fetch('/__reponse/' + encodeURIComponent(charge)).then((r) => r.json()).then((v) => ok([sorte, v]), ko);
      else ko(new Error(sorte + ' ' + charge.slice(0, 200)));
    };
    document.addEventListener('velunara:reponse', ecoute);
    document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id: mon, cmd: 'db_query', args }) }));
  });
  (async () => {
    let pire = 0, dernier = performance.now(), marche = true;
    const image = () => { const t = performance.now(); pire = Math.max(pire, t - dernier); dernier = t; if (marche) requestAnimationFrame(image); };
    requestAnimationFrame(image);
    const t0 = performance.now();
    let lignes = 0;
    const sortes = new Set();
    for (const args of requetes) {
      const [sorte, valeur] = await demander(args);
      lignes += valeur.length;
      sortes.add(sorte);
    }
    marche = false;
    fin({ ms: Math.round(performance.now() - t0), lignes, sortes: [...sortes].join(','), pire: Math.round(pire) });
  })().catch((e) => fin({ erreur: String(e) }));`;

async function plancher() {
  const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
  const child = spawn(join(root, 'build/velunara-harness'), [], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
  const attente = [];
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (ligne) => attente.shift()?.(ligne));
  const appeler = (cmd, args) =>
    new Promise((fin) => {
      attente.push(fin);
      child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  try {
    await appeler('vault_open', { root: folder });
    const t0 = performance.now();
    let octets = 0;
    for (let i = 0; i < LECTURES; i++) octets += (await appeler('db_query', requete(i))).length;
    return { ms: Math.round(performance.now() - t0), octets };
  } finally {
    await new Promise((fin) => {
      child.on('close', fin);
      child.stdin.end();
    });
  }
}

const { program, fermer } = await demarrerSurCoffre(folder);
const d = program.driver;
try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0', { timeout: 60000 });
  // The work put off after the first screen is done by then.
  await d.waitFor('return performance.now() > 10000', { timeout: 60000 });
  const requetes = Array.from({ length: LECTURES }, (_, i) => requete(i));
  for (let run = 1; run <= RUNS; run++) {
    const r = await d.executeAsync(MESURE, requetes);
    if (r.erreur) throw new Error(r.erreur);
    console.log(`run ${run}: ${LECTURES} replies of ${LIGNES} review logs (${r.lignes} rows) in ${r.ms} ms, came as "${r.sortes}", longest frame gap ${r.pire} ms  [load ${charge()}]`);
  }
} finally {
  await fermer();
}
const sol = await plancher();
console.log(`floor: the native command alone answers the same ${LECTURES} reads in ${sol.ms} ms (${(sol.octets / 2 ** 20).toFixed(0)} MiB of replies)  [load ${charge()}]`);
