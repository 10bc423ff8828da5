// Benchmark of the study queue and of grading on a generated vault held in
// memory: 100,000 cards of 60,000 notes in 40 decks, 1,000,000 review logs
// over two years (a few hundred of them today). The page's local database
// runs for real over an in-memory store, so a grade pays for the row clock,
// the memory write, the message to other windows and the queued store write.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/decks_bench.mjs
// (Node 20.) The TypeScript sources are bundled first with web/'s own Vite,
// as the page is: code run through Vite's development transform calls every
// import through a getter and measures two to three times slower.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { tirage, iso, median, fmt } from './lib/tirage.mjs';

process.env.TZ ??= 'Europe/Paris';
const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);

const CARDS = 100_000;
const NOTES = 60_000;
const DECKS = 40;
const LOGS = 1_000_000;
const DAY = 86_400_000;

// A seeded generator: every run builds the same vault.
const { rnd, pick } = tirage(42);

function generate(now) {
  const rows = new Map();
  const put = (table, row) => rows.get(table).push(row);
  for (const t of ['decks', 'notes', 'cards', 'review_logs', 'study_config', 'chapters', 'calendar_events']) rows.set(t, []);
  const stamp = iso(now - 30 * DAY);
  for (let d = 0; d < DECKS; d++) {
    put('decks', { id: `deck-${d}`, name: `Deck ${d}`, subject_id: `subject-${d % 8}`, chapter_id: null, badge: d % 5 === 0 ? 'S1' : null,
      badge_couleur: null, is_dynamic: false, filter: null, position: d, created_at: stamp, updated_at: stamp, deleted_at: null });
  }
  put('calendar_events', { id: 'exam', title: 'Partiel', is_exam: true, subject_id: 'subject-0', starts_at: iso(now + 12 * DAY),
    ends_at: iso(now + 12 * DAY + 7200000), all_day: false, updated_at: stamp, deleted_at: null });
  for (let n = 0; n < NOTES; n++) {
    const cloze = n < CARDS - NOTES; // 40,000 cloze notes of two cards, 20,000 basic notes of one
    put('notes', { id: `note-${n}`, deck_id: `deck-${n % DECKS}`, type: cloze ? 'cloze' : 'basic',
      fields: cloze ? { text: `Le {{c1::terme ${n}}} et le {{c2::second}}.` } : { front: `Question ${n}`, back: 'Réponse' },
      source_document_id: null, source_chunk_id: null, notion_id: null, ai_generated: false, created_at: stamp, updated_at: stamp, deleted_at: null });
  }
  const cards = [];
  for (let n = 0; n < NOTES; n++) {
    const count = n < CARDS - NOTES ? 2 : 1;
    for (let i = 0; i < count; i++) {
      const id = `card-${cards.length}`;
      const isNew = rnd() < 0.25;
      const due = isNew ? now - pick(20) * DAY : now + (rnd() * 160 - 6) * DAY;
      const card = { id, note_id: `note-${n}`, template_index: i, state: isNew ? 'new' : (rnd() < 0.05 ? 'relearning' : 'review'),
        due: iso(due), stability: isNew ? null : 1 + rnd() * 120, difficulty: isNew ? null : 1 + rnd() * 9,
        elapsed_days: isNew ? 0 : pick(60), scheduled_days: isNew ? 0 : pick(90), reps: isNew ? 0 : 1 + pick(15),
        lapses: isNew ? 0 : pick(4), last_review: isNew ? null : iso(now - pick(60) * DAY), is_leech: !isNew && rnd() < 0.005,
        suspended: rnd() < 0.01, created_at: stamp, updated_at: stamp, deleted_at: null };
      cards.push(card);
      put('cards', card);
    }
  }
  const reviewed = cards.filter((c) => c.state !== 'new');
  for (let l = 0; l < LOGS; l++) {
    const card = reviewed[pick(reviewed.length)];
    // Two years back; about 300 of them since this morning.
    const at = l < 300 ? now - pick(6 * 3600000) : now - 86_400_000 - rnd() * 730 * DAY;
    put('review_logs', { id: `log-${l}`, card_id: card.id, rating: 1 + pick(4), state_before: rnd() < 0.2 ? 'new' : 'review',
      stability: 5, difficulty: 5, elapsed_days: 3, scheduled_days: 3, duration_ms: 4000, reviewed_at: iso(at),
      updated_at: iso(at), deleted_at: null });
  }
  return rows;
}

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-decks-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(entry, `export * as db from ${JSON.stringify(join(web, 'src/db/index.ts'))};\n` +
    `export * as decks from ${JSON.stringify(join(web, 'src/decks/index.ts'))};\n`);
  await vite.build({
    root: web, configFile: false, logLevel: 'warn', publicDir: false,
    build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
      rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
    ssr: { noExternal: true },
  });
  const mod = await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href);
  return { ...mod, dir };
}

async function main() {
  const { db, decks, dir } = await bundle();
  try {
    const now = Date.now();

    let t = performance.now();
    const rows = generate(now);
    console.log(`vault generated in ${fmt(performance.now() - t)}: ${rows.get('cards').length} cards, ${rows.get('review_logs').length} review logs`);

    // An in-memory store and a bridge that opens a pretend vault.
    const meta = new Map();
    let writes = 0;
    const store = {
      kind: 'memoire',
      open: async () => {},
      loadAll: async () => rows,
      write: async (ops) => { writes += ops.length; },
      getMeta: async (k) => meta.get(k),
      setMeta: async (k, v) => { meta.set(k, v); },
    };
    const pont = {
      vaultRoot: () => '/coffre', setVaultRoot: () => {}, findExistingVault: async () => null,
      openVault: async () => ({ root: '/coffre', dbPath: '/coffre/velunara.db' }),
      dbExec: async () => 0, dbQuery: async () => [], dbBatch: async () => 0,
    };
    const canal = { emettre: async () => {}, ecouter: async () => () => {} };
    const cible = new EventTarget();
    const base = db.creerBaseLocale({ pont, canal, cible, origine: 'bench', creerStore: () => store, planifier: (f) => setTimeout(f, 0) });
    t = performance.now();
    const state = await base.initLocalDB();
    console.log(`local database ${state.status} in ${fmt(performance.now() - t)}`);

    // As in the window: the operations follow the database's change events.
    const fresh = () => decks.creerOperationsDecks(decks.accesDepuisBase(base, undefined, cible));

    // First queue of a window: the review-log index and the card entries are built inside this call.
    const first = [];
    const firstAll = [];
    for (let i = 0; i < 7; i++) {
      let ops = fresh();
      t = performance.now();
      await ops.buildStudyQueue({ deckId: 'deck-3' });
      first.push(performance.now() - t);
      ops = fresh();
      t = performance.now();
      await ops.buildStudyQueue({});
      firstAll.push(performance.now() - t);
    }
    console.log(`first buildStudyQueue, one deck, indexes built inside the call: median ${fmt(median(first))}`);
    console.log(`first buildStudyQueue, all decks, indexes built inside the call: median ${fmt(median(firstAll))}`);

    // As the page does: the indexes are built once the database has loaded
    // (`prechauffer`), then the first queue of a session is asked for.
    const afterWarm = [];
    const afterWarmAll = [];
    const warmUp = [];
    const warmLogs = [];
    const warmCards = [];
    for (let i = 0; i < 7; i++) {
      let o = fresh();
      const [logs, cards] = o.etapesDePrechauffage;
      t = performance.now();
      logs();
      warmLogs.push(performance.now() - t);
      const t1 = performance.now();
      cards();
      warmCards.push(performance.now() - t1);
      warmUp.push(performance.now() - t);
      t = performance.now();
      await o.buildStudyQueue({ deckId: 'deck-3' });
      afterWarm.push(performance.now() - t);
      o = fresh();
      o.prechauffer();
      t = performance.now();
      await o.buildStudyQueue({});
      afterWarmAll.push(performance.now() - t);
    }
    console.log(`indexes built after loading (the page runs each step in a task of its own): review logs ${fmt(median(warmLogs))}, card entries ${fmt(median(warmCards))}, both ${fmt(median(warmUp))}`);
    console.log(`first buildStudyQueue, indexes already built: one deck ${fmt(median(afterWarm))}, all decks ${fmt(median(afterWarmAll))}  [goal ≤ 20 / 40 ms]`);

    const ops = fresh();
    await ops.buildStudyQueue({ deckId: 'deck-3' });

    const warm = [];
    const warmAll = [];
    const warmExam = [];
    for (let i = 0; i < 21; i++) {
      t = performance.now();
      await ops.buildStudyQueue({ deckId: 'deck-3' });
      warm.push(performance.now() - t);
      t = performance.now();
      await ops.buildStudyQueue({});
      warmAll.push(performance.now() - t);
      t = performance.now();
      await ops.buildStudyQueue({ deckId: 'deck-0' }); // a deck of the subject with an exam
      warmExam.push(performance.now() - t);
    }
    console.log(`later buildStudyQueue: one deck ${fmt(median(warm))}, all decks ${fmt(median(warmAll))}, deck with exam cap ${fmt(median(warmExam))}`);
    const bands = [];
    const bandsAll = [];
    for (let i = 0; i < 21; i++) {
      // After a grade elsewhere in the session: one card changed.
      const card = base.localDB.getSync('cards', `card-${i}`);
      await base.localUpsert('cards', card.id, { ...card, due: iso(Date.now() + DAY) });
      t = performance.now();
      ops.comptesParTranche({ deckId: 'deck-3' });
      bands.push(performance.now() - t);
      t = performance.now();
      ops.comptesParTranche({});
      bandsAll.push(performance.now() - t);
    }
    console.log(`band counts after a card changed: one deck ${fmt(median(bands))}, all decks ${fmt(median(bandsAll))}`);

    // A session: grade the current card, the next one is already in the queue
    // with its preview. Measured: from the grade to the next card ready.
    const queue = await ops.buildStudyQueue({ deckId: 'deck-3', limit: 200, cram: true, sansEnterrement: true });
    const grades = [];
    const refetch = [];
    const rebuildsBefore = ops.journal.reconstructions;
    for (let i = 0; i + 1 < queue.length && i < 150; i++) {
      t = performance.now();
      await ops.reviewCardLocal(queue[i].cardId, 1 + (i % 4), 5000);
      const next = queue[i + 1];
      if (!next.preview) throw new Error('next card not ready');
      grades.push(performance.now() - t);
      if (i % 10 === 0) {
        t = performance.now();
        await ops.buildStudyQueue({ deckId: 'deck-3' });
        refetch.push(performance.now() - t);
      }
    }
    console.log(`grade (reviewCardLocal) to next card ready: median ${fmt(median(grades))} over ${grades.length} grades  [goal ≤ 5 ms]`);
    console.log(`queue fetched again after a grade: median ${fmt(median(refetch))}; index rebuilds during the session: ${ops.journal.reconstructions - rebuildsBefore}`);

    // Grades arriving from another window or device: the next queue indexes
    // only the new logs.
    const arrival = [];
    for (let i = 0; i < 9; i++) {
      for (let k = 0; k < 5; k++) {
        const at = iso(Date.now());
        await base.localDB.put('review_logs', { id: `remote-${i}-${k}`, card_id: queue[k].cardId, rating: 3, state_before: 'review',
          stability: 5, difficulty: 5, elapsed_days: 1, scheduled_days: 1, duration_ms: 3000, reviewed_at: at, updated_at: at, deleted_at: null });
      }
      t = performance.now();
      await ops.buildStudyQueue({ deckId: 'deck-3' });
      arrival.push(performance.now() - t);
    }
    console.log(`queue after 5 logs arrived from elsewhere: median ${fmt(median(arrival))}; full rebuilds: ${ops.journal.reconstructions - rebuildsBefore}`);

    const undo = [];
    for (let i = 0; i < 20; i++) {
      const r = await ops.reviewCardLocal(queue[i].cardId, 3, 1000);
      t = performance.now();
      await ops.undoReviewLocal(r.undo);
      undo.push(performance.now() - t);
    }
    console.log(`undo of a grade: median ${fmt(median(undo))}`);

    t = performance.now();
    const leeches = ops.cartesMaudites();
    console.log(`leech list (builds the by-card index): ${fmt(performance.now() - t)} (${leeches.length} leeches)`);
    const hist = [];
    for (let i = 0; i < 50; i++) {
      t = performance.now();
      ops.historiqueDeCarte(`card-${i * 97}`);
      hist.push(performance.now() - t);
    }
    console.log(`card history once indexed: median ${fmt(median(hist))}`);
    await base.flushLocalWrites();
    console.log(`store operations written: ${writes}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
