// Benchmark of what the card browser asks of the data facade on one deck of
// 100,000 notes (140,000 cards) held in memory: the first page of 60, a
// search (the first one reads every note's text, later ones reuse it), and
// the reloads after a pause and a delete.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/navigateur_bench.mjs
// The TypeScript sources are bundled first with web/'s own Vite, as the page is.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { tirage, iso, median, fmt } from './lib/tirage.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);

const NOTES = 100_000;
const RUNS = 15;
const { rnd } = tirage(11);

function generate(now) {
  const stamp = (i) => iso(now - 400 * 86_400_000 + i * 1000);
  const notes = [];
  const cards = [];
  for (let n = 0; n < NOTES; n++) {
    const cloze = n % 5 < 2;
    notes.push({ id: `note-${n}`, deck_id: 'deck-0', type: cloze ? 'cloze' : 'basic',
      fields: cloze ? { text: `Le {{c1::terme ${n}}} et le {{c2::second ${Math.floor(rnd() * 1000)}}}.` } : { front: `Question ${n} sur le rein`, back: `Réponse ${n}` },
      ai_generated: false, created_at: stamp(n), updated_at: stamp(n), deleted_at: null });
    for (let i = 0; i < (cloze ? 2 : 1); i++) {
      cards.push({ id: `card-${cards.length}`, note_id: `note-${n}`, template_index: i, state: 'new', due: stamp(n), stability: null,
        difficulty: null, elapsed_days: 0, scheduled_days: 0, reps: 0, lapses: 0, last_review: null, is_leech: false,
        suspended: rnd() < 0.01, created_at: stamp(n), updated_at: stamp(n), deleted_at: null });
    }
  }
  return new Map([
    ['decks', [{ id: 'deck-0', name: 'Néphro', position: 0, created_at: stamp(0), updated_at: stamp(0), deleted_at: null }]],
    ['notes', notes],
    ['cards', cards],
  ]);
}

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-navigateur-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(entry, `export * as db from ${JSON.stringify(join(web, 'src/db/index.ts'))};\n` +
    `export * as decks from ${JSON.stringify(join(web, 'src/decks/index.ts'))};\n` +
    `export * as api from ${JSON.stringify(join(web, 'src/api/index.ts'))};\n` +
    `export * as sync from ${JSON.stringify(join(web, 'src/sync/index.ts'))};\n`);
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
  const { db, decks, api, sync, dir } = await bundle();
  try {
    const rows = generate(Date.now());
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
    const { api: f } = api.creerFacade({
      base: api.accesFacadeDe(base), equivalence: sync.creerArbre(sync.accesArbreDe(base)),
      noteMediaUrl: async () => ({ url: '' }), relais: operations, cible,
    });
    const page = (opts = {}) => f.listDeckNotes('deck-0', { limit: 60, offset: 0, ...opts });
    const mesure = async (fn) => { const t = performance.now(); await fn(); return performance.now() - t; };

    console.log(`first page of a new window: ${fmt(await mesure(() => page()))}`);
    const premiere = [];
    for (let i = 0; i < RUNS; i++) premiere.push(await mesure(() => page()));
    console.log(`first page: median ${fmt(median(premiere))}  [goal < 100 ms]`);

    console.log(`first search (every note's text read): ${fmt(await mesure(() => page({ q: 'terme 4242' })))}`);
    const recherches = [];
    for (let i = 0; i < RUNS; i++) recherches.push(await mesure(() => page({ q: `terme ${1000 + i * 37}` })));
    console.log(`search, later: median ${fmt(median(recherches))}  [goal < 50 ms]`);

    const pause = [];
    const suppression = [];
    for (let i = 0; i < RUNS; i++) {
      pause.push(await mesure(async () => { await f.setNoteSuspended(`note-${NOTES - 1 - i}`, true); await page(); }));
      suppression.push(await mesure(async () => { await f.deleteNote(`note-${NOTES - 100 - i}`); await page(); }));
    }
    console.log(`pause then reload: median ${fmt(median(pause))}  [goal < 50 ms]`);
    console.log(`delete then reload: median ${fmt(median(suppression))}  [goal < 50 ms]`);
    const apres = [];
    for (let i = 0; i < RUNS; i++) apres.push(await mesure(() => page({ q: `terme ${2000 + i * 37}` })));
    console.log(`search after those writes: median ${fmt(median(apres))}  [goal < 50 ms]`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
