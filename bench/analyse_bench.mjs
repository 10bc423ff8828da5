// Benchmark of the home page's analytics snapshot on the generated vault of
// the facade benchmark (100,000 cards, 1,000,000 review logs): the full
// recomputation from every row against the snapshot kept from table changes,
// first for a new window, then after a grade (one changed card, one new log),
// with the deck figures the review panel reads.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/analyse_bench.mjs
// (Node 20.) The TypeScript sources are bundled first with web/'s own Vite,
// as the page is.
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
const DOCUMENTS = 2_000;
const DAY = 86_400_000;
const RUNS = 31;

// A seeded generator: every run builds the same vault.
const { rnd, pick } = tirage(7);

function generate(now) {
  const rows = new Map();
  const put = (table, row) => {
    if (!rows.has(table)) rows.set(table, []);
    rows.get(table).push(row);
  };
  const stamp = iso(now - 30 * DAY);
  for (let d = 0; d < DECKS; d++) {
    put('decks', { id: `deck-${d}`, name: `Deck ${d}`, subject_id: null, chapter_id: `chapter-${d % 20}`, position: d,
      created_at: stamp, updated_at: stamp, deleted_at: null });
  }
  for (let c = 0; c < 20; c++) put('chapters', { id: `chapter-${c}`, subject_id: `subject-${c % 8}`, name: `Chapitre ${c}`, position: c, updated_at: stamp, deleted_at: null });
  for (let e = 0; e < 6; e++) {
    put('calendar_events', { id: `exam-${e}`, title: `Partiel ${e}`, is_exam: true, starts_at: iso(now + (e * 20 - 30) * DAY),
      all_day: false, updated_at: stamp, deleted_at: null });
  }
  for (let i = 0; i < DOCUMENTS; i++) {
    put('documents', { id: `doc-${i}`, chapter_id: `chapter-${i % 20}`, title: `Cours ${i}`, kind: 'pdf', position: i, updated_at: stamp, deleted_at: null });
  }
  for (let n = 0; n < NOTES; n++) {
    const cloze = n < CARDS - NOTES;
    put('notes', { id: `note-${n}`, deck_id: `deck-${n % DECKS}`, type: cloze ? 'cloze' : 'basic',
      fields: cloze ? { text: `Le {{c1::terme ${n}}} et le {{c2::second}}.` } : { front: `Question ${n}`, back: 'Réponse' },
      ai_generated: false, created_at: stamp, updated_at: stamp, deleted_at: null });
  }
  const cards = [];
  for (let n = 0; n < NOTES; n++) {
    for (let i = 0; i < (n < CARDS - NOTES ? 2 : 1); i++) {
      const isNew = rnd() < 0.25;
      const card = { id: `card-${cards.length}`, note_id: `note-${n}`, template_index: i, state: isNew ? 'new' : 'review',
        due: iso(isNew ? now - pick(20) * DAY : now + (rnd() * 160 - 6) * DAY), stability: isNew ? null : 1 + rnd() * 120,
        difficulty: isNew ? null : 1 + rnd() * 9, elapsed_days: 0, scheduled_days: 0, reps: isNew ? 0 : 1 + pick(15),
        lapses: 0, last_review: null, is_leech: !isNew && rnd() < 0.005, suspended: rnd() < 0.01,
        created_at: stamp, updated_at: stamp, deleted_at: null };
      cards.push(card);
      put('cards', card);
    }
  }
  const reviewed = cards.filter((c) => c.state !== 'new');
  for (let l = 0; l < LOGS; l++) {
    const card = reviewed[pick(reviewed.length)];
    const at = l < 300 ? now - pick(6 * 3600000) : now - DAY - rnd() * 730 * DAY;
    put('review_logs', { id: `log-${l}`, card_id: card.id, rating: 1 + pick(4), state_before: rnd() < 0.2 ? 'new' : 'review',
      stability: 5, difficulty: 5, elapsed_days: 3, scheduled_days: 3, duration_ms: 4000, reviewed_at: iso(at),
      updated_at: iso(at), deleted_at: null });
  }
  return { rows, reviewed };
}

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-analyse-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(entry, `export * as db from ${JSON.stringify(join(web, 'src/db/index.ts'))};\n` +
    `export * as decks from ${JSON.stringify(join(web, 'src/decks/index.ts'))};\n` +
    `export * as api from ${JSON.stringify(join(web, 'src/api/index.ts'))};\n` +
    `export * as sync from ${JSON.stringify(join(web, 'src/sync/index.ts'))};\n` +
    `export * as analytique from ${JSON.stringify(join(web, 'src/frame/analytique.ts'))};\n` +
    `export * as suivi from ${JSON.stringify(join(web, 'src/frame/suivi-analyse.ts'))};\n`);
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
  const { db, decks, api, sync, analytique, suivi, dir } = await bundle();
  try {
    const now = Date.now();
    const { rows, reviewed } = generate(now);
    const meta = new Map();
    const store = {
      kind: 'memoire', open: async () => {}, loadAll: async () => rows, write: async () => {},
      getMeta: async (k) => meta.get(k), setMeta: async (k, v) => { meta.set(k, v); },
    };
    const pont = {
      vaultRoot: () => '/coffre', setVaultRoot: () => {}, findExistingVault: async () => null,
      openVault: async () => ({ root: '/coffre', dbPath: '/coffre/velunara.db' }),
      dbExec: async () => 0, dbQuery: async () => [], dbBatch: async () => 0,
    };
    const canal = { emettre: async () => {}, ecouter: async () => () => {} };
    const cible = new EventTarget();
    const base = db.creerBaseLocale({ pont, canal, cible, origine: 'bench', creerStore: () => store, planifier: (f) => setTimeout(f, 0) });
    await base.initLocalDB();
    const operations = decks.creerOperationsDecks(decks.accesDepuisBase(base));
    const facade = api.creerFacade({
      base: api.accesFacadeDe(base), equivalence: sync.creerArbre(sync.accesArbreDe(base)),
      noteMediaUrl: async () => ({ url: '' }), relais: operations, cible,
    });
    await facade.api.stats();
    await facade.api.listDecks();
    const source = (table) => ({ lignes: () => base.localDB.valeurs(table), taille: () => base.localDB.count(table) });
    const complet = (fenetre) =>
      analytique.analyseComplete(base.localDB.getAllSync('review_logs'), base.localDB.getAllSync('cards'), fenetre, new Date());

    const full = [];
    for (let i = 0; i < 5; i++) {
      const t = performance.now();
      complet(30);
      full.push(performance.now() - t);
    }
    console.log(`full recomputation of a 30-day snapshot: median ${fmt(median(full))}`);

    const first = [];
    for (let i = 0; i < 5; i++) {
      const s = suivi.creerSuiviAnalyse({ logs: source('review_logs'), cartes: source('cards') }, cible);
      const t = performance.now();
      s.analyse(30);
      first.push(performance.now() - t);
      s.fermer();
    }
    console.log(`first snapshot of a window (followers built inside): median ${fmt(median(first))}`);

    const s = suivi.creerSuiviAnalyse({ logs: source('review_logs'), cartes: source('cards') }, cible);
    s.analyse(30);
    const fenetres = [];
    for (let i = 0; i < RUNS; i++) {
      const t = performance.now();
      s.analyse([14, 30, 60][i % 3]);
      fenetres.push(performance.now() - t);
    }
    console.log(`snapshot, window switched, nothing changed: median ${fmt(median(fenetres))}`);

    const apres = { snapshot: [], figures: [] };
    for (let i = 0; i < RUNS; i++) {
      await operations.reviewCardLocal(reviewed[pick(reviewed.length)].id, 1 + (i % 4), 4000);
      let t = performance.now();
      s.analyse(30);
      apres.snapshot.push(performance.now() - t);
      t = performance.now();
      await facade.api.stats();
      await facade.api.listDecks();
      apres.figures.push(performance.now() - t);
    }
    console.log(`snapshot after a grade: median ${fmt(median(apres.snapshot))}`);
    console.log(`stats + listDecks after a grade: median ${fmt(median(apres.figures))}  [with the snapshot, goal < 16 ms]`);
    const egal = JSON.stringify(s.analyse(30)) === JSON.stringify(complet(30));
    console.log(`kept snapshot equals the full recomputation: ${egal}`);
    s.fermer();
    facade.fermer();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
