// The first pull of a device's journals in the real window: three other
// devices' journals of 1,002,326 operations in all (bench/journal.mjs's: a
// snapshot of a generated vault, its review logs, 400 small files) arrive in
// the shared folder of a window whose vault is empty, as iCloud Drive would
// bring them; the window finds them at its next fingerprint poll and pulls.
// Prints the time from their arrival until every file is applied and the
// pulls' own time (the page's `velunara:tirage` measures), the longest gap
// between two animation frames meanwhile (and every gap over 100 ms), the web
// process's resident memory (idle before, peak during, its VmHWM), the
// pull's split (the page's `velunara:tirage lecture` and `stockage` measures), and the
// floor: the native command alone reading every file (`journal_lire` through
// the harness, one after another).
//
// The journals are written once by bench/journal.mjs (VELUNARA_BENCH_JOURNAUX)
// into a folder kept for the next runs: VELUNARA_BENCH_JOURNAUX names it
// (default: the temporary folder's velunara-journaux-<scale>);
// VELUNARA_BENCH_ECHELLE (default 1) scales them down; VELUNARA_BENCH_TOURS
// runs the pull that many times (default 1), each on a new HOME.
//
// PROFIL=1 samples the page's script with JavaScriptCore's own profiler from
// the journals' arrival to the pull's end, and prints the functions it was in
// and under (names are readable with the page built unminified: `cd web &&
// npx vite build --minify false`, then `cmake --build build/cmake`). It
// then also places the samples against the frame gaps: how much of each gap
// over 100 ms during the pull the page's script filled (the longest ones
// listed), what it ran in each gap from the pull's last second on, and its
// runs of 40 ms or more there (samples no more than 5 ms apart: tasks run
// back to back count as one). Those gaps are listed with the page's
// measures that overlap them in every run.
//
// Run by hand after `make build`:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- node bench/journal_window.mjs
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProgram, tempFolder } from '../e2e/lib/program.mjs';
import { afficherCharge, charge } from './lib/charge.mjs';
import { cpuFilPrincipalMs, memoire, webProcesses } from './lib/processus.mjs';
import { suiviCollections } from './lib/collections.mjs';
import { echantillonsDansLesIntervalles, resumeDesEchantillons, tachesLongues } from './lib/profil.mjs';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ECHELLE = process.env.VELUNARA_BENCH_ECHELLE ?? '1';
const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? 1);
const HARNESS = process.env.VELUNARA_HARNESS ?? join(racine, 'build/velunara-harness');
const MIO = 1024 * 1024;
const PROFIL = process.env.PROFIL === '1';
// VELUNARA_BENCH_GC=1 (with VELUNARA_BENCH_GC_FICHIER naming a file that
// gets every collection of the page's heap): JavaScriptCore logs its collections; those of 50 ms
// or more are listed, during the pull and in the 5 s after it (by the time
// this process read their end), with every full collection, the page's heap
// after its collections every 5 s, and its next full collection in the 60 s
// after the pull (what the page still holds of it).
const GC = process.env.VELUNARA_BENCH_GC === '1';
const { journal: journalGC, resume: collections, finies: finiesGC } = suiviCollections();
// The profiler writes its samples to a file and names it on the program's standard error: the last one named.
let echantillons = null;
// Each dump's traces are kept with the page's instant of the dump, to place them against the gaps.
const traces = [];
async function profil(d) {
  echantillons = null;
  const instant = await d.execute('const t = performance.now(); __dumpAndClearSamplingProfilerSamples(); return t;');
  for (let i = 0; i < 1500 && echantillons === null; i++) await sleep(20);
  if (echantillons === null) return 'no samples';
  const garder = join(tmpdir(), `velunara-profil-${process.pid}-${traces.length}.json`);
  const resume = resumeDesEchantillons(echantillons, { garder });
  traces.push({ instant, fichier: garder });
  return resume;
}
const APPAREILS = ['mac', 'pc', 'tel'];

// ---- The journals ----

const dossier = process.env.VELUNARA_BENCH_JOURNAUX ?? join(tmpdir(), `velunara-journaux-${ECHELLE}`);
// Kept out of the vault between runs, where a vault of their own reads them natively (the floor).
const reserve = join(dossier, 'reserve');
const journalReserve = join(reserve, '.velunara', 'journal');
if (!APPAREILS.every((a) => existsSync(join(journalReserve, a)))) {
  console.log(`writing the journals (scale ${ECHELLE}) with bench/journal.mjs into ${dossier}…`);
  rmSync(dossier, { recursive: true, force: true });
  const r = spawnSync(process.execPath, [join(racine, 'bench/journal.mjs')], {
    env: { ...process.env, VELUNARA_BENCH_JOURNAUX: dossier, VELUNARA_BENCH_ECHELLE: ECHELLE },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  if (r.status !== 0) throw new Error('the journals were not written');
  mkdirSync(journalReserve, { recursive: true });
  for (const a of APPAREILS) renameSync(join(dossier, 'Velunara', '.velunara', 'journal', a), join(journalReserve, a));
}
// The snapshot's and the review logs' files (devices "mac" and "pc") are large, the 400 of "tel" small.
const grands = ['mac', 'pc'].reduce((n, a) => n + readdirSync(join(journalReserve, a)).filter((x) => x.endsWith('.zst') && x !== 'presence.zst').length, 0);
const fichiers = APPAREILS.flatMap((a) => readdirSync(join(journalReserve, a)).filter((n) => n.endsWith('.zst') && n !== 'presence.zst').map((n) => [a, n]));
console.log(`journals: ${fichiers.length} files in ${dossier}`);

// ---- The floor: the native command alone ----

function harness() {
  const home = tempFolder('velunara-bench-');
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('XDG_') && !k.startsWith('VELUNARA_')));
  const child = spawn(HARNESS, [], { env: { ...env, HOME: home, VELUNARA_BASE_ESSAI: join(home, 'v.db') }, stdio: ['pipe', 'pipe', 'inherit'] });
  const attente = [];
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (ligne) => attente.shift()?.(ligne));
  const appeler = async (cmd, args) => {
    const ligne = await new Promise((fin) => {
      attente.push(fin);
      child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
    // Only the reply's kind is read: the floor is the command's own time.
    if (!ligne.startsWith('{"ok"')) throw new Error(ligne.slice(0, 300));
    return ligne.length;
  };
  return { appeler, fermer: () => new Promise((fin) => { child.on('close', fin); child.stdin.end(); }) };
}

async function plancher() {
  const h = harness();
  try {
    await h.appeler('vault_open', { root: reserve });
    const t0 = performance.now();
    let octets = 0;
    for (const [appareil, nom] of fichiers) octets += await h.appeler('journal_lire', { appareil, nom });
    return { ms: performance.now() - t0, octets };
  } finally {
    await h.fermer();
  }
}

// ---- The window ----

const SONDE = `
  const s = (window.__sonde = { pire: 0, gaps: [], marche: true, dernier: performance.now() });
  const frame = () => {
    const t = performance.now();
    const gap = t - s.dernier;
    if (gap > s.pire) s.pire = gap;
    if (gap > 100) s.gaps.push([Math.round(t - gap), Math.round(gap)]);
    s.dernier = t;
    if (s.marche) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

async function tour(n) {
  const coffre = join(dossier, 'Velunara');
  rmSync(coffre, { recursive: true, force: true });
  mkdirSync(coffre, { recursive: true });
  const home = tempFolder('velunara-bench-');
  const program = await startProgram({
    home,
    env: {
      VELUNARA_ICLOUD_ESSAI: dossier,
      VELUNARA_BASE_ESSAI: join(home, 'local', 'velunara.db'),
      ...(PROFIL ? { JSC_exposeProfilersOnGlobalObject: '1', JSC_useSamplingProfiler: '1', JSC_sampleInterval: '2000' } : {}),
      ...(GC ? { JSC_logGC: '1' } : {}),
    },
    log:
      PROFIL || GC
        ? (texte) => {
            for (const m of texte.matchAll(/Dumped sampling profiler samples to (\S+)/g)) echantillons = m[1];
            if (GC) journalGC(texte);
          }
        : undefined,
  });
  const d = program.driver;
  let arrivee = 0;
  const journal = join(coffre, '.velunara', 'journal');
  let deplaces = false;
  try {
    await d.setScriptTimeout(600_000);
    // The program under the driver, by the name of its file (VELUNARA_BINARY may name another).
    const nom = basename(process.env.VELUNARA_BINARY ?? 'velunara');
    const statut = (cle) => memoire(webProcesses(d, nom), cle);
    await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
    await d.execute(
      `localStorage.setItem('corvith.vaultRoot', arguments[0]);
       localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
       localStorage.setItem('velunara.usage.j', '1');
       localStorage.setItem('velunara.langue', 'fr');
       window.__avantRecharge = true; setTimeout(() => location.reload());`,
      coffre,
    );
    await d.waitFor('return !window.__avantRecharge && !!document.querySelector("nav.appnav")', { timeout: 60000 });
    // The window's engine has run its first pull once its presence file is there.
    const debutAttente = Date.now();
    while (!(existsSync(journal) && readdirSync(journal).some((a) => existsSync(join(journal, a, 'presence.zst'))))) {
      if (Date.now() - debutAttente > 60000) throw new Error('the window never wrote its presence');
      await sleep(100);
    }
    await sleep(2000);
    const repos = [];
    for (let i = 0; i < 5; i++) {
      repos.push(statut('VmRSS'));
      await sleep(100);
    }
    const idle = repos.sort((a, b) => a - b)[2];
    let pic = idle;
    let quandPic = 0;
    // The resident memory every 5 s from the arrival, to see where it grows.
    const suite = [];
    const echantillons = setInterval(() => {
      const rss = statut('VmRSS');
      if (rss > pic) {
        pic = rss;
        quandPic = Date.now();
      }
      const k = Math.floor((Date.now() - arrivee) / 5000);
      if (deplaces && suite[k] === undefined) suite[k] = Math.round(rss / MIO);
    }, 10);
    await d.execute(SONDE);
    // The samples of the start are no pull's.
    if (PROFIL) await profil(d);
    const chargeAvant = charge();
    const t0 = await d.execute('return performance.now()');
    // The page's thread, which sets the pull's pace.
    const filAvant = cpuFilPrincipalMs(webProcesses(d, nom));
    for (const a of APPAREILS) renameSync(join(journalReserve, a), join(journal, a));
    arrivee = Date.now();
    deplaces = true;
    const arriveeGC = performance.now();
    // Every file applied, and the pull that applied the last one over.
    let lus = 0;
    let mesures = [];
    for (;;) {
      await sleep(250);
      const r = await program.invoke('db_query', { sql: 'SELECT count(*) AS n FROM "_lien_lus"', params: [] });
      if (r.ok) lus = r.ok[0].n;
      mesures = await d.execute(
        `return performance.getEntriesByName('velunara:tirage').filter((e) => e.startTime > arguments[0]).map((e) => [e.startTime, e.duration]);`,
        t0,
      );
      if (lus >= fichiers.length && mesures.length > 0) break;
      if (Date.now() - arrivee > 1_800_000) throw new Error(`only ${lus} files of ${fichiers.length} applied in 30 minutes`);
    }
    const finGC = performance.now();
    const profilDuTirage = PROFIL ? await profil(d) : null;
    // What the window does once the pull is over (views read their tables again) counts too.
    await sleep(5000);
    const filPage = cpuFilPrincipalMs(webProcesses(d, nom)) - filAvant;
    const profilApres = PROFIL ? await profil(d) : null;
    const parts = await d.execute(
      `const somme = (nom) => performance.getEntriesByName(nom).filter((e) => e.startTime > arguments[0]).reduce((s, e) => s + e.duration, 0);
       // The page's own measures of 50 ms or more after the pull: what the long gaps after it are made of.
       const fin = Math.max(...performance.getEntriesByName('velunara:tirage').map((e) => e.startTime + e.duration));
       const longues = performance.getEntriesByType('measure')
         .filter((e) => e.startTime + e.duration > fin && e.duration >= 50 && e.name !== 'velunara:tirage')
         .map((e) => e.name.replace('velunara:', '') + ' ' + Math.round(e.startTime - fin) + '+' + Math.round(e.duration));
       // When each file's store ended (its last request, the one with its read mark), in order, from the files' arrival.
       const fins = performance.getEntriesByName('velunara:tirage stockage').filter((e) => e.startTime > arguments[0])
         .map((e) => e.startTime + e.duration - arguments[0]).sort((a, b) => a - b);
       // The stores' own split: rows put in memory, waiting for the write queue, the write itself.
       const debut = arguments[0];
       const partsStockage = [...new Set(performance.getEntriesByType('measure').filter((e) => e.startTime > debut && e.startTime < fin && /^velunara:tirage commit$/.test(e.name)).map((e) => e.name))]
         .map((nom) => nom.replace('velunara:', '') + ' ' + (somme(nom) / 1000).toFixed(1) + ' s');
       // Column-wise tables read back after a commit (their start from the arrival + their length).
       const relues = performance.getEntriesByName('velunara:tables en colonnes relues').filter((e) => e.startTime > debut)
         .map((e) => Math.round(e.startTime - debut) + '+' + Math.round(e.duration));
       // Every page measure of 10 ms or more from the pull's last second on, to place against the gaps.
       const mesuresFin = performance.getEntriesByType('measure')
         .filter((e) => e.startTime + e.duration > fin - 1000 && e.duration >= 10 && !/^velunara:tirage( stockage| lecture|$)/.test(e.name))
         .map((e) => [e.name.replace('velunara:', ''), e.startTime, e.duration]);
       return { mesuresFin, relues, lecture: somme('velunara:tirage lecture'), stockage: somme('velunara:tirage stockage') + somme('velunara:tirage stockage partiel'), longues, fins, partsStockage };`,
      t0,
    );
    const sonde = await d.executeAsync(
      `const done = arguments[0];
       requestAnimationFrame(() => requestAnimationFrame(() => { window.__sonde.marche = false; done(window.__sonde); }));`,
    );
    clearInterval(echantillons);
    pic = Math.max(pic, statut('VmRSS'));
    const apresTirage = statut('VmRSS');
    // With the collector's log, the page's next full collection of a large heap once the 5 s are over
    // (up to 60 s of idle): what the page still holds of the pull.
    let retenu = '';
    if (GC) {
      const avantGC = finiesGC.length;
      const attente = Date.now();
      let pleine;
      while (!pleine && Date.now() - attente < 60_000) {
        await sleep(250);
        pleine = finiesGC.slice(avantGC).find((c) => c.sorte === 'Full' && c.avant > 100 * 1024);
      }
      retenu = pleine
        ? `; the page's next full collection ${((Date.now() - attente) / 1000).toFixed(0)} s later: ${(pleine.avant / 1024).toFixed(0)} → ${(pleine.apres / 1024).toFixed(0)} MiB, the process then ${(statut('VmRSS') / MIO).toFixed(0)} MiB`
        : '; no full collection of the page in the 60 s after';
    }
    const fin = Math.max(...mesures.map(([debut, duree]) => debut + duree));
    const tirages = mesures.reduce((s, [, duree]) => s + duree, 0);
    const pendant = sonde.gaps.filter(([debut]) => debut >= t0 && debut <= fin);
    const apres = sonde.gaps.filter(([debut]) => debut > fin);
    console.log(
      `run ${n}: every file applied ${((fin - t0) / 1000).toFixed(1)} s after they arrived; the pulls themselves ` +
        `${(tirages / 1000).toFixed(1)} s (${mesures.length} pull${mesures.length > 1 ? 's' : ''}); ${lus} files marked read\n` +
        `  longest gap between two frames ${sonde.pire.toFixed(0)} ms; gaps over 100 ms during the pull: ${pendant.length}` +
        ` (${pendant.map(([a, b]) => `${Math.round(a - t0)}+${b}`).join(' ') || 'none'}); in the 5 s after it: ` +
        `${apres.map(([a, b]) => `${Math.round(a - fin)}+${b}`).join(' ') || 'none'}\n` +
        `  the ${grands} files of the snapshot and the review logs applied ${(parts.fins[grands - 1] / 1000).toFixed(1)} s after the arrival, ` +
        `the ${fichiers.length - grands} small ones in the ${((parts.fins.at(-1) - parts.fins[grands - 1]) / 1000).toFixed(1)} s after\n` +
        `  the page's measures of 50 ms or more after it: ${parts.longues.join(', ') || 'none'}\n` +
        `  the pull's reads (one ahead of the file being applied) ${(parts.lecture / 1000).toFixed(1)} s, ` +
        `its files' merged rows stored ${(parts.stockage / 1000).toFixed(1)} s (${parts.partsStockage.join(', ')}), the rest (parsing, checking, merging, waiting) ` +
        `${((tirages - parts.stockage) / 1000).toFixed(1)} s\n` +
        `  the web process's main thread (the page's script) used ${(filPage / 1000).toFixed(1)} s of processor time from the arrival to 5 s after the pull\n` +
        `  column-wise tables read back during and after it (ms from the arrival + length): ${parts.relues.join(' ') || 'none'}\n` +
        `  web process: idle ${(idle / MIO).toFixed(0)} MiB, peak ${(pic / MIO).toFixed(0)} MiB (+${((pic - idle) / MIO).toFixed(0)}) ` +
        `${((quandPic - arrivee) / 1000).toFixed(1)} s after the arrival, VmHWM ${(statut('VmHWM') / MIO).toFixed(0)} MiB, 5 s after the pull ${(apresTirage / MIO).toFixed(0)} MiB${retenu}; every 5 s (MiB): ${suite.join(' ')}\n` +
        `  load before ${chargeAvant}, after ${charge()}`,
    );
    if (GC) {
      console.log(`  collections during the pull: ${collections(arriveeGC, finGC)}\n  in the 5 s after it: ${collections(finGC, finGC + 5500)}`);
      // The heap before and after each full collection (s from the arrival: MiB → MiB): what the page's script holds.
      const pleines = finiesGC.filter((c) => c.t >= arriveeGC && c.t < finGC + 5500 && c.sorte === 'Full');
      console.log(`  full collections: ${pleines.map((c) => `${((c.t - arriveeGC) / 1000).toFixed(0)}: ${(c.avant / 1024).toFixed(0)} → ${(c.apres / 1024).toFixed(0)}`).join(', ') || 'none'}`);
      // The page's heap (the largest one) after its collections, every 5 s.
      const pendantGC = finiesGC.filter((c) => c.t >= arriveeGC && c.t < finGC + 5500);
      const page = pendantGC.reduce((m, c) => (c.avant > (m?.avant ?? 0) ? c : m), null)?.vm;
      const tas = [];
      for (const c of pendantGC) if (c.vm === page) tas[Math.floor((c.t - arriveeGC) / 5000)] = Math.round(c.apres / 1024);
      console.log(`  the page's heap after its last collection of each 5 s (MiB): ${[...tas].map((x) => x ?? '-').join(' ')}`);
      // VELUNARA_BENCH_GC_FICHIER names a file that gets every collection of the page's heap (s from the arrival, kind, MiB before → after, pause).
      if (process.env.VELUNARA_BENCH_GC_FICHIER) {
        writeFileSync(
          process.env.VELUNARA_BENCH_GC_FICHIER,
          pendantGC.filter((c) => c.vm === page).map((c) => `${((c.t - arriveeGC) / 1000).toFixed(1)} ${c.sorte} ${(c.avant / 1024).toFixed(0)} → ${(c.apres / 1024).toFixed(0)} ${c.pause.toFixed(0)} ms`).join('\n') + '\n',
        );
      }
    }
    if (profilDuTirage) console.log(`  the pull's profile: ${profilDuTirage}\n  the 5 s after it: ${profilApres}`);
    {
      // What the page did in each gap from the last second of the pull on: its measures and, with PROFIL=1, its samples.
      const ecarts = sonde.gaps.filter(([debut, duree]) => debut + duree >= fin - 1000);
      const dedans = profilDuTirage ? echantillonsDansLesIntervalles(traces, ecarts) : [];
      console.log(`  in each gap from the pull's last second (start after the pull's end + length):`);
      ecarts.forEach(([a, b], i) => {
        const m = parts.mesuresFin.filter(([, d, l]) => d < a + b && d + l > a).map(([n, d, l]) => `${n} ${Math.round(d - fin)}+${Math.round(l)}`);
        console.log(`    ${Math.round(a - fin)}+${b}: ${m.length ? `measures ${m.join(', ')}` : 'no measure'}${dedans[i] ? `; ${dedans[i]}` : ''}`);
      });
      if (profilDuTirage) {
        // How much of each gap over 100 ms during the pull the page's script filled (the sampler's 2 ms per sample).
        const pendantTirage = sonde.gaps.filter(([debut, duree]) => debut >= t0 && debut + duree < fin - 1000);
        const echantillonnes = echantillonsDansLesIntervalles(traces, pendantTirage, { k: 3 });
        const remplis = pendantTirage.map(([, duree], i) => (2 * Number(/^(\d+)/.exec(echantillonnes[i])[1])) / duree);
        const tranches = [0.25, 0.5, 0.75].map((s) => remplis.filter((r) => r < s).length);
        console.log(`  gaps over 100 ms during the pull filled by the page's script: under a quarter ${tranches[0]}, under half ${tranches[1]}, under three quarters ${tranches[2]}, of ${remplis.length}`);
        const longs = pendantTirage.map((g, i) => [g, echantillonnes[i]]).sort((a, b) => b[0][1] - a[0][1]).slice(0, 8);
        for (const [[a, b], p] of longs) console.log(`    the pull's gap ${Math.round(a - t0)}+${b}: ${p}`);
        console.log(`  the page's script in runs of 40 ms or more from the pull's last second (start after the pull's end + length):`);
        for (const t of tachesLongues(traces, fin - 1000, fin)) console.log(`    ${t}`);
      }
      for (const { fichier } of traces.splice(0)) rmSync(fichier, { force: true });
    }
  } finally {
    await program.stop();
    if (deplaces) for (const a of APPAREILS) renameSync(join(journal, a), join(journalReserve, a));
  }
}

afficherCharge('start');
for (let n = 1; n <= TOURS; n++) await tour(n);
const p = await plancher();
console.log(
  `floor: the native command alone reads and decompresses every file in ${(p.ms / 1000).toFixed(1)} s ` +
    `(${(p.octets / MIO).toFixed(0)} MiB of replies; load ${charge()})`,
);
afficherCharge('end');
