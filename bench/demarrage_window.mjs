// Start-up of the real window on the generated vaults: time from the page's
// start to the first screen that is not "Chargement…" (the home screen, drawn
// before the review logs are in memory), the time until every table is in
// memory (the local database ready), the breakdown, and the peak memory of
// the program and its web process and the processor time they used until
// then (which the machine's load stretches much less than the times).
//
// The vaults come from the local database's generator (bench/localdb): the
// full one (50,000 notes, 100,000 cards, 1,000,000 review logs, 2,000
// documents) and a small one (5,000 cards, 50,000 logs). Generating the full
// one takes about a minute; VELUNARA_BENCH_COFFRES=<folder> keeps both there
// and reuses them at the next run.
//
// The breakdown comes from the page's own performance measures (names
// "velunara:…"): the native side's time to build the tables' replies, their
// transfer into the page, decoding, filling memory; "first screen's frame" is
// the time from the page's start to the animation frame that paints the first
// screen (the page's own "premier écran" when it has it, as this script may
// start polling after that frame), "page free" the time until the page's thread next runs a task after
// it (work put off until that screen is drawn counts there, not before).
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/demarrage_window.mjs [full|small|both] (default both)
// VELUNARA_BINARY chooses the program, VELUNARA_BENCH_TOURS the runs (3),
// VELUNARA_BENCH_APRES the wait before the peaks are read again (6000 ms, 0: not);
// VELUNARA_BENCH_CHRONOLOGIE=1 also prints each run's timeline: every measure
// of 1 ms or more and every mark, with its start. VELUNARA_BENCH_LANGUE=fr|en
// chooses the interface language (a short start before each run stores the
// choice); otherwise the page takes the device's, English here under LANG=C.
// Each run measures the first start on a new HOME; VELUNARA_BENCH_DEPART=suivant
// measures a start that follows another one on the same HOME instead (a
// student opening the program again).
//
// Absolute times move two to four times with the machine's load, so each run
// prints the load and, right after the start, the floor: SQLite's own read of
// every value of the same vault (`plancher`), and the start's figures as
// ratios of it.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { cpuOf, printPeaks } from './lib/processus.mjs';
import { charge } from './lib/charge.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const which = process.argv[2] ?? 'both';
const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? 3);
const CHRONOLOGIE = process.env.VELUNARA_BENCH_CHRONOLOGIE === '1';
const LANGUE = process.env.VELUNARA_BENCH_LANGUE;
const APRES = Number(process.env.VELUNARA_BENCH_APRES ?? 6000);
const SUIVANT = process.env.VELUNARA_BENCH_DEPART === 'suivant';
const coffres = process.env.VELUNARA_BENCH_COFFRES ?? mkdtempSync(join(tmpdir(), 'velunara-bench-'));

// Generates (once) a vault at `<coffres>/<name>/Velunara` through the local
// database benchmark, which keeps it when VELUNARA_BENCH_COFFRE is set.
function vault(name, scale) {
  const home = join(coffres, name);
  const folder = join(home, 'Velunara');
  if (!existsSync(join(folder, 'velunara.db'))) {
    mkdirSync(home, { recursive: true });
    console.log(`generating the ${name} vault in ${folder}…`);
    const r = spawnSync('node', [join(root, 'bench/localdb.mjs')], {
      env: { ...process.env, VELUNARA_BENCH_COFFRE: home, VELUNARA_BENCH_ECHELLE: String(scale), VELUNARA_BENCH_TOURS: '1' },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    if (r.status !== 0) throw new Error('the generator failed');
  }
  return folder;
}

// SQLite's own read of every value of every table of the vault, in ms: the
// sqlite3 shell loads each value of each row (as bytes, so that nothing is
// converted or printed) and adds up their sizes, one query per table.
function plancher(folder) {
  const base = join(folder, 'velunara.db');
  const colonnes = spawnSync(
    'sqlite3',
    ['-readonly', base, "SELECT m.name, p.name FROM sqlite_schema m, pragma_table_info(m.name) p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%'"],
    { encoding: 'utf8' },
  );
  if (colonnes.status !== 0) return NaN;
  const parTable = new Map();
  for (const ligne of colonnes.stdout.split('\n').filter(Boolean)) {
    const [t, c] = ligne.split('|');
    parTable.set(t, [...(parTable.get(t) ?? []), c]);
  }
  const q = (nom) => `"${nom.replaceAll('"', '""')}"`;
  const script = [...parTable].map(([t, cs]) => `SELECT ${cs.map((c) => `sum(length(CAST(${q(c)} AS BLOB)))`).join(' + ')} FROM ${q(t)};`).join('\n');
  const t0 = performance.now();
  const r = spawnSync('sqlite3', ['-readonly', base], { input: script, stdio: ['pipe', 'ignore', 'inherit'] });
  return r.status === 0 ? performance.now() - t0 : NaN;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function measure(name, folder) {
  const rows = [];
  for (let run = 0; run < TOURS; run++) {
    // A new HOME each run (no view cache from the run before); the window
    // finds the vault through the memo of the last vault the first time.
    const home = mkdtempSync(join(tmpdir(), 'velunara-bench-home-'));
    mkdirSync(join(home, '.config/app.velunara.fr'), { recursive: true });
    const env = { HOME: home, XDG_CONFIG_HOME: join(home, '.config') };
    if (LANGUE) {
      // No vault remembered yet: the page only stores the language.
      const avant = await startProgram({ home, env });
      await avant.driver.execute(`localStorage.setItem('velunara.langue', arguments[0]);`, LANGUE);
      await avant.stopAndWait();
    }
    writeFileSync(join(home, '.config/app.velunara.fr/dernier-coffre.txt'), folder);
    if (SUIVANT) {
      // The student opening the program again: one start on the same HOME
      // before, until every table is in memory (the page then remembers the
      // vault and asks the native side for it no more).
      const avant = await startProgram({ home, env });
      await avant.driver.setScriptTimeout(600_000);
      await avant.driver.executeAsync(
        `const done = arguments[0];
         const check = () => performance.getEntriesByName("velunara:page jusqu'à la base prête").length ? done() : setTimeout(check, 20);
         check();`,
      );
      await avant.stopAndWait();
    }
    const program = await startProgram({ home, env });
    try {
      await program.driver.setScriptTimeout(600_000);
      const first = await program.driver.executeAsync(
        `const done = arguments[0];
         const check = () => {
           const r = document.getElementById('root');
           if (!r || !r.firstElementChild || r.querySelector('.chargement')) return setTimeout(check, 20);
           const seen = performance.now();
           requestAnimationFrame(() => {
             const frame = performance.now();
             setTimeout(() => done({ seen, frame, painted: performance.now() }));
           });
         };
         check();`,
      );
      // The home screen comes before the review logs are in memory: the
      // breakdown and the memory peaks are read once every table is there.
      const ready = await program.driver.executeAsync(
        `const done = arguments[0];
         const check = () => {
           const m = performance.getEntriesByName("velunara:page jusqu'à la base prête")[0];
           if (!m) return setTimeout(check, 20);
           done(m.startTime + m.duration);
         };
         check();`,
      );
      const cpu = cpuOf(program.driver);
      const measures = await program.driver.execute(
        `return performance.getEntriesByType('measure').filter((m) => m.name.startsWith('velunara:'))
           .map((m) => [m.name, m.duration]);`,
      );
      if (run === 0) console.log(`${name}: page in ${await program.driver.execute('return document.documentElement.lang;')}`);
      const parts = {};
      for (const [n, d] of measures) parts[n] = (parts[n] ?? 0) + d;
      // The page's own measure of that frame when it has one: this script
      // may start polling after the first screen is already painted.
      const ecran = parts['velunara:premier écran'];
      if (ecran !== undefined) first.frame = Math.min(first.frame, ecran);
      const sol = plancher(folder);
      rows.push({ first: first.painted, frame: first.frame, ready, parts, sol, cpu });
      const text = Object.entries(parts)
        .map(([n, d]) => `${n.replace('velunara:', '')} ${d.toFixed(0)}`)
        .join(', ');
      console.log(
        `${name} run ${run + 1}: first screen's frame after ${first.frame.toFixed(0)} ms, page free after ${first.painted.toFixed(0)} ms, every table in memory after ${ready.toFixed(0)} ms [${text}]`,
      );
      console.log(`  machine load ${charge()}; SQLite's own read of every value ${sol.toFixed(0)} ms: first screen's frame ${(first.frame / sol).toFixed(2)}×, every table in memory ${(ready / sol).toFixed(2)}×`);
      console.log(`  processor time used until every table was in memory: velunara ${cpu[0]} ms, web process ${cpu[1]} ms`);
      printPeaks(program.driver, '  ');
      // The work put off until the window is idle (the review logs' indexes,
      // the analysis) comes after: the peaks again once it is done.
      if (APRES > 0) {
        await new Promise((r) => setTimeout(r, APRES));
        printPeaks(program.driver, `  ${APRES / 1000} s later, `);
      }
      if (CHRONOLOGIE) {
        const lignes = await program.driver.execute(
          `return [...performance.getEntriesByType('measure').filter((m) => m.duration >= 1), ...performance.getEntriesByType('mark')]
             .sort((a, b) => a.startTime - b.startTime)
             .map((m) => [m.startTime, m.duration, m.name]);`,
        );
        for (const [debut, duree, nom] of lignes) {
          console.log(`  ${debut.toFixed(0).padStart(6)} ms ${duree ? `+${duree.toFixed(0)}`.padStart(6) : '      '}  ${nom}`);
        }
      }
    } finally {
      // Once the program and its web processes have ended: one still
      // writing its caches would leave the folder behind.
      await program.stopAndWait();
      rmSync(home, { recursive: true, force: true });
    }
  }
  const names = [...new Set(rows.flatMap((r) => Object.keys(r.parts)))];
  console.log(`${name}: first screen's frame median ${median(rows.map((r) => r.frame)).toFixed(0)} ms over ${rows.length} runs`);
  console.log(`${name}: page free after it, median ${median(rows.map((r) => r.first)).toFixed(0)} ms`);
  console.log(`${name}: every table in memory, median ${median(rows.map((r) => r.ready)).toFixed(0)} ms`);
  console.log(`${name}: SQLite's own read of every value, median ${median(rows.map((r) => r.sol)).toFixed(0)} ms; ratios of it, median: first screen's frame ${median(rows.map((r) => r.frame / r.sol)).toFixed(2)}×, every table in memory ${median(rows.map((r) => r.ready / r.sol)).toFixed(2)}×`);
  console.log(`${name}: processor time until every table in memory, median: velunara ${median(rows.map((r) => r.cpu[0]))} ms, web process ${median(rows.map((r) => r.cpu[1]))} ms`);
  for (const n of names) console.log(`  ${n}: median ${median(rows.map((r) => r.parts[n] ?? 0)).toFixed(0)} ms`);
}

if (which === 'both' || which === 'small') await measure('small (5,000 cards, 50,000 logs)', vault('small', 0.05));
if (which === 'both' || which === 'full') await measure('full (100,000 cards, 1,000,000 logs)', vault('full', 1));
