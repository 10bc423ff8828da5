// Benchmark of the database commands through the stdin/stdout harness, the
// way the page's store uses them: schema creation, batches of 500 upserts,
// a million review logs (one statement per row, then the compact form with
// the statement once per batch), then one db_query of all of them.
//
// Prints figures; passes or fails nothing. Run by hand:
//   node bench/db_bench.mjs [path/to/velunara-harness]
// (default ../build/velunara-harness beside this file). Node 20, no packages.
// VELUNARA_BENCH_SANS_LIGNES=1 leaves the compact form out (older programs).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';

const here = dirname(fileURLToPath(import.meta.url));
const harnessPath = resolve(process.argv[2] ?? join(here, '../build/velunara-harness'));
const LOGS = 1_000_000;
const LOG_BATCH = 5_000;
const UPSERTS = 500;
const RUNS = 20;
// Programs from before the compact {sql, rows} statement are measured without it.
const COMPACT = process.env.VELUNARA_BENCH_SANS_LIGNES !== '1';

// Tables of the local database with their columns after `id` (JSON columns
// hold JSON text, as the store writes them).
const TABLES = {
  academic_years: ['label', 'start_date', 'end_date', 'position', 'created_at'],
  semesters: ['year_id', 'label', 'start_date', 'end_date', 'position'],
  subjects: ['semester_id', 'name', 'color', 'position'],
  chapters: ['subject_id', 'name', 'position', 'status', 'created_at'],
  doc_groups: ['chapter_id', 'name', 'session_date', 'position', 'collapsed', 'created_at'],
  documents: ['chapter_id', 'subject_id', 'group_id', 'title', 'kind', 'r2_key', 'mime', 'size_bytes',
    'original_filename', 'page_count', 'ocr', 'position', 'course_date', 'imported_at'],
  doc_passes: ['document_id', 'rank', 'done_at', 'minutes', 'created_at'],
  doc_annotations: ['document_id', 'page', 'kind', 'geometry', 'color', 'body', 'intent', 'created_at'],
  mistakes: ['document_id', 'subject_id', 'chapter_id', 'page', 'title', 'body', 'excerpt', 'status', 'has_image',
    'image_r2_key', 'created_at'],
  doc_attachments: ['document_id', 'subject_id', 'chapter_id', 'kind', 'label', 'url', 'r2_key', 'mime',
    'size_bytes', 'created_at'],
  decks: ['chapter_id', 'subject_id', 'name', 'badge', 'badge_couleur', 'is_dynamic', 'filter', 'position',
    'created_at'],
  deck_deadlines: ['deck_id', 'due_on', 'cible_kind', 'cible_id', 'created_at'],
  study_config: ['deck_id', 'new_per_day', 'reviews_per_day', 'target_retention', 'bury_siblings',
    'leech_threshold', 'leech_action', 'session_order', 'created_at'],
  notes: ['deck_id', 'type', 'fields', 'source_document_id', 'source_chunk_id', 'notion_id', 'ai_generated',
    'created_at'],
  cards: ['note_id', 'template_index', 'state', 'due', 'stability', 'difficulty', 'elapsed_days',
    'scheduled_days', 'reps', 'lapses', 'last_review', 'is_leech', 'suspended', 'created_at'],
  exams: ['subject_id', 'title', 'exam_date', 'created_at'],
  qcm_series: ['subject_id', 'chapter_id', 'title', 'bareme', 'feedback', 'timer_sec', 'position', 'created_at'],
  qcm_questions: ['series_id', 'prompt', 'options', 'explanation', 'format', 'position', 'created_at'],
  qcm_attempts: ['series_id', 'subject_id', 'chapter_id', 'mode', 'title', 'started_at', 'finished_at', 'score',
    'max_score', 'correct_count', 'question_count', 'duration_ms', 'created_at'],
  qcm_answers: ['attempt_id', 'question_id', 'note_id', 'position', 'prompt', 'options', 'selected', 'is_correct',
    'points', 'duration_ms', 'created_at'],
  event_types: ['name', 'color', 'position', 'created_at'],
  calendar_events: ['title', 'starts_at', 'ends_at', 'all_day', 'is_exam', 'subject_id', 'type_id', 'color',
    'location', 'notes', 'google_id', 'created_at'],
  study_plan_items: ['day', 'start_min', 'chapter_id', 'subject_id', 'title', 'kind', 'reason', 'priority',
    'estimated_min', 'status', 'done_at', 'pinned', 'j_ref', 'created_at'],
  j_suivis: ['cible_kind', 'cible_id', 'label', 'subject_id', 'sequence', 'created_at'],
  j_passages: ['suivi_id', 'rank', 'done_on', 'ressenti', 'created_at'],
  j_reglages: ['sequence', 'fusion', 'created_at'],
  revision_windows: ['dow', 'day', 'start_min', 'end_min', 'closed', 'created_at'],
  autotests: ['decks', 'started_at', 'finished_at', 'total', 'justes', 'duration_ms', 'created_at'],
  review_logs: ['card_id', 'rating', 'state_before', 'stability', 'difficulty', 'elapsed_days', 'scheduled_days',
    'duration_ms', 'reviewed_at'],
};
const fullColumns = (t) => ['id', ...TABLES[t], 'updated_at', 'deleted_at', 'row_version'];
const q = (name) => `"${name.replaceAll('"', '""')}"`;

function upsertSql(table) {
  const cols = fullColumns(table);
  return `INSERT INTO ${q(table)} (${cols.map(q).join(', ')}) VALUES (${cols.map(() => '?').join(', ')})\n` +
    `            ON CONFLICT("id") DO UPDATE SET ${cols.slice(1).map((c) => `${q(c)} = excluded.${q(c)}`).join(', ')}`;
}

// ---- Harness client ---------------------------------------------------------

class Harness {
  constructor(path, home) {
    this.child = spawn(path, [], {
      env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share') },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.pending = [];
    this.chunks = [];
    this.child.stdout.on('data', (chunk) => this.#take(chunk));
    this.child.on('exit', (code) => {
      for (const p of this.pending) p.reject(new Error(`harness ended (${code})`));
    });
  }
  #take(chunk) {
    this.firstByteAt ??= process.hrtime.bigint();
    let start = 0;
    for (let nl = chunk.indexOf(10); nl !== -1; nl = chunk.indexOf(10, start)) {
      this.chunks.push(chunk.subarray(start, nl));
      const line = this.chunks.length === 1 ? this.chunks[0] : Buffer.concat(this.chunks);
      this.chunks = [];
      start = nl + 1;
      this.pending.shift().resolve(line);
    }
    if (start < chunk.length) this.chunks.push(chunk.subarray(start));
  }
  // Resolves with the raw reply line (a Buffer); answers come in order.
  rawCall(cmd, args) {
    this.firstByteAt = null;
    return new Promise((resolvePromise, reject) => {
      this.pending.push({ resolve: resolvePromise, reject });
      this.child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    });
  }
  async call(cmd, args) {
    const reply = JSON.parse((await this.rawCall(cmd, args)).toString('utf8'));
    if ('err' in reply) throw new Error(`${cmd}: ${reply.err}`);
    return reply.ok;
  }
  peakRssMiB() { return vmHwmMiB(`/proc/${this.child.pid}/status`); }
  close() {
    if (this.child.exitCode !== null) return Promise.resolve();
    const ended = new Promise((r) => this.child.once('exit', r));
    this.child.stdin.end();
    return ended;
  }
}

function vmHwmMiB(statusFile) {
  const line = readFileSync(statusFile, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

// ---- Data -------------------------------------------------------------------

const iso = (i) => new Date(Date.UTC(2024, 0, 1) + i * 60_000).toISOString();

function noteRow(i) {
  const id = randomUUID();
  return [id, 'deck-1', 'basic', JSON.stringify({ front: `Question ${i} : quel est le rôle du foie ?`, back: `Réponse ${i}`,
    extra: '<p>Voir chapitre 3</p>' }), null, null, null, 0, iso(i), iso(i), null, null];
}

function reviewLogRow(i) {
  return [randomUUID(), `card-${i % 100_000}`, 1 + (i % 4), i % 3, 1 + (i % 997) / 10, 1 + (i % 89) / 10, i % 30,
    (i % 60) + 1, 1000 + (i % 50_000), iso(i), iso(i), null, null];
}

// ---- Run ----------------------------------------------------------------------

const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
const root = join(home, 'coffre');
mkdirSync(root);
const harness = new Harness(harnessPath, home);
try {
  await harness.call('vault_open', { root });

  // Schema, as the store creates it at start.
  let t0 = process.hrtime.bigint();
  for (const table of Object.keys(TABLES)) {
    await harness.call('db_exec', { sql: `CREATE TABLE IF NOT EXISTS ${q(table)} (${q('id')} TEXT PRIMARY KEY, ${
      fullColumns(table).slice(1).map(q).join(', ')})`, params: [] });
    await harness.call('db_query', { sql: `PRAGMA table_info(${q(table)})`, params: [] });
  }
  await harness.call('db_exec', { sql: 'CREATE TABLE IF NOT EXISTS "_meta" ("k" TEXT PRIMARY KEY, "v" TEXT)', params: [] });
  console.log(`schema: ${Object.keys(TABLES).length} tables + _meta in ${ms(t0).toFixed(1)} ms`);

  // db_batch of 500 upserts, the store's chunk size; half new rows, half updates.
  const notesSql = upsertSql('notes');
  const existing = Array.from({ length: UPSERTS / 2 }, (_, i) => noteRow(i));
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    const rows = [...existing, ...Array.from({ length: UPSERTS / 2 }, (_, i) => noteRow(run * UPSERTS + i))];
    const stmts = rows.map((params) => ({ sql: notesSql, params }));
    t0 = process.hrtime.bigint();
    const changed = await harness.call('db_batch', { stmts });
    times.push(ms(t0));
    if (changed !== UPSERTS) throw new Error(`batch changed ${changed} rows`);
  }
  console.log(`db_batch of ${UPSERTS} upserts (notes, JSON fields): median ${median(times).toFixed(2)} ms of ${RUNS} runs ` +
    `(min ${Math.min(...times).toFixed(2)}, max ${Math.max(...times).toFixed(2)})`);

  // A million review logs, one upsert statement per row as the store writes them.
  const logsSql = upsertSql('review_logs');
  t0 = process.hrtime.bigint();
  for (let start = 0; start < LOGS; start += LOG_BATCH) {
    const stmts = [];
    for (let i = start; i < Math.min(LOGS, start + LOG_BATCH); i++) stmts.push([logsSql, reviewLogRow(i)]);
    await harness.call('db_batch', { stmts });
  }
  const insertMs = ms(t0);
  console.log(`insert ${LOGS.toLocaleString('en')} review_logs in batches of ${LOG_BATCH}: ${(insertMs / 1000).toFixed(1)} s ` +
    `(${Math.round(LOGS / (insertMs / 1000)).toLocaleString('en')} rows/s)`);

  // The same rows in the compact form a large write of the store sends (the
  // upsert once, then every row's parameters), into a table of their own.
  if (COMPACT) {
    const copy = 'review_logs_compact';
    await harness.call('db_exec', { sql: `CREATE TABLE ${q(copy)} (${q('id')} TEXT PRIMARY KEY, ${
      fullColumns('review_logs').slice(1).map(q).join(', ')})`, params: [] });
    const copySql = logsSql.replaceAll('"review_logs"', q(copy));
    t0 = process.hrtime.bigint();
    for (let start = 0; start < LOGS; start += LOG_BATCH) {
      const rows = [];
      for (let i = start; i < Math.min(LOGS, start + LOG_BATCH); i++) rows.push(reviewLogRow(i));
      await harness.call('db_batch', { stmts: [{ sql: copySql, rows }] });
    }
    const compactMs = ms(t0);
    console.log(`insert ${LOGS.toLocaleString('en')} review_logs in batches of ${LOG_BATCH} as {sql, rows}: ` +
      `${(compactMs / 1000).toFixed(1)} s (${Math.round(LOGS / (compactMs / 1000)).toLocaleString('en')} rows/s)`);
    await harness.call('db_exec', { sql: `DROP TABLE ${q(copy)}`, params: [] });
  }
  const rssBefore = harness.peakRssMiB();

  // One query of every row: time to the parsed reply.
  t0 = process.hrtime.bigint();
  const line = await harness.rawCall('db_query', { sql: 'SELECT * FROM "review_logs"', params: [] });
  const receivedMs = ms(t0);
  const firstByteMs = Number(harness.firstByteAt - t0) / 1e6;
  const reply = JSON.parse(line.toString('utf8'));
  const parsedMs = ms(t0);
  if (!Array.isArray(reply.ok) || reply.ok.length !== LOGS) throw new Error(`query answered ${reply.err ?? reply.ok?.length}`);
  console.log(`db_query of ${reply.ok.length.toLocaleString('en')} rows: ${(line.length / 2 ** 20).toFixed(0)} MiB of JSON, ` +
    `first byte after ${firstByteMs.toFixed(0)} ms (the reply is built whole before it is written), ` +
    `whole reply received after ${receivedMs.toFixed(0)} ms, parsed after ${parsedMs.toFixed(0)} ms`);
  console.log(`harness peak RSS (VmHWM): ${harness.peakRssMiB().toFixed(0)} MiB (before the query: ${rssBefore.toFixed(0)} MiB)`);
  console.log(`node peak RSS (VmHWM): ${vmHwmMiB('/proc/self/status').toFixed(0)} MiB`);
} finally {
  await harness.close();
  rmSync(home, { recursive: true, force: true });
}
