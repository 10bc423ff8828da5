// The next card after a grade, in the real window, on a generated vault of
// 100,000 cards (60,000 notes in 40 decks, clozes and basic cards with TeX)
// and 1,000,000 review logs. For each grade key (1 to 4) pressed during a
// session over all decks, the page records:
//   - dom: from the key event to the next card in the document;
//   - peint: from the key event to the end of the first frame after it
//     (its animation callbacks, style, layout and paint done);
//   - first frame: whether that first frame already held the next card;
//   - the split of that time: the key waiting for the page (input), the key's
//     script up to the new document (handlers, React's render and commit),
//     the wait for the frame (other tasks, the frame clock), the frame's
//     animation callbacks, its style and layout (forced and timed at the end
//     of the callbacks), and what is left of the frame (paint, composite,
//     up to the first task after it);
//   - the longest task in the 300 ms after the frame (the web view has no
//     long-task entries: a chain of zero timeouts measures how late each ran),
//     and the longest one while the page waited for the frame;
//   - the page's own measures of 16 ms or more during the grades, by name;
//   - a floor of the same run: the same probes with the window idle after
//     the grades (what the machine's load alone costs it).
// Prints medians and the 95th percentiles; passes or fails nothing.
// VELUNARA_BENCH_CHRONOLOGIE=1 lists the page's measures from every table in
// memory to the first card. VELUNARA_TRACE=1 also lists the timeouts and frame callbacks of 30 ms or
// more with where they were scheduled, and what began in each gap of 40 ms
// or more of a chain of zero timeouts. PROFIL=1 samples the page's script
// with JavaScriptCore's own profiler from the first and the second grade's
// key to the end of their probes (and from the launch to the first card),
// and prints the functions it was in (names
// are readable with the page built unminified: `cd web && npx vite build
// --minify false`, then `cmake --build build/cmake`). VELUNARA_BENCH_GC=1
// has JavaScriptCore log its collections and lists those that ended while
// each of the first three grades was measured (kind, heap before and after,
// the pause), as the benchmark's process received them.
//
// The generated vault is kept (VELUNARA_BENCH_CACHE, default
// ~/.cache/velunara-bench) for the rest of the day: its due dates and today's
// logs are relative to the day it was made. Each run copies it into a fresh
// home, so grades of a run never reach the next one.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/revision_window.mjs
// (VELUNARA_BINARY chooses the program.)
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, renameSync, rmSync } from 'node:fs';
import { homedir, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';
import { suiviCollections } from './lib/collections.mjs';
import { resumeDesEchantillons } from './lib/profil.mjs';

const NOTES = 60_000;
const CARDS = 100_000;
const LOGS = 1_000_000;
const DECKS = 40;
const GRADES = 60;
const ESPACE = '\uE00D';

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;
const jour = new Date().toISOString().slice(0, 10);
const cache = join(process.env.VELUNARA_BENCH_CACHE || join(homedir(), '.cache/velunara-bench'), `revision-${jour}`);
const fichiersBase = (dossier) => readdirSync(dossier).filter((f) => f.startsWith('velunara.db'));

const prefs = (d, vault) =>
  d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    vault,
  );

async function generer() {
  const program = await startProgram();
  const d = program.driver;
  const sql = async (text, params = []) => {
    const r = await program.invoke('db_exec', { sql: text, params });
    if (r.err) throw new Error(`${text.slice(0, 60)}…: ${r.err}`);
  };
  try {
    await d.setScriptTimeout(600_000);
    await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
    await prefs(d, program.vault);
    await d.navigate('velunara://app/');
    await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 60_000 });
    // The page has created the schema; fill it with generating statements.
    const t0 = performance.now();
    const now = Date.now();
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
       INSERT INTO decks (id, name, position, is_dynamic, created_at, updated_at)
       SELECT printf('deck-%d', i), printf('Paquet %d', i), i, 0, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n`,
      [DECKS],
    );
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
       INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at)
       SELECT printf('note-%d', i), printf('deck-%d', i % ?2),
         CASE WHEN i < ?3 - ?1 THEN 'cloze' ELSE 'basic' END,
         CASE WHEN i < ?3 - ?1
           THEN printf('{"text":"Le {{c1::terme %d}} et le {{c2::second}} : $\\\\frac{a_{%d}}{b}$.","tags":["cardio","s5"],"extra":"<i>Voir le cours</i>"}', i, i)
           ELSE printf('{"front":"Question %d : quelle est la cause la plus fréquente ? $$x^2 + %d$$","back":"<b>Réponse %d</b>, avec une explication courte."}', i, i, i) END,
         0, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n`,
      [NOTES, DECKS, CARDS],
    );
    // Two cards for the first 40,000 notes (clozes), one for the others.
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1),
       c AS (SELECT i,
         CASE WHEN i < 2 * (?1 - ?2) THEN printf('note-%d', i / 2) ELSE printf('note-%d', i - (?1 - ?2)) END AS note,
         CASE WHEN i < 2 * (?1 - ?2) THEN i % 2 ELSE 0 END AS ti,
         abs(random()) % 100 AS tirage FROM n)
       INSERT INTO cards (id, note_id, template_index, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses,
         last_review, is_leech, suspended, created_at, updated_at)
       SELECT printf('card-%d', i), note, ti,
         CASE WHEN tirage < 25 THEN 'new' ELSE 'review' END,
         strftime('%Y-%m-%dT%H:%M:%fZ', (?3 / 1000.0) + (CASE WHEN tirage < 25 THEN -86400 * (tirage % 20) ELSE 86400 * ((tirage % 160) - 6) END), 'unixepoch'),
         CASE WHEN tirage < 25 THEN NULL ELSE 1 + tirage END, CASE WHEN tirage < 25 THEN NULL ELSE 1 + (tirage % 9) END,
         tirage % 60, tirage % 90, CASE WHEN tirage < 25 THEN 0 ELSE 1 + tirage % 15 END, tirage % 4,
         CASE WHEN tirage < 25 THEN NULL ELSE '2024-06-01T00:00:00.000Z' END, 0, 0,
         '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM c`,
      [CARDS, NOTES, now],
    );
    await sql(
      `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
       INSERT INTO review_logs (id, card_id, rating, state_before, stability, difficulty, elapsed_days, scheduled_days, duration_ms,
         reviewed_at, updated_at)
       SELECT printf('log-%d', i), printf('card-%d', i % ?2), 1 + i % 4, 'review', 2.5 + (i % 50) / 10.0, 5.0 + (i % 7) / 3.0,
         i % 30, i % 60, 4000 + i % 9000,
         strftime('%Y-%m-%dT%H:%M:%fZ', (?3 / 1000.0) - 86400 - (i % 63072000), 'unixepoch'),
         strftime('%Y-%m-%dT%H:%M:%fZ', (?3 / 1000.0) - 86400 - (i % 63072000), 'unixepoch') FROM n`,
      [LOGS, CARDS, now],
    );
    console.log(`generated ${DECKS} decks, ${NOTES.toLocaleString('en')} notes, ${CARDS.toLocaleString('en')} cards, ${LOGS.toLocaleString('en')} review logs in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  } finally {
    await program.stopAndWait({ timeout: 60_000 });
  }
  const provisoire = `${cache}.part`;
  rmSync(provisoire, { recursive: true, force: true });
  mkdirSync(provisoire, { recursive: true });
  for (const f of fichiersBase(program.vault)) copyFileSync(join(program.vault, f), join(provisoire, f));
  renameSync(provisoire, cache);
  rmSync(program.home, { recursive: true, force: true });
}

if (!existsSync(cache)) await generer();
else console.log(`vault reused from ${cache}`);

const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
mkdirSync(join(home, 'Coffre'));
for (const f of fichiersBase(cache)) copyFileSync(join(cache, f), join(home, 'Coffre', f));
const PROFIL = process.env.PROFIL === '1';
const GC = process.env.VELUNARA_BENCH_GC === '1';
const { journal: journalGC, finies: gcFinies } = suiviCollections();
// The profiler writes its samples to a file and names it on the program's
// standard error: the last one named.
let echantillons = null;
const program = await startProgram({
  home,
  env: {
    ...(PROFIL ? { JSC_exposeProfilersOnGlobalObject: '1', JSC_useSamplingProfiler: '1', JSC_sampleInterval: '250' } : {}),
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
// The samples taken since the last call, as "function :line" → ms in it and under it.
async function profil() {
  echantillons = null;
  await d.execute('__dumpAndClearSamplingProfilerSamples()');
  for (let i = 0; i < 3000 && echantillons === null; i++) await new Promise((ok) => setTimeout(ok, 20));
  if (echantillons === null) return null;
  return resumeDesEchantillons(echantillons, {
    msParEchantillon: 0.25,
    garder: process.env.PROFIL_GARDER ? `${process.env.PROFIL_GARDER}-${profils.length}.json` : undefined,
    propres: 15,
    sous: 50,
  });
}
const profils = [];
const collectionsDesNotes = [];
const keys = async (...seq) => {
  const actions = [];
  for (const k of seq) actions.push({ type: 'keyDown', value: k }, { type: 'keyUp', value: k });
  await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await d.cmd('DELETE', '/actions');
};

try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await prefs(d, program.vault);
  afficherCharge('before opening');
  const tOuverture = performance.now();
  await d.navigate('velunara://app/flashcards/mix');
  await d.waitFor('return !!document.querySelector(".review-recto, .occ-vue")', { timeout: 600_000, every: 50 });
  console.log(`window loaded and first card shown after ${((performance.now() - tOuverture) / 1000).toFixed(1)} s`);
  // The same start in the page's time: every table in memory (the database
  // ready), then the first card; what lies between is the session's own
  // work (its first queue), what lies before the load's.
  const [pretA, carteA] = await d.execute(
    `const m = performance.getEntriesByName("velunara:page jusqu'à la base prête")[0];
     return [m ? m.startTime + m.duration : NaN, performance.now()];`,
  );
  console.log(`in the page: every table in memory after ${(pretA / 1000).toFixed(2)} s, first card ${((carteA - pretA) / 1000).toFixed(2)} s later`);
  afficherCharge('first card shown');
  // VELUNARA_BENCH_CHRONOLOGIE=1: the page's measures of 5 ms or more from
  // every table in memory to the first card, with their starts.
  if (process.env.VELUNARA_BENCH_CHRONOLOGIE === '1') {
    const mesures = await d.execute(
      `const [debut, fin] = arguments;
       return performance.getEntriesByType('measure').filter((m) => m.name.startsWith('velunara:') && m.startTime + m.duration >= debut && m.startTime <= fin && m.duration >= 5)
         .map((m) => [Math.round(m.startTime - debut), Math.round(m.duration), m.name.slice(9)]);`,
      pretA,
      carteA,
    );
    for (const [debut, duree, nom] of mesures) console.log(`  ${String(debut).padStart(6)} ms  +${String(duree).padStart(4)}  ${nom}`);
  }
  // The samples of the start are no grade's: printed apart, as what the
  // first card waited for.
  if (PROFIL) console.log(`launch → first card shown: ${(await profil()) ?? 'no samples'}`);

  // VELUNARA_TRACE=1: every timeout and animation frame callback of 30 ms or
  // more during the grades, with where it was scheduled (the bundle's
  // functions and places), to find what the long tasks are.
  if (process.env.VELUNARA_TRACE) {
    await d.execute(`
      window.__traces = [];
      const envelopper = (origine, nom) => function (fn, ...reste) {
        if (typeof fn !== 'function') return origine.call(this, fn, ...reste);
        const pile = new Error().stack.split('\\n').slice(1, 6).map((l) => l.replace(/velunara:\\/\\/app\\/assets\\//, '')).join(' < ');
        return origine.call(this, function (...a) {
          const t = performance.now();
          try { return fn.apply(this, a); } finally {
            const duree = performance.now() - t;
            if (duree >= 30 && window.__premiereTouche !== undefined) window.__traces.push([nom, Math.round(duree), pile]);
          }
        }, ...reste);
      };
      window.setTimeout = envelopper(window.setTimeout, 'timeout');
      window.requestAnimationFrame = envelopper(window.requestAnimationFrame, 'image');
      // What began in each gap of 40 ms or more of a chain of zero timeouts.
      window.__debuts = [];
      const noter = (quoi) => { if (window.__premiereTouche !== undefined) window.__debuts.push([performance.now(), quoi]); };
      for (const type of ['velunara:reponse', 'velunara:evenement']) {
        window.addEventListener(type, (e) => noter(type.slice(9) + ' ' + String(e.detail ?? '').split('\\n').slice(0, 2).join(' ').slice(0, 40)), true);
        document.addEventListener(type, () => noter('fin ' + type.slice(9)), false);
      }
      for (const type of ['keydown', 'keyup']) window.addEventListener(type, () => noter(type), true);
      window.__trous = [];
      let avant = performance.now();
      const sonde = () => {
        const t = performance.now();
        if (t - avant >= 40 && window.__premiereTouche !== undefined) window.__trous.push([avant, t]);
        avant = t;
        setTimeout(sonde, 0);
      };
      setTimeout(sonde, 0);
    `);
  }
  await d.execute(`
    window.__mesures = [];
    const mesurables = (e) => /^(Digit|Numpad)[1-4]$/.test(e.code) && !!document.querySelector('.review-note');
    let courante = null;
    window.addEventListener('keydown', (e) => {
      courante = null;
      if (!mesurables(e)) return;
      const t0 = e.timeStamp;
      window.__premiereTouche ??= t0;
      const m = { entree: performance.now() - t0, dom: null, katex: 0 };
      courante = m;
      const obs = new MutationObserver(() => {
        if (m.dom === null && document.querySelector('.review-carte') && !document.querySelector('.review-note')) m.dom = performance.now() - t0;
      });
      obs.observe(document.querySelector('.review'), { childList: true, subtree: true });
      requestAnimationFrame(() => {
        m.image = true;
        if (m.vu !== undefined) m.tacheAvant = Math.max(m.tacheAvant, performance.now() - m.vu);
        m.debutImage = performance.now() - t0;
        const tenue = !document.querySelector('.review-note') && !!document.querySelector('.review-recto, .occ-vue, .review-fin');
        m.katex = document.querySelectorAll('.review-carte .katex').length;
        setTimeout(() => {
          obs.disconnect();
          m.peint = performance.now() - t0;
          m.premiere = tenue;
          // Zero timeouts for 300 ms: how late each ran is the task before it.
          let pire = 0, avant = performance.now();
          const fin = avant + 300;
          const sonde = () => {
            const t = performance.now();
            pire = Math.max(pire, t - avant);
            avant = t;
            if (t < fin) setTimeout(sonde, 0);
            else { m.tacheApres = pire; window.__mesures.push(m); }
          };
          setTimeout(sonde, 0);
        }, 0);
      });
    }, true);
    // Registered after the page's own listener: runs once its handler and
    // React's commit (a microtask at the end of that handler) are done.
    window.addEventListener('keydown', (e) => {
      const m = courante;
      if (!m) return;
      const t0 = e.timeStamp;
      m.script = performance.now() - t0;
      // Zero timeouts until the frame: the longest task while the page waited for it.
      m.vu = performance.now();
      m.tacheAvant = 0;
      const sondeAvant = () => {
        if (m.image) return;
        const t = performance.now();
        m.tacheAvant = Math.max(m.tacheAvant, t - m.vu);
        m.vu = t;
        setTimeout(sondeAvant, 0);
      };
      setTimeout(sondeAvant, 0);
      // Queued after the page's callbacks of the same frame.
      requestAnimationFrame(() => {
        const a = performance.now();
        m.rappels = a - t0 - m.debutImage;
        document.body.getBoundingClientRect();
        void document.body.offsetHeight;
        m.styleLayout = performance.now() - a;
      });
    });`);

  const notes = ['1', '2', '3', '4'];
  for (let i = 0; i < GRADES; i++) {
    if (await d.execute('return !!document.querySelector(".review-fin")')) break;
    await d.waitFor('return !!document.querySelector(".review-recto, .occ-vue") && !document.querySelector(".review-note")');
    await keys(ESPACE);
    await d.waitFor('return document.querySelectorAll(".review-note").length === 4');
    // Let the frame of the revealed side settle, as a student reads it.
    await new Promise((r) => setTimeout(r, 30));
    if (PROFIL && i < 2) await profil();
    const avantTouche = performance.now();
    await keys(notes[i % 4 === 0 ? 2 : i % 4]);
    await d.waitFor(`return window.__mesures.length >= ${i + 1}`);
    if (PROFIL && i < 2) profils.push(await profil());
    if (GC && i < 3) collectionsDesNotes.push(gcFinies.filter((c) => c.t >= avantTouche && c.t <= performance.now()));
  }
  const mesures = await d.execute('return window.__mesures');
  // The floor of this run: the same probes with nothing to do (the grades
  // done, the background work over), so that the figures above read against
  // what the machine's load alone costs the window: a frame asked for with
  // nothing changed (its wait, as "wait for the frame" above), and the
  // longest task of a chain of zero timeouts over 300 ms.
  await new Promise((r) => setTimeout(r, 2000));
  const plancher = await d.executeAsync(
    `const fini = arguments[arguments.length - 1];
     const debut = performance.now();
     const attentes = [], taches = [];
     const une = () => {
       const t0 = performance.now();
       requestAnimationFrame(() => {
         attentes.push(performance.now() - t0);
         let pire = 0, avant = performance.now();
         const fin = avant + 300;
         const sonde = () => {
           const t = performance.now();
           pire = Math.max(pire, t - avant);
           avant = t;
           if (t < fin) setTimeout(sonde, 0);
           else {
             taches.push(pire);
             if (taches.length < 30) setTimeout(une, 30);
             else fini({ attentes, taches, mesures: performance.getEntriesByType('measure')
               .filter((e) => e.name.startsWith('velunara:') && e.startTime >= debut && e.duration >= 16)
               .map((e) => e.name.replace('velunara:', '') + ' ' + Math.round(e.duration) + ' ms') });
           }
         };
         setTimeout(sonde, 0);
       });
     };
     une();`,
  );
  const champ = (nom) => mesures.map((m) => m[nom]).filter((x) => typeof x === 'number');
  const ligne = (nom) => {
    const xs = champ(nom);
    return xs.length ? `median ${ms(quantile(xs, 0.5))}, p95 ${ms(quantile(xs, 0.95))}, max ${ms(Math.max(...xs))}` : 'not measured';
  };
  const premieres = mesures.filter((m) => m.premiere).length;
  afficherCharge('after the grades');
  // The first grade after opening is the one that met whatever the page had
  // not yet built (the review logs' id index, among others).
  const [premiere] = mesures;
  if (premiere) {
    console.log(`first grade: key → next card in the document ${ms(premiere.dom ?? NaN)}, end of the first frame ${ms(premiere.peint)}, key's script ${ms(premiere.script)} (of it the key waiting for the page ${ms(premiere.entree)}), longest task after it ${ms(premiere.tacheApres)}`);
  }
  // The page's own measures of 50 ms or more from the first grade on: what
  // held the window while the student graded.
  const longues = await d.execute(
    `const debut = window.__premiereTouche ?? 0;
     return performance.getEntriesByType('measure').filter((e) => e.name.startsWith('velunara:') && e.duration >= 50 && e.startTime >= debut)
       .map((e) => [e.name.replace('velunara:', ''), Math.round(e.duration)]);`,
  );
  console.log(`page measures of 50 ms or more during the grades: ${longues.length ? longues.map(([n, t]) => `${n} ${t} ms`).join(', ') : 'none'}`);
  // Every page measure of 16 ms or more (a frame's budget) during the grades, by name.
  const parNom = await d.execute(
    `const debut = window.__premiereTouche ?? 0;
     const parNom = {};
     for (const e of performance.getEntriesByType('measure')) {
       if (!e.name.startsWith('velunara:') || e.startTime < debut || e.duration < 16) continue;
       const n = (parNom[e.name.replace('velunara:', '')] ??= [0, 0]);
       n[0]++;
       n[1] = Math.max(n[1], Math.round(e.duration));
     }
     return Object.entries(parNom);`,
  );
  console.log(`page measures of 16 ms or more during the grades, by name: ${parNom.length ? parNom.map(([n, [k, max]]) => `${n} ×${k} (max ${max} ms)`).join(', ') : 'none'}`);
  const index = await d.execute(`return performance.getEntriesByName('velunara:index des identifiants').map((e) => e.duration)`);
  if (index.length) {
    console.log(`review logs' id index: ${index.length} slices, longest ${ms(Math.max(...index))}, in all ${ms(index.reduce((a, b) => a + b, 0))}`);
  }
  if (process.env.VELUNARA_TRACE) {
    for (const [nom, duree, pile] of await d.execute('return window.__traces')) console.log(`trace: ${nom} ${duree} ms: ${pile}`);
    const trous = await d.execute(
      `const mesures = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('velunara:'));
       return window.__trous.map(([a, b]) => [Math.round(b - a),
         window.__debuts.filter(([t]) => t >= a - 1 && t <= b).map(([t, q]) => Math.round(t - a) + ' ' + q)
           .concat(mesures.filter((m) => m.startTime >= a - 1 && m.startTime <= b).map((m) => Math.round(m.startTime - a) + ' ' + m.name.slice(9) + ' ' + Math.round(m.duration) + ' ms'))]);`,
    );
    for (const [duree, quoi] of trous) console.log(`gap ${duree} ms: ${quoi.join(' | ') || 'nothing seen'}`);
  }
  collectionsDesNotes.forEach((cs, i) =>
    console.log(`grade ${i + 1}: collections that ended meanwhile: ${cs.map((c) => `${c.sorte} ${(c.avant / 1024).toFixed(0)} → ${(c.apres / 1024).toFixed(0)} MiB, pause ${c.pause.toFixed(0)} ms`).join('; ') || 'none'}`),
  );
  if (GC) {
    const pleines = gcFinies.filter((c) => c.sorte === 'Full');
    console.log(`full collections in the run: ${pleines.length}, pauses ${pleines.map((c) => c.pause.toFixed(0)).join(', ')} ms`);
  }
  profils.forEach((p, i) => console.log(`grade ${i + 1}, key to the end of its probes: ${p ?? 'no samples'}`));
  console.log(`grades measured: ${mesures.length}`);
  console.log(`key → next card in the document: ${ligne('dom')}`);
  console.log(`key → end of the first frame after it: ${ligne('peint')}`);
  console.log(`next card already in the first frame after the key: ${premieres} of ${mesures.length}`);
  console.log('split of that time:');
  for (const m of mesures) {
    m.attente = m.debutImage - m.script;
    m.reste = m.peint - m.debutImage - m.rappels - m.styleLayout;
  }
  console.log(`  key waiting for the page:             ${ligne('entree')}`);
  console.log(`  key's script to the new document:     ${ligne('script')}`);
  console.log(`  wait for the frame:                   ${ligne('attente')}`);
  console.log(`    longest task meanwhile:             ${ligne('tacheAvant')}`);
  console.log(`  the frame's animation callbacks:      ${ligne('rappels')}`);
  console.log(`  the frame's style and layout:         ${ligne('styleLayout')}`);
  console.log(`  rest of the frame (paint, composite): ${ligne('reste')}`);
  console.log(`longest task in the 300 ms after the frame: ${ligne('tacheApres')}`);
  const resume = (xs) => `median ${ms(quantile(xs, 0.5))}, p95 ${ms(quantile(xs, 0.95))}, max ${ms(Math.max(...xs))}`;
  console.log('floor, the window idle after the grades (30 probes):');
  console.log(`  a frame asked for with nothing changed: ${resume(plancher.attentes)}`);
  console.log(`  longest task in 300 ms:                ${resume(plancher.taches)}`);
  console.log(`  page measures of 16 ms or more meanwhile: ${plancher.mesures.join(', ') || 'none'}`);
  const avecTex = mesures.filter((m) => m.katex > 0).map((m) => m.peint);
  const sansTex = mesures.filter((m) => m.katex === 0).map((m) => m.peint);
  if (avecTex.length && sansTex.length) {
    console.log(`key → end of frame, next card with TeX: median ${ms(quantile(avecTex, 0.5))} (${avecTex.length}); without: median ${ms(quantile(sansTex, 0.5))} (${sansTex.length})`);
  }
} finally {
  await program.stop();
  rmSync(home, { recursive: true, force: true });
}
