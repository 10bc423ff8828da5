// The hostile files in the real window, handed as a student hands them: a
// timetable to the planner's import, archives and Anki packages to the deck
// list's import, a Word file opened in the group workspace, a note of 400 KB
// of '<img ' merged into a deck of the same name and exported for Anki, a
// leech of 16 KB of unclosed cloze heads in the difficult cards. For each:
// refused or handled (and the text shown), the time to that answer, the
// window's longest frozen period meanwhile (the longest gap between two
// animation frames, measured in the page) and the web process's resident
// memory above its idle size (VmRSS of the WebKitWebProcess, sampled every
// 10 ms from here). Then the legitimate progression archive (as
// bench/echange.mjs exports it) read through the same import: the longest
// gap, and the gap around the worker's answer that carries the parsed rows.
// Goals: frozen under 200 ms, under 300 MiB above idle.
//
// The files come from bench/hostiles/fichiers.ts (bundled here with Vite),
// the archive from bench/echange.mjs with VELUNARA_BENCH_ARCHIVE, kept in the
// temporary folder for the next runs. VELUNARA_BENCH_ECHELLE (default 1: 155
// MiB) scales the archive's vault down for quick runs; VELUNARA_BENCH_SEULEMENT
// = hostiles or archive runs one half (import: the archive's import alone, no export after).
//
// Run by hand after `make build` (needs Debian's `zstd`):
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/hostiles_window.mjs
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProgram, tempFolder } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';
import { childrenOf, comm, cpuFilMs, memoire, webProcesses } from './lib/processus.mjs';
import { suiviCollections } from './lib/collections.mjs';
import { resumeDesEchantillons, tachesLongues } from './lib/profil.mjs';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(racine, 'web');
const ECHELLE = process.env.VELUNARA_BENCH_ECHELLE ?? '1';
const MIO = 1024 * 1024;

// ---- The files ----

const exiger = createRequire(join(web, 'package.json'));
const vite = await import(pathToFileURL(exiger.resolve('vite')).href);
const construit = tempFolder('velunara-hostiles-');
await vite.build({
  root: web, configFile: false, logLevel: 'warn', publicDir: false,
  build: {
    ssr: join(racine, 'bench/hostiles/fichiers.ts'), outDir: join(construit, 'out'), emptyOutDir: true, minify: false,
    rollupOptions: { external: ['sql.js'], output: { format: 'es', entryFileNames: 'fichiers.mjs', paths: { 'sql.js': pathToFileURL(exiger.resolve('sql.js')).href } } },
  },
  ssr: { noExternal: true },
});
const { fichiersHostiles } = await import(pathToFileURL(join(construit, 'out', 'fichiers.mjs')).href);
const f = await fichiersHostiles();
const ecrire = (nom, octets) => {
  const chemin = join(construit, nom);
  writeFileSync(chemin, octets);
  return chemin;
};

const archive = join(tmpdir(), `velunara-progression-${ECHELLE}.zip`);
if (!existsSync(archive)) {
  console.log(`exporting the progression archive (scale ${ECHELLE}) with bench/echange.mjs…`);
  const r = spawnSync(process.execPath, [join(racine, 'bench/echange.mjs')], {
    env: { ...process.env, VELUNARA_BENCH_ARCHIVE: archive, VELUNARA_BENCH_ECHELLE: ECHELLE },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  if (r.status !== 0 || !existsSync(archive)) throw new Error('the archive was not exported');
}

// ---- The window ----

// PROFIL=1 samples the page's script with JavaScriptCore's own profiler over
// the archive's import and over the time after its answer, and prints the
// functions it was in and under (names are readable with the page built
// unminified: `cd web && npx vite build --minify false`, then `cmake --build build/cmake`).
const PROFIL = process.env.PROFIL === '1';
let echantillons = null;
// Each dump's traces are kept with the page's instant of the dump, to list the long script tasks they hold.
const traces = [];
async function profil() {
  echantillons = null;
  const instant = await d.execute('const t = performance.now(); __dumpAndClearSamplingProfilerSamples(); return t;');
  for (let i = 0; i < 1500 && echantillons === null; i++) await sleep(20);
  if (echantillons === null) return 'no samples';
  const garder = join(tmpdir(), `velunara-profil-${process.pid}-${traces.length}.json`);
  const resume = resumeDesEchantillons(echantillons, { garder });
  traces.push({ instant, fichier: garder });
  // Kept for a look at one stretch (the page's instant of the dump, then the file).
  return `${resume}\n    kept: ${instant.toFixed(0)}:${garder}`;
}

// VELUNARA_BENCH_GC=1: JavaScriptCore logs its collections; those of the
// time after the archive's answer are summed up.
const GC = process.env.VELUNARA_BENCH_GC === '1';
const { journal: journalGC, resume: collections, finies: collectionsFinies } = suiviCollections();

afficherCharge('start');
// With VELUNARA_BENCH_PERF, the engine also writes its compiled code's symbols for `perf inject --jit`
// (into VELUNARA_BENCH_JITDUMP, /tmp/velunara-jitdump by default).
const JITDUMP = process.env.VELUNARA_BENCH_PERF ? (process.env.VELUNARA_BENCH_JITDUMP ?? join(tmpdir(), 'velunara-jitdump')) : null;
if (JITDUMP) mkdirSync(JITDUMP, { recursive: true });
const program = await startProgram(
  PROFIL || GC || JITDUMP
    ? {
        env: {
          ...(PROFIL ? { JSC_exposeProfilersOnGlobalObject: '1', JSC_useSamplingProfiler: '1', JSC_sampleInterval: '1000' } : {}),
          ...(GC ? { JSC_logGC: '1' } : {}),
          ...(JITDUMP ? { JSC_useJITDump: '1', JSC_jitDumpDirectory: JITDUMP } : {}),
        },
        log: (texte) => {
          for (const m of texte.matchAll(/Dumped sampling profiler samples to (\S+)/g)) echantillons = m[1];
          if (GC) journalGC(texte);
        },
      }
    : {},
);
const d = program.driver;
await d.setScriptTimeout(600_000);
const rssWeb = () => memoire(webProcesses(d));
// The program's own process (the shell: the vault's files are written there).
const programme = (driver) => childrenOf(driver.process.pid).filter((p) => comm(p) === 'velunara');

await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
await d.execute(
  `localStorage.setItem('corvith.vaultRoot', arguments[0]);
   localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
   localStorage.setItem('velunara.langue', 'fr');`,
  program.vault,
);

// The Word file is a document of a group, as the library imports it.
const T = "'2025-01-01T00:00:00.000Z'";
await d.navigate('velunara://app/library');
await d.waitFor('return !!document.querySelector(".bib-entete")', { timeout: 30000 });
for (const q of [
  `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'L2', 0, ${T})`,
  `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'S1', 0, ${T})`,
  `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardio', 0, ${T})`,
  `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Echo', 0, ${T})`,
  `INSERT INTO documents (id, chapter_id, subject_id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dt', 'c1', 'm1', 'Notes', 'text', NULL, 0, ${T}, ${T})`,
  `INSERT INTO documents (id, chapter_id, subject_id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dw', 'c1', 'm1', 'Piège', 'docx', 'piege.docx', 1, ${T}, ${T})`,
  `INSERT INTO _meta (k, v) VALUES ('docFiles', '{"dw":"Cours/Piège/Piège.docx"}') ON CONFLICT(k) DO UPDATE SET v = excluded.v`,
]) {
  const r = await program.invoke('db_exec', { sql: q, params: [] });
  if (r.err) throw new Error(r.err);
}
mkdirSync(join(program.vault, 'Cours', 'Piège'), { recursive: true });
writeFileSync(join(program.vault, 'Cours', 'Piège', 'Piège.docx'), f.ment);

// ---- One case ----

// Counts the gaps between animation frames from now on, and the arrival of
// every worker message (the time its handler starts and how long it ran).
const SONDE = `
  const s = (window.__sonde = { pire: 0, gaps: [], messages: [], marche: true, dernier: performance.now() });
  const frame = () => {
    const t = performance.now();
    const gap = t - s.dernier;
    if (gap > s.pire) s.pire = gap;
    if (gap > 100) s.gaps.push([Math.round(t - gap), Math.round(gap)]);
    s.dernier = t;
    if (s.marche) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // The page's thread held (a 4 ms timer late by over 50 ms), to tell its own long tasks from frames waiting on painting.
  s.tenu = []; s.tic = performance.now();
  const minuterie = () => { const t = performance.now(); if (t - s.tic > 50) s.tenu.push([Math.round(s.tic), Math.round(t - s.tic)]); s.tic = t; if (s.marche) setTimeout(minuterie, 4); };
  setTimeout(minuterie, 4);
  if (!window.__workerSonde) {
    window.__workerSonde = true;
    const Origine = window.Worker;
    window.Worker = class extends Origine {
      set onmessage(f) {
        super.onmessage = (e) => {
          const t = performance.now();
          try { return f(e); } finally { window.__sonde?.messages.push([Math.round(t), Math.round(performance.now() - t)]); }
        };
      }
      get onmessage() { return super.onmessage; }
    };
  }`;

async function pret(adresse, selecteur) {
  await d.navigate(`velunara://app/${adresse}`);
  await d.waitFor(`return !!document.querySelector(${JSON.stringify(selecteur)})`, { timeout: 30000 });
  // Idle: the page drawn and settled.
  await sleep(2000);
  const mesures = [];
  for (let i = 0; i < 5; i++) {
    mesures.push(rssWeb());
    await sleep(100);
  }
  return mesures.sort((a, b) => a - b)[2];
}

async function cas({ nom, octets, page, pret: selecteurPret, donner, issue, delai = 600_000, apres = 0, genre = '' }) {
  const repos = await pret(page, selecteurPret);
  let pic = repos;
  let t0;
  // When the peak came, in ms from the handing (to set beside the page's measures).
  let quandPic = 0;
  // The page's thread's processor time (ms) with the time it was read, for the phases' share of it (`phases`).
  const fil = [];
  const echantillons = setInterval(() => {
    const web = webProcesses(d);
    if (apres > 0 && t0 !== undefined && web.length > 0) fil.push([Date.now(), cpuFilMs(web[0])]);
    const m = rssWeb();
    if (m > pic) {
      pic = m;
      quandPic = Date.now();
    }
    // The size every second for 10 s from the handing (the file read, the worker's first pass), then every 5 s,
    // to see what the peak is made of (held rows, or garbage collected late).
    const prochain = courbe.length <= 10 ? 1000 * courbe.length : 10_000 + 5000 * (courbe.length - 10);
    if (apres > 0 && t0 !== undefined && Date.now() - t0 >= prochain) courbe.push(m);
  }, 10);
  const courbe = [];
  await d.execute(SONDE);
  if (PROFIL && apres > 0) await profil();
  // VELUNARA_BENCH_PERF=import (or export): `perf` samples the web process over the import (the export)
  // itself, stamped with the monotonic clock; the page's instant p (its measures, its gaps) is the
  // monotonic millisecond p + the offset printed here, so that `perf script` shows what its threads ran
  // in a gap the script profile leaves empty (the engine's own work: replies copied in, its memory
  // measured). Over the export the program's own process is sampled too (it writes the file).
  let perfImport = null;
  if (genre !== '' && process.env.VELUNARA_BENCH_PERF === genre && webProcesses(d).length > 0) {
    const origine = await d.execute('return performance.timeOrigin');
    const monotone = Number(process.hrtime.bigint()) / 1e6;
    const fichier = join(tmpdir(), `velunara-${genre}.perf`);
    const pids = [...webProcesses(d), ...(genre === 'export' ? programme(d) : [])];
    console.log(`  perf over the ${genre} in ${fichier}; the page's instant + ${(origine - (Date.now() - monotone)).toFixed(1)} ms = the monotonic clock`);
    // VELUNARA_BENCH_PERF_EVENTS: more events beside the samples (say syscalls:sys_enter_madvise,syscalls:sys_enter_munmap).
    const evenements = (process.env.VELUNARA_BENCH_PERF_EVENTS ?? '').split(',').filter(Boolean).flatMap((e) => ['-e', e]);
    const echantillons = evenements.length > 0 ? ['-e', 'cpu-clock', ...evenements] : [];
    perfImport = spawn('perf', ['record', '-k', 'CLOCK_MONOTONIC', '-F', '997', '-g', ...echantillons, '-o', fichier, '-p', pids.join(',')], { stdio: 'ignore' });
    // Let perf attach to every thread before the handing.
    await sleep(1000);
  }
  const debut = await d.execute('return performance.now()');
  t0 = Date.now();
  const gcT0 = performance.now();
  await donner();
  const { refuse, texte } = await d.waitFor(issue, { timeout: delai, every: 50 });
  const duree = Date.now() - t0;
  if (perfImport) {
    // perf may have ended already (an event it refused): its exit is not awaited then.
    if (perfImport.exitCode === null && perfImport.signalCode === null) {
      const fin = new Promise((fait) => perfImport.on('exit', fait));
      perfImport.kill('SIGINT');
      await fin;
    }
  }
  // Two more frames, so that a freeze just ended is counted.
  const sonde = await d.executeAsync(
    `const done = arguments[0];
     requestAnimationFrame(() => requestAnimationFrame(() => { window.__sonde.marche = false; done(window.__sonde); }));`,
  );
  // With `apres`, the frames of that many ms more: what the answer sets off
  // (the lists drawn again, followers brought up to date) shows there.
  if (apres > 0) {
    if (PROFIL) console.log(`  profile until the answer: ${await profil()}`);
    const gcDebut = performance.now();
    // VELUNARA_BENCH_PERF=1: `perf` samples the web process over that time (where its main thread waits outside the script).
    const perf = process.env.VELUNARA_BENCH_PERF === '1' && webProcesses(d).length > 0
      ? spawn('perf', ['record', '-F', '999', '-g', '-o', join(tmpdir(), 'velunara-apres.perf'), '-p', webProcesses(d).join(','), '--', 'sleep', String(apres / 1000)], { stdio: 'ignore' })
      : null;
    const suite = await d.executeAsync(
      `const done = arguments[1];
       const s = window.__sonde;
       const debut = performance.now();
       s.marche = true; s.dernier = debut; s.pire = 0; s.gaps = [];
       // Beside the frames, a timer every 4 ms: its late runs are the page's thread held (script, style,
       // layout), where a frame late while the timer keeps time waits on the painting and compositing threads.
       const tenu = []; let tic = debut; let fini = false;
       const minuterie = () => { const t = performance.now(); if (t - tic > 50) tenu.push([Math.round(tic), Math.round(t - tic)]); tic = t; if (!fini) setTimeout(minuterie, 4); };
       setTimeout(minuterie, 4);
       const frame = () => { const t = performance.now(); const gap = t - s.dernier; if (gap > s.pire) s.pire = gap; if (gap > 50) s.gaps.push([Math.round(t - gap), Math.round(gap)]); s.dernier = t;
         if (t - debut < arguments[0]) requestAnimationFrame(frame); else { fini = true; done({ pire: s.pire, gaps: s.gaps, tenu }); } };
       requestAnimationFrame(frame);`,
      apres,
    );
    sonde.apres = suite;
    if (perf) {
      await new Promise((fait) => perf.on('exit', fait));
      const r = spawnSync('perf', ['report', '-i', join(tmpdir(), 'velunara-apres.perf'), '--stdio', '--no-children', '--sort', 'comm,dso', '--percent-limit', '1.5', '-g', 'none'], { encoding: 'utf8' });
      console.log(`  perf of the web process after the answer:\n${r.stdout.split('\n').filter((l) => l && !l.startsWith('#')).slice(0, 30).join('\n')}`);
    }
    if (GC) console.log(`  collections in the ${apres} ms after the answer: ${collections(gcDebut, performance.now())}`);
    if (PROFIL) {
      console.log(`  profile of the ${apres} ms after the answer: ${await profil()}`);
      // The script's runs of 100 ms or more from the handing on (ms from the handing), and what they ran under.
      console.log('  script tasks of 100 ms or more (start+length from the handing):');
      for (const t of tachesLongues(traces, debut, debut, { seuil: 100 })) console.log(`    ${t}`);
    }
  }
  clearInterval(echantillons);
  pic = Math.max(pic, rssWeb());
  console.log(
    `${nom.padEnd(48)} ${String(octets).padStart(9)} B  ${(refuse ? 'refused' : 'handled').padEnd(8)} ${String(duree).padStart(6)} ms  ` +
      `frozen ${sonde.pire.toFixed(0).padStart(5)} ms  +${((pic - repos) / MIO).toFixed(0).padStart(4)} MiB (idle ${(repos / MIO).toFixed(0)})  ${texte.replace(/\s+/g, ' ').slice(0, 110)}`,
  );
  if (apres > 0 && GC) {
    // The collections that paused the page 100 ms or more until the answer, in ms from the handing (as read here).
    const longues = collectionsFinies.filter((c) => c.t >= gcT0 && c.t < gcT0 + duree && c.pause >= 100);
    console.log(`  collections until the answer: ${collections(gcT0, gcT0 + duree)}; at (ms from the handing): ${longues.map((c) => `${Math.round(c.t - gcT0)}+${c.pause.toFixed(0)}`).join(' ') || 'none'}`);
  }
  if (apres > 0) {
    console.log(`  web process peak ${(pic / MIO).toFixed(0)} MiB, ${quandPic - t0} ms after the handing`);
    console.log(`  web process every second for 10 s from the handing, then every 5 s (MiB): ${courbe.map((m) => (m / MIO).toFixed(0)).join(' ')}`);
  }
  // A page instant p is the wall clock's t0 + (p - debut).
  return { ...sonde, debut, fil: fil.map(([t, ms]) => [t - t0 + debut, ms]) };
}

const ISSUE_DECKS = `const m = document.querySelector('.iedeck');
  if (!m) return null;
  const alerte = m.querySelector('[role=alert]');
  if (alerte) return { refuse: true, texte: alerte.textContent };
  if (m.querySelector('.iedeck-attente') || !m.querySelector('.iedeck-rapport')) return null;
  return { refuse: false, texte: m.textContent };`;
const ISSUE_PLANNING = `const a = document.querySelector('.pl-avis');
  return a ? { refuse: a.textContent.startsWith('Import impossible'), texte: a.textContent } : null;`;
const ISSUE_WORD = `const e = document.querySelector('.eg-cours .bib-erreur');
  if (e) return { refuse: true, texte: e.textContent };
  const w = document.querySelector('.eg-word');
  return w ? { refuse: false, texte: w.textContent } : null;`;
const INPUT_DECKS = '.decks-page input[type=file]';
const parDecks = (nom, octets, fichier) => ({
  nom, octets: octets.length, page: 'flashcards', pret: INPUT_DECKS, issue: ISSUE_DECKS,
  donner: () => d.type(INPUT_DECKS, ecrire(fichier, octets)),
});

const SEULEMENT = process.env.VELUNARA_BENCH_SEULEMENT ?? ''; // 'hostiles', 'archive' or 'import' for a quick run
console.log(`case${' '.repeat(45)}file       outcome   time       window           web process`);
if (SEULEMENT !== 'archive' && SEULEMENT !== 'import') {
await cas({
  nom: 'timetable: a zone changing every minute', octets: f.ics.length, page: 'planning', pret: 'input.pl-fichier', issue: ISSUE_PLANNING,
  donner: () => d.type('input.pl-fichier', ecrire('piege.ics', f.ics)),
});
await cas(parDecks('zip: 64 entries just under the one-entry floor', f.eclatee, 'eclatee.zip'));
await cas(parDecks('progression: 21 M empty rows', f.dense, 'progression-dense.zip'));
await cas(parDecks('Anki: one 1 GiB zstd collection', f.collectionZstd, 'bombe.apkg'));
await cas(parDecks('Anki: six 1 GiB zstd media, each under its cap', f.sommeZstd, 'medias.apkg'));
await cas({
  nom: 'Word: 64 MiB declared as 100 bytes', octets: f.ment.length, page: 'library/groupe/c1?doc=dt', pret: '.eg-tiroir-bouton', issue: ISSUE_WORD,
  // Opened from the workspace's drawer, as a student picks it.
  donner: async () => {
    await d.execute('document.querySelector(".eg-tiroir-bouton").click()');
    await d.waitFor(`const b = [...document.querySelectorAll('.eg-tiroir .eg-entree')].find((x) => x.textContent.includes('Piège')); if (b) b.click(); return !!b;`);
  },
});
// The merge key: a deck of the same name imported a second time.
const { progressionDeTexte } = await import(pathToFileURL(join(construit, 'out', 'fichiers.mjs')).href);
await pret('flashcards', INPUT_DECKS);
await d.type(INPUT_DECKS, ecrire('piege-1.zip', progressionDeTexte('deck-piege-1', 'note-piege-1', f.tetesImg)));
await d.waitFor(ISSUE_DECKS, { timeout: 120_000 });
const seconde = progressionDeTexte('deck-piege-2', 'note-piege-2', f.tetesImg);
await cas({ ...parDecks("text: 400 KB of '<img ' (merge key)", seconde, 'piege-2.zip'), octets: f.tetesImg.length });
// The Anki sort field: the deck exported for Anki from its menu.
await cas({
  nom: "text: 400 KB of '<img ' (Anki export)", octets: f.tetesImg.length, page: 'flashcards', pret: '[data-deck="deck-piege-1"] .mvi-bouton', issue: ISSUE_DECKS,
  donner: async () => {
    await d.click('[data-deck="deck-piege-1"] .mvi-bouton');
    await d.execute(`[...document.querySelectorAll('[data-deck="deck-piege-1"] .mvi-item')].find((e) => e.textContent.includes('Exporter pour Anki')).click()`);
  },
});
// The leech list: a leech whose note is 16 KB of unclosed cloze heads.
await pret('flashcards', INPUT_DECKS);
await d.type(INPUT_DECKS, ecrire('sangsue.zip', progressionDeTexte('deck-sangsue', 'note-sangsue', f.cloze, true)));
await d.waitFor(ISSUE_DECKS, { timeout: 120_000 });
try {
  await cas({
  nom: 'text: 16 KB of unclosed cloze heads (leech list)', octets: f.cloze.length, page: 'flashcards', pret: '.compteur-sangsues', delai: 60_000,
  issue: `const m = document.querySelector('.modal.sangsues');
    return m && m.querySelector('.sangsues-tete .muted') ? { refuse: false, texte: m.textContent } : null;`,
  donner: () => d.execute('document.querySelector(".compteur-sangsues").closest("button").click()'),
});
} catch (e) {
  console.log(`text: 16 KB of unclosed cloze heads (leech list): no answer (${String(e?.message ?? e).slice(0, 80)})`);
}
afficherCharge('after the hostile files');
}

// ---- The legitimate archive ----

if (SEULEMENT !== 'hostiles') {
const legitime = await cas({
  nom: `progression archive (scale ${ECHELLE})`, octets: statSync(archive).size, page: 'flashcards', pret: INPUT_DECKS, issue: ISSUE_DECKS,
  donner: () => d.type(INPUT_DECKS, archive), apres: Number(process.env.VELUNARA_BENCH_APRES ?? '3000'), genre: 'import',
});
if (legitime.apres) {
  console.log(`  after the answer (${process.env.VELUNARA_BENCH_APRES ?? '3000'} ms more): longest gap ${legitime.apres.pire.toFixed(0)} ms; gaps over 50 ms: ${legitime.apres.gaps.map(([a, b]) => `${a}+${b}`).join(' ') || 'none'}; the page's thread held over 50 ms: ${legitime.apres.tenu.map(([a, b]) => `${a}+${b}`).join(' ') || 'never'}`);
}
const messages = legitime.messages.sort((a, b) => b[1] - a[1]);
const lourd = messages[0];
if (lourd) {
  // The gap that holds the heaviest worker answer: its arrival and handling.
  const autour = legitime.gaps.filter(([debut, gap]) => debut <= lourd[0] && lourd[0] <= debut + gap).map(([, gap]) => gap);
  console.log(`  heaviest worker answer: handled in ${lourd[1]} ms; the frame gap around it: ${autour.length ? Math.max(...autour) : 'under 100'} ms`);
}
console.log(`  frame gaps over 100 ms (start+length, ms): ${legitime.gaps.map(([a, b]) => `${a}+${b}`).join(' ') || 'none'}`);
const tenues = [...legitime.tenu].sort((a, b) => b[1] - a[1]);
console.log(`  the page's thread held over 50 ms until the answer: ${tenues.length} times, the longest ${tenues.slice(0, 8).map(([a, b]) => `${a}+${b}`).join(' ') || 'none'}`);
console.log(`  worker answers (arrival+handling, ms): ${legitime.messages.length} messages, first ${legitime.messages.map(([a]) => a).sort((a, b) => a - b)[0]}, last ${legitime.messages.map(([a]) => a).sort((a, b) => b - a)[0]}`);
await mesuresLongues(legitime.debut);
await phases('import', legitime.fil);
afficherCharge('after the import');

if (SEULEMENT !== 'import') {
// The same rows exported again from the deck list's menu ("Exporter toute la
// progression"), written into the vault's Exports folder.
const exporte = await cas({
  nom: `progression export (scale ${ECHELLE})`, octets: 0, page: 'flashcards', pret: INPUT_DECKS, issue: ISSUE_DECKS, genre: 'export',
  donner: async () => {
    await d.execute(`document.querySelector('.iedeck-pied .btn-add')?.click()`);
    await d.waitFor(`return !document.querySelector('.iedeck')`);
    await d.execute(`document.querySelector('.decks-page .mvi-bouton[aria-label="Autres actions"]').click()`);
    await d.waitFor(`const b = [...document.querySelectorAll('.mvi-item')].find((e) => e.textContent.includes('Exporter toute la progression')); if (b) b.click(); return !!b;`);
  },
});
console.log(`  frame gaps over 100 ms (start+length, ms): ${exporte.gaps.map(([a, b]) => `${a}+${b}`).join(' ') || 'none'}`);
await phases('export');
// The archive the window wrote, read by outside readers (CRC-32s checked).
const exports = join(program.vault, 'Exports');
const ecrite = readdirSync(exports).find((nom) => nom.endsWith('.zip'));
if (ecrite) {
  const chemin = join(exports, ecrite);
  const unzip = spawnSync('unzip', ['-tq', chemin], { encoding: 'utf8' }).status === 0 ? 'passes' : 'FAILS';
  const python = spawnSync('python3', ['-c', 'import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip() is None)', chemin], { encoding: 'utf8' }).stdout.trim() === 'True' ? 'passes' : 'FAILS';
  console.log(`  the archive written (${statSync(chemin).size} B): unzip -t ${unzip}, Python's zipfile ${python}`);
}
}
}

/** The page's measures of the import's or the export's phases ("velunara:import: …"), in order. */
// With `fil` (the page's thread's processor time over the page's instants), each phase's share of it:
// what the page's thread worked in a phase, which a loaded machine stretches far less than the phase.
async function phases(genre, fil = []) {
  const mesures = await d.execute(
    `const m = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('velunara:' + arguments[0]) || e.name.startsWith('velunara:zip') || e.name.startsWith('velunara:section en bloc') || e.name.startsWith('velunara:écriture en bloc'));
     performance.clearMeasures();
     return m.map((e) => [e.name.slice(9), Math.round(e.startTime), Math.round(e.duration)]);`,
    genre,
  );
  const filA = (p) => {
    const k = fil.findIndex(([t]) => t >= p);
    return k < 0 ? NaN : fil[k][1];
  };
  for (const [nom, debut, duree] of mesures) {
    const travail = filA(debut + duree) - filA(debut);
    console.log(`  ${nom.padEnd(40)} at ${String(debut).padStart(7)} ms: ${String(duree).padStart(6)} ms${Number.isFinite(travail) ? `  (page's thread ${travail} ms)` : ''}`);
  }
}
// With VELUNARA_BENCH_MESURES=N, the page's other measures ("velunara:…") of
// N ms or more since the import's start, to find the long tasks among them.
async function mesuresLongues(depuis) {
  const seuil = Number(process.env.VELUNARA_BENCH_MESURES ?? '0');
  if (!(seuil > 0)) return;
  const longues = await d.execute(
    `return performance.getEntriesByType('measure').filter((e) => e.name.startsWith('velunara:') && e.startTime >= arguments[0] && e.duration >= arguments[1])
       .map((e) => [e.name.slice(9), Math.round(e.startTime), Math.round(e.duration)]);`,
    depuis, seuil,
  );
  console.log(`  page measures of ${seuil} ms or more: ${longues.length}`);
  for (const [nom, debut, duree] of longues) console.log(`    ${nom.padEnd(40)} at ${String(debut).padStart(7)} ms: ${String(duree).padStart(6)} ms`);
}
afficherCharge('end');
await program.stop();
