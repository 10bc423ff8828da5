// The web process's memory after a tour of every screen, in the real window,
// on the full bench vault (50,000 notes, 100,000 cards, 1,000,000 review
// logs, 2,000 documents, with 500 exam series, 10,000 attempts and 10,000
// events added): the program starts on the vault, waits until every
// table is in memory, then walks the screens in the page (no reload, as a
// student clicks through them) and prints, after each, the web process's
// resident memory; at the end its peak and what it holds once the page has
// been idle a few seconds.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/tour_window.mjs
// VELUNARA_BENCH_COFFRES=<folder> keeps the generated vault there (as
// bench/demarrage_window.mjs does) and reuses it; VELUNARA_BENCH_TOURS the
// number of tours in one start (2: the second shows what stays).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { charge } from './lib/charge.mjs';
import { childrenOf, comm, peakMiB } from './lib/processus.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? 2);
const coffres = process.env.VELUNARA_BENCH_COFFRES ?? mkdtempSync(join(tmpdir(), 'velunara-bench-'));

function vault() {
  const home = join(coffres, 'full');
  const folder = join(home, 'Velunara');
  if (!existsSync(join(folder, 'velunara.db'))) {
    mkdirSync(home, { recursive: true });
    console.log(`generating the full vault in ${folder}…`);
    const r = spawnSync('node', [join(root, 'bench/localdb.mjs')], {
      env: { ...process.env, VELUNARA_BENCH_COFFRE: home, VELUNARA_BENCH_ECHELLE: '1', VELUNARA_BENCH_TOURS: '1' },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    if (r.status !== 0) throw new Error('the generator failed');
  }
  return folder;
}

const rssMiB = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
  } catch {
    return NaN;
  }
};

function webProcesses(driver) {
  const shell = childrenOf(driver.process.pid).find((p) => comm(p) === 'velunara');
  return shell ? childrenOf(shell).filter((c) => comm(c).startsWith('WebKitWebProces')) : [];
}

// The bench vault plus what the student has beside it: 500 exam
// series of 50 questions, 10,000 attempts of 40 stored answers, 10,000
// events around today; written with SQLite's shell into a copy, so the
// generated vault stays as the other benchmarks expect it.
function avecEpreuvesEtEvenements(source) {
  const copie = mkdtempSync(join(tmpdir(), 'velunara-bench-tour-'));
  const folder = join(copie, 'Velunara');
  spawnSync('cp', ['-r', source, folder], { stdio: 'inherit' });
  const T = '2024-01-01T00:00:00.000Z';
  const N = (n) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n} - 1)`;
  const script = `BEGIN;
    ${N(500)} INSERT INTO qcm_series (id, subject_id, title, position, created_at, updated_at)
      SELECT printf('s-%d', i), (SELECT id FROM subjects ORDER BY position LIMIT 1), printf('Annale %d', i), i, '${T}', '${T}' FROM n;
    ${N(25_000)} INSERT INTO qcm_questions (id, series_id, prompt, options, explanation, position, created_at, updated_at)
      SELECT printf('q-%d', i), printf('s-%d', i / 50), printf('Question %d ?', i),
        '[{"text":"A","correct":true},{"text":"B","correct":false},{"text":"C","correct":true},{"text":"D","correct":false}]', 'Parce que.', i % 50, '${T}', '${T}' FROM n;
    ${N(10_000)} INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, finished_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
      SELECT printf('t-%d', i), printf('s-%d', i % 500), 'serie', 'Annale',
        strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 3600, 'unixepoch'), strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 3600 + 1200, 'unixepoch'),
        (i * 7) % 41, 40, (i * 7) % 41, 40, 1200000, '${T}' FROM n;
    ${N(400_000)} INSERT INTO qcm_answers (id, attempt_id, question_id, position, prompt, options, selected, is_correct, points, duration_ms, updated_at)
      SELECT printf('a-%d', i), printf('t-%d', i / 40), printf('q-%d', (i / 40 % 500) * 50 + i % 40), i % 40, 'Question ?',
        '[{"text":"A","correct":true},{"text":"B","correct":false}]', CASE WHEN i % 3 = 0 THEN '[1]' ELSE '[0]' END, CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END,
        CASE WHEN i % 3 = 0 THEN -0.25 ELSE 1 END, 30000, '${T}' FROM n;
    ${N(10_000)} INSERT INTO calendar_events (id, title, starts_at, ends_at, all_day, is_exam, type_id, color, created_at, updated_at)
      SELECT printf('e-%d', i), printf('Événement %d', i),
        strftime('%Y-%m-%dT%H:%M:00.000Z', 'now', 'start of day', printf('%d days', i % 360 - 180), printf('%d hours', 7 + i % 13)),
        strftime('%Y-%m-%dT%H:%M:00.000Z', 'now', 'start of day', printf('%d days', i % 360 - 180), printf('%d hours', 8 + i % 13)),
        CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 97 = 0 THEN 1 ELSE 0 END, 'type-base-cm', '#3f51b5', '${T}', '${T}' FROM n;
    COMMIT;`;
  const r = spawnSync('sqlite3', [join(folder, 'velunara.db')], { input: script, stdio: ['pipe', 'inherit', 'inherit'] });
  if (r.status !== 0) throw new Error('the exams and events were not written');
  return { folder, copie };
}

const { folder, copie } = avecEpreuvesEtEvenements(vault());
const home = mkdtempSync(join(tmpdir(), 'velunara-bench-home-'));
mkdirSync(join(home, '.config/app.velunara.fr'), { recursive: true });
writeFileSync(join(home, '.config/app.velunara.fr/dernier-coffre.txt'), folder);
const program = await startProgram({ home, env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config') } });
const d = program.driver;
try {
  await d.setScriptTimeout(600_000);
  await d.executeAsync(
    `const done = arguments[0];
     const check = () => performance.getEntriesByName("velunara:page jusqu'à la base prête").length ? done() : setTimeout(check, 50);
     check();`,
  );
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
  const web = webProcesses(d);
  const rss = () => web.reduce((s, p) => s + rssMiB(p), 0);
  console.log(`machine load ${charge()}; every table in memory: web process ${rss().toFixed(0)} MiB`);
  for (let tour = 1; tour <= TOURS; tour++) {
    for (const ecran of ecrans) {
      const t0 = performance.now();
      // In the page, as a link does: the router follows the history.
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
      const ms = performance.now() - t0;
      await sleep(1500);
      console.log(`tour ${tour} ${ecran.replace(/[0-9a-f-]{36}/g, '…').padEnd(32)} shown in ${ms.toFixed(0).padStart(5)} ms; web process ${rss().toFixed(0)} MiB`);
    }
  }
  await sleep(8000);
  console.log(`machine load ${charge()}; after the tours and 8 s idle: web process ${rss().toFixed(0)} MiB, its peak ${web.reduce((s, p) => s + peakMiB(p), 0).toFixed(0)} MiB`);
} finally {
  await program.stopAndWait();
  rmSync(home, { recursive: true, force: true });
  rmSync(copie, { recursive: true, force: true });
}
