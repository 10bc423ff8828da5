// The pages of a large student's vault in the real window, measured as the
// student meets them: the generated vault of the local database benchmark
// (50,000 notes, 100,000 cards, 1,000,000 review logs, 2,000 documents), plus
// 500 exam series of 50 questions, 10,000 attempts of 40 stored answers, one
// attempt of 200 questions and 10,000 calendar events (863 of them drawn in
// the current week).
//
// First, the exam page opened as soon as every table is in memory (before
// the work put off after the first screen has run). Then for each page,
// opened from the home screen inside the page (as a link does), once the
// window has settled (then the planner's week and a subject page also opened by
// a click on their link, as a student opens them: the router draws a page
// opened from a link as a transition, one opened from history, the benchmark's
// navigation, at once), and for the planner's week after a change (a type shown again or
// hidden in the rail, which redraws every entry):
//   - painted: from the navigation or click to the end of the first frame
//     after the page's content is in the document;
//   - the longest frozen period: from the navigation or click to 500 ms after
//     that frame, the longest wait of a chain of zero timeouts (the web view
//     has no long-task entries), the navigation's own task included.
// Each run starts from the home screen with the window idle (three frames in
// a row within 100 ms of each other). Prints medians, first runs and worst cases, with
// the machine's load; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/grand_coffre_window.mjs
// VELUNARA_BENCH_COFFRES=<folder> keeps the generated vault there and reuses
// it (generating it takes a minute or two); RUNS sets the runs per page (7);
// PAGES=planning,matiere,… measures only those; PREMIERE=clic opens the exam
// page first by its link in the navigation column, ATTENTE_PREMIERE=<ms>
// that long after every table is in memory; CHRONOLOGIE=1 also prints,
// for each page, the timeline of its run with the longest frozen period;
// PROFIL=1 samples the page's script with JavaScriptCore's own profiler (its
// options taken from the environment: JSC_exposeProfilersOnGlobalObject)
// and prints, per page, the script's time and the functions it was in
// (names are readable with the page built unminified:
// `cd web && npx vite build --minify false`, then `cmake --build build/cmake`).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afficherCharge, charge } from './lib/charge.mjs';
import { demarrerSurCoffre } from './lib/depart.mjs';
import { grandCoffre, sqlite } from './lib/grand-coffre.mjs';
import { printPeaks } from './lib/processus.mjs';

const RUNS = Number(process.env.RUNS ?? 7);
const PAGES = (process.env.PAGES ?? 'planning,matiere,paquets,passer,historique,copie').split(',');
const coffres = process.env.VELUNARA_BENCH_COFFRES ?? mkdtempSync(join(tmpdir(), 'velunara-bench-'));

// ---- In the page ----

// Helpers installed in the page: `__gel()` starts a chain of zero timeouts
// and answers a function that stops it and gives the longest wait seen;
// `__ouvrir(chemin, css, avant, clic)` navigates to `chemin` (or clicks the
// element `clic` names) and answers { painted, frozen } once 500 ms have
// passed after the frame that follows the first mutation after which `css`
// matches (when `avant` is a number: matches another number of elements).
const OUTILS = `
  window.__gel = () => {
    const t0 = performance.now();
    let last = t0, worst = 0, on = true;
    const chrono = [];
    const obs = new MutationObserver((rs) => chrono.push(['mutations ' + rs.length, performance.now() - t0]));
    obs.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
    const image = () => { chrono.push(['frame', performance.now() - t0]); if (on) requestAnimationFrame(image); };
    requestAnimationFrame(image);
    const tick = () => {
      const t = performance.now();
      if (t - last > 8) chrono.push(['gap ' + Math.round(t - last) + ' ms from', last - t0]);
      worst = Math.max(worst, t - last);
      last = t;
      if (on) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    return () => {
      on = false;
      obs.disconnect();
      // The page's own measures of 5 ms or more in that time.
      for (const m of performance.getEntriesByType('measure')) {
        if (m.name.startsWith('velunara:') && m.startTime >= t0 && m.duration >= 5) chrono.push([m.name + ' +' + Math.round(m.duration) + ' ms', m.startTime - t0]);
      }
      chrono.sort((a, b) => a[1] - b[1]);
      window.__chrono = chrono.map(([n, t]) => Math.round(t) + ' ' + n);
      return Math.max(worst, performance.now() - last);
    };
  };
  window.__ouvrir = (chemin, css, avant, clic, done) => {
    const pret = () => avant === null ? !!document.querySelector(css) : document.querySelectorAll(css).length !== avant;
    const t0 = performance.now();
    const arreter = window.__gel();
    const fini = () => requestAnimationFrame(() => setTimeout(() => {
      const painted = performance.now() - t0;
      setTimeout(() => { const frozen = arreter(); done({ painted, frozen, chrono: window.__chrono }); }, 500);
    }, 0));
    if (clic) document.querySelector(clic).click();
    else {
      history.pushState(null, '', chemin);
      dispatchEvent(new PopStateEvent('popstate'));
    }
    if (pret()) return fini();
    const obs = new MutationObserver(() => {
      if (!pret()) return;
      obs.disconnect();
      fini();
    });
    obs.observe(document.body, { childList: true, subtree: true });
  };`;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${Math.round(x)} ms`;
const CHRONOLOGIE = process.env.CHRONOLOGIE === '1';
const PROFIL = process.env.PROFIL === '1';
// The profiler writes its samples to a file and names it on the program's
// standard error: the last one named.
let echantillons = null;
// Every file it named (its threads also write theirs when they end): removed at the end.
const fichiersProfil = new Set();
const journal = (texte) => {
  for (const m of texte.matchAll(/Dumped sampling profiler samples to (\S+)/g)) {
    echantillons = m[1];
    fichiersProfil.add(m[1]);
  }
};
// Per page: samples (250 µs apart) by the function they were in and by any
// function on their stack.
const profils = new Map();
async function echantillonner(page, mesurer) {
  if (!PROFIL) return mesurer();
  await d.execute('__dumpAndClearSamplingProfilerSamples()');
  const r = await mesurer();
  echantillons = null;
  await d.execute('__dumpAndClearSamplingProfilerSamples()');
  for (let i = 0; i < 50 && echantillons === null; i++) await new Promise((ok) => setTimeout(ok, 20));
  if (echantillons === null) return r;
  const { traces } = JSON.parse(readFileSync(echantillons, 'utf8'));
  rmSync(echantillons, { force: true });
  const p = profils.get(page) ?? { n: 0, runs: 0, propre: new Map(), inclus: new Map() };
  profils.set(page, p);
  p.runs += 1;
  const nom = (f) => `${f.name || '(anonymous)'}${f.line < 4294967295 ? ` :${f.line}` : ''}`;
  for (const t of traces) {
    // The profiler's own dump is no page work.
    if (t.frames.length === 0 || t.frames[0].name.startsWith('dumpAndClear')) continue;
    p.n += 1;
    p.propre.set(nom(t.frames[0]), (p.propre.get(nom(t.frames[0])) ?? 0) + 1);
    for (const f of new Set(t.frames.map(nom))) p.inclus.set(f, (p.inclus.get(f) ?? 0) + 1);
  }
  return r;
}
function afficherProfils() {
  for (const [page, p] of profils) {
    const haut = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([f, n]) => `${f} ${Math.round((n * 0.25) / p.runs)} ms`).join('; ');
    console.log(`${page}: script ${Math.round((p.n * 0.25) / p.runs)} ms a run (${p.runs} runs, samples every 250 µs)`);
    console.log(`  in (a run): ${haut(p.propre, 12)}`);
    console.log(`  under (a run): ${haut(p.inclus, 40)}`);
  }
}
const resume = (nom, rs) => {
  if (CHRONOLOGIE) {
    // The run of the longest frozen period: its gaps over 8 ms, the batches of
    // mutations, the frames and the page's own measures of 5 ms or more, in
    // ms from the navigation or click.
    const pire = rs.reduce((a, b) => (b.frozen > a.frozen ? b : a));
    console.log(`${nom}, run of the longest frozen period: ${pire.chrono.join('; ')}`);
  }
  console.log(
    `${nom}: painted median ${ms(quantile(rs.map((r) => r.painted), 0.5))} (first ${ms(rs[0].painted)}, worst ${ms(Math.max(...rs.map((r) => r.painted)))}); ` +
      `longest frozen period median ${ms(quantile(rs.map((r) => r.frozen), 0.5))} (first ${ms(rs[0].frozen)}), worst ${ms(Math.max(...rs.map((r) => r.frozen)))}  [load ${charge()}]`,
  );
};

const { folder, base } = grandCoffre(coffres);
afficherCharge('start');
const { program, fermer } = await demarrerSurCoffre(folder, {
  env: PROFIL ? { JSC_exposeProfilersOnGlobalObject: '1', JSC_useSamplingProfiler: '1', JSC_sampleInterval: '250' } : {},
  log: PROFIL ? journal : undefined,
});
const d = program.driver;
const auRepos = () =>
  d.executeAsync(
    `const done = arguments[0];
     let calmes = 0, avant = performance.now();
     const tic = (t) => {
       calmes = t - avant < 100 ? calmes + 1 : 0;
       avant = t;
       if (calmes >= 3) done(); else requestAnimationFrame(tic);
     };
     requestAnimationFrame(tic);`,
  );
const accueil = async () => {
  await d.execute(`history.pushState(null, '', '/'); dispatchEvent(new PopStateEvent('popstate'));`);
  await d.waitFor('return !!document.querySelector(".appnav") && !document.querySelector(".chargement")', { timeout: 60_000 });
  await auRepos();
};
const ouvrir = (chemin, css, nom = chemin) =>
  echantillonner(nom, () =>
    d.executeAsync(`const [chemin, css, done] = arguments; window.__ouvrir(chemin, css, null, null, done);`, chemin, css),
  );
// The same page opened by a click on its link in the navigation column (the
// router then draws it as a transition).
const cliquer = (chemin, css, nom = `${chemin} (click)`) =>
  echantillonner(nom, () =>
    d.executeAsync(
      `const [chemin, css, done] = arguments; window.__ouvrir(null, css, null, '.appnav a[href="' + chemin + '"]', done);`,
      chemin,
      css,
    ),
  );

try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0', { timeout: 60_000 });
  await d.execute(
    `localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
  );
  const t0 = performance.now();
  await d.navigate('velunara://app/');
  await d.waitFor(`return performance.getEntriesByName("velunara:page jusqu'à la base prête").length > 0`, { timeout: 600_000, every: 100 });
  console.log(`every table in memory after ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  await d.execute(OUTILS);
  if (PAGES.includes('passer')) {
    // The exam page as a student opening it first thing meets it: before its
    // module has loaded in the background. PREMIERE=clic opens it by its
    // link in the navigation column instead.
    const parClic = process.env.PREMIERE === 'clic';
    // ATTENTE_PREMIERE=<ms> holds it that long after every table is in memory
    // (a student who takes a moment; the work put off after the first screen
    // still runs).
    if (process.env.ATTENTE_PREMIERE) await new Promise((r) => setTimeout(r, Number(process.env.ATTENTE_PREMIERE)));
    const r = parClic ? await cliquer('/qcm', '.qcm-vignette', '/qcm right after start (click)') : await ouvrir('/qcm', '.qcm-vignette', '/qcm right after start');
    console.log(`the exam page, "Passer", opened${parClic ? ' by a click on its link' : ''} as soon as every table is in memory: painted ${ms(r.painted)}, longest frozen period ${ms(r.frozen)}  [load ${charge()}]`);
    if (CHRONOLOGIE) console.log(`  ${r.chrono.join('; ')}`);
    await accueil();
  }
  // The work put off after the first screen (indexes, analysis) ends first.
  await new Promise((r) => setTimeout(r, 8000));
  await auRepos();

  if (PAGES.includes('planning')) {
    const ouverture = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      ouverture.push(await ouvrir('/planning', '.pl-evt'));
    }
    resume('planner, week opened', ouverture);
    const clics = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      clics.push(await cliquer('/planning', '.pl-evt'));
    }
    resume('planner, week opened by a click on its link', clics);
    console.log(`  ${await d.execute('return document.querySelectorAll(".pl-evt").length')} timed events drawn in the week`);
    const changements = [];
    for (let i = 0; i < RUNS * 2; i++) {
      await auRepos();
      changements.push(
        await echantillonner('planner week, a type shown or hidden', () => d.executeAsync(`const done = arguments[0];
          const avant = document.querySelectorAll('.pl-evt').length;
          const bouton = [...document.querySelectorAll('.pl-rail-type')].find((b) => b.textContent.includes('CM'));
          bouton.dataset.banc = '1';
          window.__ouvrir(null, '.pl-evt', avant, '[data-banc="1"]', done);`)),
      );
    }
    resume('planner, week: a type shown or hidden', changements);
  }
  if (PAGES.includes('matiere')) {
    // The first subject: 10 groups of about 100 documents, 5 decks.
    const lien = `/library/matiere/${sqlite(base, 'SELECT id FROM subjects ORDER BY position LIMIT 1;')}`;
    const rs = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      rs.push(await ouvrir(lien, '.bib-groupe .bib-groupe-doc'));
    }
    resume('a subject page', rs);
    // As a student opens it: from its semester's page, by its link in the subjects' tree.
    const semestre = `/library/semestre/${sqlite(base, 'SELECT semester_id FROM subjects ORDER BY position LIMIT 1;')}`;
    const clics = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      await d.execute(`history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`, semestre);
      await d.waitFor(`return !!document.querySelector('a.bib-nav-matiere[href="${lien}"]')`, { timeout: 60_000 });
      await auRepos();
      clics.push(
        await echantillonner(`${lien} (click)`, () =>
          d.executeAsync(`const [css, lien, done] = arguments; window.__ouvrir(null, css, null, 'a.bib-nav-matiere[href="' + lien + '"]', done);`, '.bib-groupe .bib-groupe-doc', lien),
        ),
      );
    }
    resume('a subject page by a click on its link in its semester', clics);
  }
  if (PAGES.includes('paquets')) {
    const rs = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      rs.push(await ouvrir('/flashcards', '.deck-carte'));
    }
    resume('the deck list', rs);
  }
  if (PAGES.includes('passer')) {
    const rs = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      rs.push(await ouvrir('/qcm', '.qcm-vignette'));
    }
    resume('the exam page, "Passer"', rs);
    const clics = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      clics.push(await cliquer('/qcm', '.qcm-vignette'));
    }
    resume('the exam page, "Passer", by a click on its link', clics);
  }
  if (PAGES.includes('historique')) {
    const rs = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      rs.push(await ouvrir('/qcm?onglet=historique', '.qcm-groupes'));
    }
    resume('the exam page, "Historique"', rs);
    // As a student opens it: from "Passer", by its tab.
    const onglets = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      await d.execute(`history.pushState(null, '', '/qcm'); dispatchEvent(new PopStateEvent('popstate'));`);
      await d.waitFor(`return !!document.querySelector('.qcm-vignette')`, { timeout: 60_000 });
      await auRepos();
      onglets.push(
        await echantillonner('/qcm, "Historique" (tab)', () =>
          d.executeAsync(`const done = arguments[0];
            const onglet = document.querySelectorAll('.qcm-onglets [role="tab"]')[2];
            onglet.dataset.banc = '1';
            window.__ouvrir(null, '.qcm-groupes', null, '[data-banc="1"]', done);`),
        ),
      );
    }
    resume('the exam page, "Historique" by its tab', onglets);
  }
  if (PAGES.includes('copie')) {
    const rs = [];
    for (let i = 0; i < RUNS; i++) {
      await accueil();
      rs.push(await ouvrir('/qcm/copie/grande', '#qcm-copie-q199'));
    }
    resume('a sheet of 200 questions', rs);
  }
  afficherProfils();
  printPeaks(d);
} finally {
  await fermer();
  for (const f of fichiersProfil) rmSync(f, { force: true });
  afficherCharge('end');
}
