// The exam page in the real window, on a generated vault of 500 series of 50
// questions over 40 subjects, 10,000 attempts of 40 answers (400,000 stored
// answers) and 100,000 cards on 50,000 notes:
//   - the first drawing of "Passer" (from navigation to the frame after the
//     exam cards appear) and of "Édition" and "Historique" (from the tab's
//     click to the next frame);
//   - a re-render after one change event, to the next frame (on "Passer", and
//     on "Historique");
//   - one key in the name filter, to the next frame;
//   - /qcm/copie of a 200-question attempt, from navigation to the frame
//     after its sheet appears.
// Each run reloads the window and waits until the database is loaded and the
// home screen has settled, so no figure holds the start-up. Prints medians
// and the web process's peak memory; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/qcm_page_window.mjs
// SERIES, ATTEMPTS, CARDS and RUNS change the sizes and the number of runs;
// HISTORIQUE=0 leaves the history tab out; STORED_ANSWERS=0 stores the
// attempts without their answers (the page then loads no answers table).
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';
import { readFileSync } from 'node:fs';
import { childrenOf, comm, printPeaks } from './lib/processus.mjs';

const SERIES = Number(process.env.SERIES ?? 500);
const QUESTIONS = 50;
const SUBJECTS = 40;
const ATTEMPTS = Number(process.env.ATTEMPTS ?? 10_000);
const ANSWERS = 40;
const CARDS = Number(process.env.CARDS ?? 100_000);
const HISTORIQUE = process.env.HISTORIQUE !== '0';
const STORED_ANSWERS = process.env.STORED_ANSWERS !== '0';
const RUNS = Number(process.env.RUNS ?? 7);
const T = '2024-01-01T00:00:00.000Z';
const mediane = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

afficherCharge('start');
const program = await startProgram();
const d = program.driver;
const sql = async (text, params = []) => {
  const r = await program.invoke('db_exec', { sql: text, params });
  if (r.err) throw new Error(`${text.slice(0, 60)}…: ${r.err}`);
};
const N = (n) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n} - 1)`;
// Clicks, then waits for the next frame; answers the time taken.
const clicFrame = (css) =>
  d.execute(
    `const t0 = performance.now(); document.querySelector(arguments[0]).click();
     return new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - t0), 0)));`,
    css,
  );
// Goes to `chemin` inside the page and answers the time until the frame
// after `css` first matches.
const jusquAuRendu = (chemin, css) =>
  d.executeAsync(
    `const [chemin, css, done] = arguments;
     const t0 = performance.now();
     const fini = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
     history.pushState(null, "", chemin);
     dispatchEvent(new PopStateEvent("popstate"));
     if (document.querySelector(css)) return fini();
     const obs = new MutationObserver(() => {
       if (!document.querySelector(css)) return;
       obs.disconnect();
       fini();
     });
     obs.observe(document.body, { childList: true, subtree: true });`,
    chemin,
    css,
  );
// Waits until three frames in a row come within 100 ms of each other: the
// window is idle enough to measure a screen alone.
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

try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/qcm');
  await d.waitFor('return !!document.querySelector(".qcm-epreuves")', { timeout: 60_000 });
  const t0 = performance.now();
  await sql(`INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y', '2025', 0, '${T}')`);
  await sql(`INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s', 'y', 'S1', 0, '${T}')`);
  await sql(`${N(SUBJECTS)} INSERT INTO subjects (id, semester_id, name, position, updated_at) SELECT printf('m-%d', i), 's', printf('Matière %d', i), i, '${T}' FROM n`);
  await sql(`${N(SERIES)} INSERT INTO qcm_series (id, subject_id, title, position, created_at, updated_at)
    SELECT printf('s-%d', i), CASE WHEN i % 11 = 0 THEN NULL ELSE printf('m-%d', i % ${SUBJECTS}) END, printf('Annale %d', i), i, '${T}', '${T}' FROM n`);
  await sql(`${N(SERIES * QUESTIONS)} INSERT INTO qcm_questions (id, series_id, prompt, options, explanation, position, created_at, updated_at)
    SELECT printf('q-%d', i), printf('s-%d', i / ${QUESTIONS}), printf('Question %d ?', i),
      '[{"text":"A","correct":true},{"text":"B","correct":false},{"text":"C","correct":true},{"text":"D","correct":false}]', 'Parce que.', i % ${QUESTIONS}, '${T}', '${T}' FROM n`);
  await sql(`${N(ATTEMPTS)} INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, finished_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
    SELECT printf('t-%d', i), printf('s-%d', i % ${SERIES}), 'serie', 'Annale',
      strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 3600, 'unixepoch'), strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 3600 + 1200, 'unixepoch'),
      (i * 7) % 41, ${ANSWERS}, (i * 7) % 41, ${ANSWERS}, 1200000, '${T}' FROM n`);
  if (STORED_ANSWERS) await sql(`${N(ATTEMPTS * ANSWERS)} INSERT INTO qcm_answers (id, attempt_id, question_id, position, prompt, options, selected, is_correct, points, duration_ms, updated_at)
    SELECT printf('a-%d', i), printf('t-%d', i / ${ANSWERS}), NULL, i % ${ANSWERS}, 'Question ?',
      '[{"text":"A","correct":true},{"text":"B","correct":false}]', CASE WHEN i % 3 = 0 THEN '[1]' ELSE '[0]' END, CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END,
      CASE WHEN i % 3 = 0 THEN -0.25 ELSE 1 END, 30000, '${T}' FROM n`);
  const notes = Math.ceil(CARDS / 2);
  await sql(`${N(100)} INSERT INTO decks (id, name, position, created_at, updated_at) SELECT printf('d-%d', i), printf('Deck %d', i), i, '${T}', '${T}' FROM n`);
  await sql(`${N(notes)} INSERT INTO notes (id, deck_id, type, fields, created_at, updated_at)
    SELECT printf('n-%d', i), printf('d-%d', i % 100), 'basic', json_object('front', printf('Recto %d', i), 'back', 'Verso'), '${T}', '${T}' FROM n`);
  await sql(`${N(CARDS)} INSERT INTO cards (id, note_id, template_index, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses, last_review, is_leech, suspended, created_at, updated_at)
    SELECT printf('c-%d', i), printf('n-%d', i % ${notes}), i / ${notes}, 'review', '2024-02-01T00:00:00.000Z', 10, 5, 3, 10, 4, 0, '${T}', 0, CASE WHEN i % 17 = 0 THEN 1 ELSE 0 END, '${T}', '${T}' FROM n`);
  // One attempt of 200 questions.
  await sql(`INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, finished_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
    VALUES ('grande', 's-1', 'serie', 'Grande', '${T}', '${T}', 100, 200, 100, 200, 3600000, '${T}')`);
  await sql(`${N(200)} INSERT INTO qcm_answers (id, attempt_id, question_id, position, prompt, options, selected, is_correct, points, duration_ms, updated_at)
    SELECT printf('g-%d', i), 'grande', NULL, i, printf('<p>Énoncé <b>%d</b> $x^2$</p>', i),
      '[{"text":"A","correct":true},{"text":"B","correct":false},{"text":"C","correct":true}]', CASE WHEN i % 2 = 0 THEN '[0,2]' ELSE '[1]' END,
      CASE WHEN i % 2 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 2 = 0 THEN 1 ELSE -0.25 END, 10000, '${T}' FROM n`);
  console.log(`generated ${SERIES} series, ${(SERIES * QUESTIONS).toLocaleString('en')} questions, ${ATTEMPTS.toLocaleString('en')} attempts of ${ANSWERS} answers${STORED_ANSWERS ? '' : ' (not stored)'}, ${CARDS.toLocaleString('en')} cards in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  const passer = [];
  const construites = [];
  const edition = [];
  const historique = [];
  const filtre = [];
  const changement = [];
  const changementHistorique = [];
  const copie = [];
  for (let run = 0; run < RUNS; run++) {
    await d.navigate('velunara://app/');
    await d.waitFor('const r = document.getElementById("root"); return !!r?.firstElementChild && !r.querySelector(".chargement")', { timeout: 600_000 });
    await auRepos();
    passer.push(await jusquAuRendu('/qcm', '.qcm-vignette'));
    await auRepos();
    construites.push(await d.execute('return document.querySelectorAll(".qcm-vignette").length'));
    changement.push(
      await d.execute(`const t0 = performance.now(); dispatchEvent(new Event('velunara:change'));
        return new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - t0), 0)));`),
    );
    await auRepos();
    edition.push(await clicFrame('[role=tab]:nth-child(2)'));
    await auRepos();
    filtre.push(
      await d.execute(`const champ = document.querySelector('.qcm-panneau input');
        const t0 = performance.now();
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        set.call(champ, '1'); champ.dispatchEvent(new Event('input', { bubbles: true }));
        return new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - t0), 0)));`),
    );
    if (HISTORIQUE) {
      historique.push(await clicFrame('[role=tab]:nth-child(3)'));
      await auRepos();
      changementHistorique.push(
        await d.execute(`const t0 = performance.now(); dispatchEvent(new Event('velunara:change'));
          return new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - t0), 0)));`),
      );
    }
    await auRepos();
    copie.push(await jusquAuRendu('/qcm/copie/grande', '#qcm-copie-q199'));
    const questions = await d.execute('return document.querySelectorAll(".qcm-copie-question").length');
    if (questions !== 200) throw new Error(`the sheet shows ${questions} questions, not 200`);
  }
  const f = (x) => `${x.toFixed(1)} ms`;
  console.log(`"Passer" first drawing (navigation to cards): median ${f(mediane(passer))} (goal < 300 ms)`);
  console.log(`cards built once the page has settled: median ${mediane(construites)} of ${SERIES}`);
  console.log(`re-render after one change event: median ${f(mediane(changement))} (goal < 100 ms)`);
  console.log(`"Édition" tab to next frame: median ${f(mediane(edition))} (goal < 300 ms)`);
  console.log(`one key in the name filter to next frame: median ${f(mediane(filtre))} (goal < 50 ms)`);
  if (HISTORIQUE) {
    console.log(`"Historique" tab to next frame: median ${f(mediane(historique))} (goal < 500 ms)`);
    console.log(`"Historique", re-render after one change event: median ${f(mediane(changementHistorique))} (goal < 100 ms)`);
  }
  console.log(`/qcm/copie of 200 questions: median ${f(mediane(copie))} (goal < 300 ms)`);
  printPeaks(d);
  // What the web process holds once the page has settled, beside its peak.
  const shell = childrenOf(d.process.pid).find((p) => comm(p).startsWith('velunara'));
  for (const c of shell ? childrenOf(shell) : []) {
    if (!comm(c).startsWith('WebKitWeb')) continue;
    const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${c}/status`, 'utf8'));
    if (rss) console.log(`memory once settled: ${comm(c)} ${(Number(rss[1]) / 1024).toFixed(0)} MiB`);
  }
} finally {
  await program.stop();
  afficherCharge('end');
}
