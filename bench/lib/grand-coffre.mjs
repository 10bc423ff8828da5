// The large student's vault of the window benchmarks: the local database
// benchmark's generated vault (50,000 notes, 100,000 cards, 1,000,000 review
// logs, 2,000 documents), plus 500 exam series of 50 questions, 10,000
// attempts of 40 stored answers, one attempt of 200 questions and 10,000
// calendar events (863 of them in the current week), written with SQLite's
// shell into a copy, so the generated vault stays as the other benchmarks
// expect it. Both are made once in `coffres` and reused.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const T = '2024-01-01T00:00:00.000Z';


export function sqlite(base, script) {
  const r = spawnSync('sqlite3', ['-bail', base], { input: script, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`sqlite3: ${r.stderr}`);
  return r.stdout.trim();
}

const N = (n) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n} - 1)`;

/** The vault's folder and database path, made in `coffres` the first time. */
export function grandCoffre(coffres) {
  const home = join(coffres, 'full');
  const genere = join(home, 'Velunara');
  if (!existsSync(join(genere, 'velunara.db'))) {
    mkdirSync(home, { recursive: true });
    console.log(`generating the full vault in ${genere}…`);
    const r = spawnSync('node', [join(root, 'bench/localdb.mjs')], {
      env: { ...process.env, VELUNARA_BENCH_COFFRE: home, VELUNARA_BENCH_ECHELLE: '1', VELUNARA_BENCH_TOURS: '1' },
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    if (r.status !== 0) throw new Error('the generator failed');
  }
  const folder = join(coffres, 'full-pages', 'Velunara');
  const base = join(folder, 'velunara.db');
  if (!existsSync(base)) {
    mkdirSync(folder, { recursive: true });
    sqlite(join(genere, 'velunara.db'), `VACUUM INTO '${base.replaceAll("'", "''")}';`);
  }
  if (sqlite(base, "SELECT count(*) FROM qcm_series WHERE id = 's-0';") === '0') {
    const now = new Date();
    const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
    const monthStart = new Date(now.getFullYear(), now.getMonth(), 1);
    const yearStart = new Date(now.getFullYear(), 0, 1);
    const events = [];
    const add = (day, i) => {
      const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 7 + (i % 13), (i % 4) * 15);
      const end = new Date(start.getTime() + (30 + (i % 5) * 30) * 60_000);
      const type = ['type-base-cm', 'type-base-ed', 'type-base-tp'][i % 3];
      events.push(`('e${events.length}', 'Événement ${events.length}', '${start.toISOString()}', '${end.toISOString()}', ${i % 50 === 0 ? 1 : 0}, ${i % 97 === 0 ? 1 : 0}, '${type}', '#3f51b5', '${T}', '${T}')`);
    };
    for (let i = 0; i < 300; i++) add(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + (i % 7)), i);
    for (let i = 0; i < 1700; i++) add(new Date(monthStart.getFullYear(), monthStart.getMonth(), 1 + (i % 28)), i);
    for (let i = 0; i < 8000; i++) add(new Date(yearStart.getFullYear(), 0, 1 + (i % 360)), i);
    // The generator writes none of these tables.
    sqlite(base, `BEGIN;
      DELETE FROM qcm_answers; DELETE FROM qcm_attempts; DELETE FROM qcm_questions; DELETE FROM qcm_series; DELETE FROM calendar_events;
      ${N(500)}, m AS (SELECT id, row_number() OVER (ORDER BY position, id) - 1 AS k, count(*) OVER () AS nb FROM subjects)
        INSERT INTO qcm_series (id, subject_id, title, position, created_at, updated_at)
        SELECT printf('s-%d', i), CASE WHEN i % 11 = 0 THEN NULL ELSE (SELECT id FROM m WHERE k = i % nb) END, printf('Annale %d', i), i, '${T}', '${T}' FROM n;
      ${N(500 * 50)} INSERT INTO qcm_questions (id, series_id, prompt, options, explanation, position, created_at, updated_at)
        SELECT printf('q-%d', i), printf('s-%d', i / 50), printf('Question %d ?', i),
          '[{"text":"A","correct":true},{"text":"B","correct":false},{"text":"C","correct":true},{"text":"D","correct":false}]', 'Parce que.', i % 50, '${T}', '${T}' FROM n;
      ${N(10_000)} INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, finished_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
        SELECT printf('t-%d', i), printf('s-%d', i % 500), 'serie', 'Annale',
          strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 3600, 'unixepoch'), strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 3600 + 1200, 'unixepoch'),
          (i * 7) % 41, 40, (i * 7) % 41, 40, 1200000, '${T}' FROM n;
      ${N(10_000 * 40)} INSERT INTO qcm_answers (id, attempt_id, question_id, position, prompt, options, selected, is_correct, points, duration_ms, updated_at)
        SELECT printf('a-%d', i), printf('t-%d', i / 40), NULL, i % 40, 'Question ?',
          '[{"text":"A","correct":true},{"text":"B","correct":false}]', CASE WHEN i % 3 = 0 THEN '[1]' ELSE '[0]' END, CASE WHEN i % 3 = 0 THEN 0 ELSE 1 END,
          CASE WHEN i % 3 = 0 THEN -0.25 ELSE 1 END, 30000, '${T}' FROM n;
      INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, finished_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
        VALUES ('grande', 's-1', 'serie', 'Grande', '${T}', '${T}', 100, 200, 100, 200, 3600000, '${T}');
      ${N(200)} INSERT INTO qcm_answers (id, attempt_id, question_id, position, prompt, options, selected, is_correct, points, duration_ms, updated_at)
        SELECT printf('g-%d', i), 'grande', NULL, i, printf('<p>Énoncé <b>%d</b> $x^2$</p>', i),
          '[{"text":"A","correct":true},{"text":"B","correct":false},{"text":"C","correct":true}]', CASE WHEN i % 2 = 0 THEN '[0,2]' ELSE '[1]' END,
          CASE WHEN i % 2 = 0 THEN 1 ELSE 0 END, CASE WHEN i % 2 = 0 THEN 1 ELSE -0.25 END, 10000, '${T}' FROM n;
      ${Array.from({ length: Math.ceil(events.length / 500) }, (_, k) =>
        `INSERT INTO calendar_events (id, title, starts_at, ends_at, all_day, is_exam, type_id, color, created_at, updated_at) VALUES ${events.slice(k * 500, k * 500 + 500).join(',')};`).join('\n')}
      COMMIT;`);
  }
  return { folder, base };
}

