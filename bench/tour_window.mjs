// The web process's memory after a tour of every screen, in the real window,
// on the large student's vault (bench/lib/grand-coffre.mjs: the bench vault
// with exams and events added): the program starts on the vault, waits until every
// table is in memory, then walks the screens in the page (no reload, as a
// student clicks through them) and prints, after each, the web process's
// resident memory; at the end its peak and what it holds once the page has
// been idle a few seconds. The resident memory is also read every 50 ms from
// the start: the highest reading is printed with the step it fell in (the
// load or a screen), since the process's peak alone does not say when. Last,
// three screens are shown again after the idle, timed: the web view trims its
// caches while the page is idle, and a screen comes back without them.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/tour_window.mjs
// VELUNARA_BENCH_COFFRES=<folder> keeps the generated vaults there and
// reuses them; VELUNARA_BENCH_TOURS the
// number of tours in one start (2: the second shows what stays);
// VELUNARA_BENCH_GC=1 has JavaScriptCore log its collections, every one of
// them full (slower, so its times are not the tour's), and prints after each
// screen the script heap left by the last collection: what the page's script
// holds alive, apart from the web view's own memory.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { charge } from './lib/charge.mjs';
import { demarrerSurCoffre } from './lib/depart.mjs';
import { grandCoffre } from './lib/grand-coffre.mjs';
import { fils, memoire, webProcesses } from './lib/processus.mjs';
import { suiviCollections } from './lib/collections.mjs';

const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? 2);
const coffres = process.env.VELUNARA_BENCH_COFFRES ?? mkdtempSync(join(tmpdir(), 'velunara-bench-'));

const { folder } = grandCoffre(coffres);
const GC = process.env.VELUNARA_BENCH_GC === '1';
// The collections of every heap (the page's and each worker's, told apart
// by their address); the heap each full one left, in KiB.
const { journal: journalGC, finies } = suiviCollections();
const { program, fermer } = await demarrerSurCoffre(folder, GC ? { env: { JSC_logGC: '1', JSC_useGenerationalGC: 'false' }, log: journalGC } : {});
const d = program.driver;
// The page's heap is the largest one.
const tas = () => {
  if (!GC) return '';
  const dernieres = new Map(finies.filter((c) => c.sorte === 'Full').map((c) => [c.vm, c.apres]));
  const kib = Math.max(0, ...dernieres.values());
  const pleines = finies.filter((c) => c.sorte === 'Full').length;
  return `; script heap after its last full collection ${(kib / 1024).toFixed(0)} MiB (${pleines} full, ${finies.length - pleines} eden so far)`;
};
let etape = 'load';
const plusHaut = { mib: 0, etape };
const lecteur = setInterval(() => {
  const web = webProcesses(d);
  if (!web.length) return;
  const mib = memoire(web) / 2 ** 20;
  if (mib > plusHaut.mib) Object.assign(plusHaut, { mib, etape });
}, 50);
try {
  await d.setScriptTimeout(600_000);
  await d.executeAsync(
    `const done = arguments[0];
     const check = () => performance.getEntriesByName("velunara:page jusqu'à la base prête").length ? done() : setTimeout(check, 50);
     check();`,
  );
  etape = 'every table in memory, before the tour';
  const premier = async (sql) => (await program.invoke('db_query', { sql, params: [] })).ok?.[0]?.id;
  const annee = await premier('SELECT id FROM academic_years WHERE deleted_at IS NULL ORDER BY position LIMIT 1');
  const semestre = await premier('SELECT id FROM semesters WHERE deleted_at IS NULL ORDER BY position LIMIT 1');
  const matiere = await premier('SELECT id FROM subjects WHERE deleted_at IS NULL ORDER BY position LIMIT 1');
  const groupe = await premier('SELECT id FROM chapters WHERE deleted_at IS NULL ORDER BY position LIMIT 1');
  const document = groupe && (await premier(`SELECT id FROM documents WHERE chapter_id = '${groupe}' AND deleted_at IS NULL LIMIT 1`));
  const paquet = await premier('SELECT id FROM decks WHERE deleted_at IS NULL LIMIT 1');
  const ecrans = [
    '/',
    '/library',
    annee && `/library/annee/${annee}`,
    semestre && `/library/semestre/${semestre}`,
    matiere && `/library/matiere/${matiere}`,
    groupe && `/library/groupe/${groupe}`,
    document && `/library/groupe/${groupe}?doc=${document}`,
    '/flashcards',
    '/flashcards/studio',
    paquet && `/flashcards/${paquet}/review`,
    '/flashcards/mix',
    '/flashcards/autotest',
    '/flashcards/partiels',
    '/qcm',
    '/qcm/copie/t-1',
    '/planning',
    '/',
  ].filter(Boolean);
  // Shows `ecran` in the page, as a link does (the router follows the
  // history), and answers the time until it is drawn.
  const montrer = async (ecran) => {
    const t0 = performance.now();
    await d.execute(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`, ecran);
    await d.executeAsync(
      `const done = arguments[0];
       const check = () => {
         const r = document.getElementById('root');
         if (!r?.firstElementChild || r.querySelector('.chargement')) return setTimeout(check, 20);
         requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done)));
       };
       check();`,
    );
    return performance.now() - t0;
  };
  const web = webProcesses(d);
  const rss = () => memoire(web) / 2 ** 20;
  console.log(`machine load ${charge()}; every table in memory: web process ${rss().toFixed(0)} MiB${tas()}`);
  for (let tour = 1; tour <= TOURS; tour++) {
    for (const ecran of ecrans) {
      etape = `tour ${tour} ${ecran.replace(/[0-9a-f-]{36}/g, '…')}`;
      const ms = await montrer(ecran);
      await sleep(1500);
      console.log(`tour ${tour} ${ecran.replace(/[0-9a-f-]{36}/g, '…').padEnd(32)} shown in ${ms.toFixed(0).padStart(5)} ms; web process ${rss().toFixed(0)} MiB${tas()}`);
    }
  }
  etape = 'idle after the tours';
  await sleep(8000);
  // The views' cache as last written to the device: its largest entries
  // (JSON characters), which the page also holds as values.
  const cacheVues = await d.executeAsync(
    `const done = arguments[0];
     const demande = indexedDB.open('corvith-swr', 1);
     demande.onerror = () => done(null);
     demande.onsuccess = () => {
       const lecture = demande.result.transaction('kv', 'readonly').objectStore('kv').get('cache');
       lecture.onerror = () => done(null);
       lecture.onsuccess = () => {
         const texte = lecture.result;
         if (typeof texte !== 'string') return done(null);
         const paires = JSON.parse(texte);
         done({ total: texte.length, n: paires.length, plus: paires.map(([k, v]) => [k.slice(0, 70), JSON.stringify(v).length]).sort((a, b) => b[1] - a[1]).slice(0, 12) });
       };
     };`,
  );
  if (cacheVues) {
    console.log(`views' cache on the device: ${cacheVues.n} entries, ${(cacheVues.total / 1e6).toFixed(1)} M characters; largest: ${cacheVues.plus.map(([k, n]) => `${k} ${(n / 1e3).toFixed(0)} k`).join('; ')}`);
  }
  console.log(`highest reading (every 50 ms): ${plusHaut.mib.toFixed(0)} MiB, during ${plusHaut.etape}`);
  console.log(`machine load ${charge()}; after the tours and 8 s idle: web process ${rss().toFixed(0)} MiB, its peak ${(memoire(web, 'VmHWM') / 2 ** 20).toFixed(0)} MiB${tas()}`);
  // What the resident memory is made of: private memory (heaps, bodies,
  // pictures), pages of mapped files (the engine's code) and shared memory;
  // the threads count the page's workers.
  const mib = (cle) => (memoire(web, cle) / 2 ** 20).toFixed(0);
  console.log(`of it: anonymous ${mib('RssAnon')} MiB, files ${mib('RssFile')} MiB, shared ${mib('RssShmem')} MiB; ${fils(web)} threads`);
  // A screen shown again once the page has been idle: the web view has
  // trimmed its caches meanwhile, and what it dropped is made again here.
  const revues = [];
  for (const ecran of ['/flashcards', '/planning', '/']) revues.push(`${ecran} ${(await montrer(ecran)).toFixed(0)} ms`);
  console.log(`shown again after the idle: ${revues.join(', ')}`);
} finally {
  clearInterval(lecteur);
  await fermer();
}
