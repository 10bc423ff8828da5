// Bulk writes of review logs from the page in the real window: the rows of
// one write sent over the page's channel, as the local database's store
// sends them, from the request built in the page to the reply. Five ways:
//   - "rows": a large all-or-nothing write (an import) as one db_batch, each
//     run of puts of one table as the upsert once with the parameters of
//     every row (what the store sent for any size before writes spanning
//     several requests);
//   - "tranches": the same write as the store sends it now, one transaction
//     spanning several requests: db_write_begin, db_write_chunk of 10,000
//     rows each (the next one sent while one runs), db_write_commit;
//   - "valeurs": the same write as multi-row upserts of up to 30,000
//     parameters each (what the store sent before the `rows` form);
//   - "lots500": a bulk section's chunks of 500 operations, one db_batch
//     (one transaction) per chunk, one after another, each as the store
//     sends it (the upsert once with its 500 rows);
//   - "lots500parLigne": the same chunks with the upsert repeated per row;
//   - "lots500suite": the same chunks of 500 as the store sends them now, a
//     suite of batches (db_lots_begin, db_lots_chunk each its own
//     transaction, two sent ahead of the one running, db_lots_end).
// Each way starts from an empty table; prints the median of the runs in rows/s,
// beside the same requests sent to the native command alone (the harness
// build/velunara-harness, the request texts made beforehand, so that only
// the command's own reading and writing count) and the ratio of the two.
// Then the time of one db_batch of 500 upserts, an ordinary write, and the
// machine's load before and after.
// What SQLite itself allows for the same rows, without the page: the native
// benchmark build/velunara-bench-ecriture.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/ecriture_masse_window.mjs [ways, comma-separated]
// VELUNARA_BINARY chooses the program; VELUNARA_BENCH_LIGNES the rows
// (default 200,000); VELUNARA_BENCH_TOURS the runs per way (default 3).
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';
import { printPeaks } from './lib/processus.mjs';

const ways = (process.argv[2] ?? 'rows,tranches,valeurs,lots500,lots500parLigne,lots500suite').split(',');
// Chunks of a suite sent ahead of the one running, as the store sends them.
const EN_AVANCE = 2;
const TRANCHE = 10_000;
const ROWS = Number(process.env.VELUNARA_BENCH_LIGNES ?? 200_000);
const RUNS = Number(process.env.VELUNARA_BENCH_TOURS ?? 3);

const COLUMNS = ['id', 'card_id', 'rating', 'state_before', 'stability', 'difficulty', 'elapsed_days', 'scheduled_days',
  'duration_ms', 'reviewed_at', 'updated_at', 'deleted_at', 'row_version'];
const q = (name) => `"${name.replaceAll('"', '""')}"`;
const CREATE = `CREATE TABLE "review_logs" ("id" TEXT PRIMARY KEY, ${COLUMNS.slice(1).map(q).join(', ')})`;
// The store's upsert text, byte for byte.
const UPSERT = `INSERT INTO "review_logs" (${COLUMNS.map(q).join(', ')}) VALUES (${COLUMNS.map(() => '?').join(', ')})\n` +
  `            ON CONFLICT("id") DO UPDATE SET ${COLUMNS.slice(1).map((c) => `${q(c)} = excluded.${q(c)}`).join(', ')}`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// ---- The native command alone, through the harness ----

const HARNESS = process.env.VELUNARA_HARNESS ??
  resolve(dirname(fileURLToPath(import.meta.url)), '../build/velunara-harness');

function startHarness() {
  const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('XDG_') && !k.startsWith('VELUNARA_')));
  const child = spawn(HARNESS, [], { env: { ...env, HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const sendText = (text) => new Promise((done) => {
    waiting.push(done);
    child.stdin.write(`${text}\n`);
  });
  const call = async (cmd, args) => {
    const r = await sendText(JSON.stringify({ cmd, args }));
    if ('err' in r) throw new Error(r.err);
    return r.ok;
  };
  return {
    home,
    call,
    sendText,
    async stop() {
      child.stdin.end();
      await new Promise((done) => child.on('close', done));
      rmSync(home, { recursive: true, force: true });
    },
  };
}

const isoAt = (i) => new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString();
function makeRows(count) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    rows.push([crypto.randomUUID(), 'card-' + (i % 100000), 1 + (i % 4), i % 3, 1 + (i % 997) / 10,
      1 + (i % 89) / 10, i % 30, (i % 60) + 1, 1000 + (i % 50000), isoAt(i), isoAt(i), null, 1]);
  }
  return rows;
}

// The requests of one way, as texts: what the page sends, made beforehand.
function requestTexts(way, rows, ecriture) {
  const line = (cmd, args) => JSON.stringify({ cmd, args });
  if (way === 'rows') return [line('db_batch', { stmts: [{ sql: UPSERT, rows }] })];
  if (way === 'tranches') {
    const texts = [];
    for (let i = 0; i < rows.length; i += TRANCHE) {
      texts.push(line('db_write_chunk', { ecriture, stmts: [{ sql: UPSERT, rows: rows.slice(i, i + TRANCHE) }] }));
    }
    texts.push(line('db_write_commit', { ecriture }));
    return texts;
  }
  if (way === 'valeurs') {
    const per = Math.floor(30000 / COLUMNS.length);
    const one = '(' + Array(COLUMNS.length).fill('?').join(', ') + ')';
    const stmts = [];
    for (let i = 0; i < rows.length; i += per) {
      const part = rows.slice(i, i + per);
      stmts.push({ sql: UPSERT.replace(/VALUES \([^)]*\)/, 'VALUES ' + Array(part.length).fill(one).join(', ')), params: part.flat() });
    }
    return [line('db_batch', { stmts })];
  }
  if (way === 'lots500suite') {
    const texts = [];
    for (let i = 0; i < rows.length; i += 500) {
      texts.push(line('db_lots_chunk', { suite: ecriture, stmts: [{ sql: UPSERT, rows: rows.slice(i, i + 500) }] }));
    }
    texts.push(line('db_lots_end', { suite: ecriture }));
    return texts;
  }
  const texts = [];
  for (let i = 0; i < rows.length; i += 500) {
    const part = rows.slice(i, i + 500);
    texts.push(line('db_batch', {
      stmts: way === 'lots500' ? [{ sql: UPSERT, rows: part }] : part.map((params) => ({ sql: UPSERT, params })),
    }));
  }
  return texts;
}

async function nativeRuns() {
  const harness = startHarness();
  const results = Object.fromEntries(ways.map((w) => [w, []]));
  try {
    const root = join(harness.home, 'coffre');
    mkdirSync(root);
    await harness.call('vault_open', { root });
    for (let run = 0; run < RUNS; run++) {
      for (const way of ways) {
        await harness.call('db_exec', { sql: 'DROP TABLE IF EXISTS "review_logs"', params: [] });
        await harness.call('db_exec', { sql: CREATE, params: [] });
        const rows = makeRows(ROWS);
        // Opening the write is a few microseconds; its number goes into the chunks' texts.
        const ecriture = way === 'tranches' ? await harness.call('db_write_begin', {})
          : way === 'lots500suite' ? await harness.call('db_lots_begin', {}) : 0;
        const texts = requestTexts(way, rows, ecriture);
        const t0 = performance.now();
        for (const text of texts) {
          const r = await harness.sendText(text);
          if ('err' in r) throw new Error(`${way} (native): ${r.err}`);
        }
        results[way].push(performance.now() - t0);
        const [{ n }] = await harness.call('db_query', { sql: 'SELECT count(*) AS n FROM "review_logs"', params: [] });
        if (n !== ROWS) throw new Error(`${way} (native): ${n} rows stored`);
      }
    }
  } finally {
    await harness.stop();
  }
  return results;
}

afficherCharge('before');
const native = await nativeRuns();

const program = await startProgram();
const d = program.driver;
try {
  await d.setScriptTimeout(900_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  const opened = await program.invoke('vault_open', { root: program.vault });
  if (opened.err) throw new Error(opened.err);
  const results = Object.fromEntries(ways.map((w) => [w, []]));
  for (let run = 0; run < RUNS; run++) {
    for (const way of ways) {
      for (const sql of ['DROP TABLE IF EXISTS "review_logs"', CREATE]) {
        const r = await program.invoke('db_exec', { sql, params: [] });
        if (r.err) throw new Error(r.err);
      }
      const figures = await d.executeAsync(
        `const [way, count, upsert, columns, tranche, enAvance, done] = arguments;
         // Time spent making request texts in the page, apart from the rest.
         let texts = 0;
         const ask = (cmd, args) => new Promise((resolve) => {
           const id = 800000000 + Math.floor(Math.random() * 1e8);
           const onReply = (e) => {
             if (!e.detail.startsWith(id + '\\n')) return;
             document.removeEventListener('velunara:reponse', onReply);
             resolve(e.detail.slice(String(id).length + 1));
           };
           document.addEventListener('velunara:reponse', onReply);
           const t = performance.now();
           const detail = JSON.stringify({ id, cmd, args });
           texts += performance.now() - t;
           document.dispatchEvent(new CustomEvent('velunara:requete', { detail }));
         });
         const iso = (i) => new Date(Date.UTC(2024, 0, 1) + i * 60000).toISOString();
         // The rows as the store encodes them (every column, in order).
         const rows = [];
         for (let i = 0; i < count; i++) {
           rows.push([crypto.randomUUID(), 'card-' + (i % 100000), 1 + (i % 4), i % 3, 1 + (i % 997) / 10,
             1 + (i % 89) / 10, i % 30, (i % 60) + 1, 1000 + (i % 50000), iso(i), iso(i), null, 1]);
         }
         const batch = async (stmts) => {
           const reply = await ask('db_batch', { stmts });
           if (!reply.startsWith('o\\n')) throw new Error(reply);
           return Number(reply.slice(2));
         };
         (async () => {
           const t0 = performance.now();
           let changed = 0;
           if (way === 'rows') {
             changed = await batch([{ sql: upsert, rows }]);
           } else if (way === 'tranches') {
             const call = async (cmd, args) => {
               const reply = await ask(cmd, args);
               if (!reply.startsWith('o\\n')) throw new Error(reply);
               return JSON.parse(reply.slice(2));
             };
             const ecriture = await call('db_write_begin', {});
             // As the store sends them: one chunk ahead of the one running.
             let before = null;
             for (let i = 0; i < rows.length; i += tranche) {
               const sent = call('db_write_chunk', { ecriture, stmts: [{ sql: upsert, rows: rows.slice(i, i + tranche) }] });
               if (before) changed += await before;
               before = sent;
             }
             changed += await before;
             await call('db_write_commit', { ecriture });
           } else if (way === 'lots500suite') {
             const call = async (cmd, args) => {
               const reply = await ask(cmd, args);
               if (!reply.startsWith('o\\n')) throw new Error(reply);
               return JSON.parse(reply.slice(2));
             };
             const suite = await call('db_lots_begin', {});
             const sent = [];
             let next = 0;
             while (next < rows.length || sent.length > 0) {
               while (next < rows.length && sent.length <= enAvance) {
                 const r = call('db_lots_chunk', { suite, stmts: [{ sql: upsert, rows: rows.slice(next, next + 500) }] });
                 r.catch(() => undefined);
                 sent.push(r);
                 next += 500;
               }
               changed += await sent.shift();
             }
             await call('db_lots_end', { suite });
           } else if (way === 'valeurs') {
             const per = Math.floor(30000 / columns);
             const line = '(' + Array(columns).fill('?').join(', ') + ')';
             const stmts = [];
             for (let i = 0; i < rows.length; i += per) {
               const part = rows.slice(i, i + per);
               stmts.push({ sql: upsert.replace(/VALUES \\([^)]*\\)/, 'VALUES ' + Array(part.length).fill(line).join(', ')),
                 params: part.flat() });
             }
             changed = await batch(stmts);
           } else {
             for (let i = 0; i < rows.length; i += 500) {
               const part = rows.slice(i, i + 500);
               changed += await batch(way === 'lots500' ? [{ sql: upsert, rows: part }]
                 : part.map((params) => ({ sql: upsert, params })));
             }
           }
           done({ ms: performance.now() - t0, texts, changed });
         })().catch((e) => done({ error: String(e) }));`,
        way,
        ROWS,
        UPSERT,
        COLUMNS.length,
        TRANCHE,
        EN_AVANCE,
      );
      if (figures.error) throw new Error(`${way}: ${figures.error}`);
      if (figures.changed !== ROWS) throw new Error(`${way}: ${figures.changed} rows changed`);
      results[way].push(figures.ms);
      console.log(`  run ${run + 1}, ${way}: ${figures.ms.toFixed(0)} ms, of which ${figures.texts.toFixed(0)} ms making the request text`);
    }
  }
  // One db_batch of 500 upserts, half of them rows already there, as an
  // ordinary write: the median of 20 of each form.
  const upserts = await d.executeAsync(
    `const [upsert, done] = arguments;
     const ask = (cmd, args) => new Promise((resolve) => {
       const id = 800000000 + Math.floor(Math.random() * 1e8);
       const onReply = (e) => {
         if (!e.detail.startsWith(id + '\\n')) return;
         document.removeEventListener('velunara:reponse', onReply);
         resolve(e.detail.slice(String(id).length + 1));
       };
       document.addEventListener('velunara:reponse', onReply);
       document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id, cmd, args }) }));
     });
     const row = (id, i) => [id, 'card-' + i, 1 + (i % 4), i % 3, 1.5, 2.5, i % 30, 7, 1200,
       '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', null, 1];
     const kept = Array.from({ length: 250 }, () => crypto.randomUUID());
     (async () => {
       // Both forms, run by run: one statement per row, and the store's form
       // (the upsert once with its 500 rows).
       const times = { parLigne: [], groupe: [] };
       for (let run = 0; run < 20; run++) {
         for (const form of ['parLigne', 'groupe']) {
           const ids = [...kept, ...Array.from({ length: 250 }, () => crypto.randomUUID())];
           const t0 = performance.now();
           const stmts = form === 'groupe'
             ? [{ sql: upsert, rows: ids.map((id, i) => row(id, i)) }]
             : ids.map((id, i) => ({ sql: upsert, params: row(id, i) }));
           const reply = await ask('db_batch', { stmts });
           times[form].push(performance.now() - t0);
           if (reply !== 'o\\n500') throw new Error(reply);
         }
       }
       const resume = (xs) => { xs.sort((a, b) => a - b); return { median: xs[10], min: xs[0], max: xs[19] }; };
       done({ parLigne: resume(times.parLigne), groupe: resume(times.groupe) });
     })().catch((e) => done({ error: String(e) }));`,
    UPSERT,
  );
  if (upserts.error) throw new Error(upserts.error);
  const rate = (ms) => Math.round(ROWS / (ms / 1000)).toLocaleString('en');
  for (const way of ways) {
    const ms = median(results[way]);
    const alone = median(native[way]);
    console.log(`bulk write of ${ROWS.toLocaleString('en')} review logs (${way}): from the page median ${ms.toFixed(0)} ms, ` +
      `${rate(ms)} rows/s; the native command alone ${alone.toFixed(0)} ms, ${rate(alone)} rows/s; ` +
      `page = ${(alone / ms).toFixed(2)}× native`);
  }
  for (const [form, label] of [['parLigne', 'one statement per row'], ['groupe', 'the upsert once with its rows, as the store sends it']]) {
    const f = upserts[form];
    console.log(`db_batch of 500 upserts from the page (${label}), rows made in the page included: ` +
      `median ${f.median.toFixed(1)} ms of 20 (min ${f.min.toFixed(1)}, max ${f.max.toFixed(1)})`);
  }
  printPeaks(d, '  ');
} finally {
  await program.stop();
}
afficherCharge('after');
