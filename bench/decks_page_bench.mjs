// Benchmark of what the deck list page reads after every change, on a
// generated vault held in memory: 500 decks over 40 subjects, 50,000 notes
// yielding 100,000 cards, 100,000 review logs. The page's local database runs
// for real over an in-memory store, with the facade built on it as the window
// builds it. After a grade the page asks `listDecks` and `stats` and lays the
// decks out in sections; a reorder writes positions; the card editor asks
// `checkDuplicate` 400 ms after typing.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/decks_page_bench.mjs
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
const NOTES = 50_000;
const DECKS = 500;
const SUBJECTS = 40;
const LOGS = 100_000;
const DOCUMENTS = 0;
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
    put('decks', { id: `deck-${d}`, name: `Deck ${d}`, subject_id: d % 7 === 0 ? null : `subject-${d % SUBJECTS}`, chapter_id: d % 7 === 0 ? `chapter-${d % 20}` : null, position: d,
      created_at: stamp, updated_at: stamp, deleted_at: null });
  }
  put('academic_years', { id: 'y', label: '2025', position: 0, updated_at: stamp, deleted_at: null });
  put('semesters', { id: 's', year_id: 'y', label: 'S1', position: 0, updated_at: stamp, deleted_at: null });
  for (let m = 0; m < SUBJECTS; m++) put('subjects', { id: `subject-${m}`, semester_id: 's', name: `Matière ${m}`, position: m, updated_at: stamp, deleted_at: null });
  for (let c = 0; c < 20; c++) put('chapters', { id: `chapter-${c}`, subject_id: `subject-${c % SUBJECTS}`, name: `Chapitre ${c}`, position: c, updated_at: stamp, deleted_at: null });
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
  const dir = mkdtempSync(join(tmpdir(), 'velunara-facade-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(entry, `export * as db from ${JSON.stringify(join(web, 'src/db/index.ts'))};\n` +
    `export * as decks from ${JSON.stringify(join(web, 'src/decks/index.ts'))};\n` +
    `export * as api from ${JSON.stringify(join(web, 'src/api/index.ts'))};\n` +
    `export * as sync from ${JSON.stringify(join(web, 'src/sync/index.ts'))};\n` +
    `export * as regles from ${JSON.stringify(join(web, 'src/decks/paquets/regles.ts'))};\n` +
    `export * as widgets from ${JSON.stringify(join(web, 'src/lib/widgets/palette.ts'))};\n`);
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
  const { db, decks, api, sync, regles, widgets, dir } = await bundle();
  try {
    const now = Date.now();
    let t = performance.now();
    const { rows, reviewed } = generate(now);
    console.log(`vault generated in ${fmt(performance.now() - t)}: ${DECKS} decks, ${NOTES} notes, ${CARDS} cards, ${LOGS} review logs`);

    const meta = new Map();
    let ecrits = 0;
    const store = {
      kind: 'memoire',
      open: async () => {},
      loadAll: async () => rows,
      write: async (ops) => { ecrits += Array.isArray(ops) ? ops.length : 1; },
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
    let changements = 0;
    cible.addEventListener('velunara:change', () => changements++);
    const base = db.creerBaseLocale({ pont, canal, cible, origine: 'bench', creerStore: () => store, planifier: (f) => setTimeout(f, 0) });
    await base.initLocalDB();
    const operations = decks.creerOperationsDecks(decks.accesDepuisBase(base));
    const f = api.creerFacade({
      base: api.accesFacadeDe(base),
      equivalence: sync.creerArbre(sync.accesArbreDe(base)),
      noteMediaUrl: async () => ({ url: '' }),
      relais: operations,
      cible,
    });
    const arbre = await f.api.tree();
    const matieres = widgets.listeMatieres(arbre);
    const page = async () => {
      const { decks: liste } = await f.api.listDecks();
      await f.api.stats();
      const connues = new Set(matieres.map((m) => m.id));
      const affiches = regles.decksAffiches(liste, regles.TOUS, '', connues, new Set());
      regles.disposition({ tous: liste, affiches, filtre: regles.TOUS, matieres, choixGroupe: true, glisse: false, noms: { plat: 'Tous', sans: 'Sans' } });
      return liste;
    };
    await page();

    const apres = { page: [], listDecks: [], stats: [] };
    for (let i = 0; i < RUNS; i++) {
      await operations.reviewCardLocal(reviewed[pick(reviewed.length)].id, 1 + (i % 4), 4000);
      t = performance.now();
      await page();
      apres.page.push(performance.now() - t);
      await operations.reviewCardLocal(reviewed[pick(reviewed.length)].id, 3, 4000);
      t = performance.now();
      await f.api.listDecks();
      apres.listDecks.push(performance.now() - t);
      t = performance.now();
      await f.api.stats();
      apres.stats.push(performance.now() - t);
    }
    const marche = [];
    for (let i = 0; i < RUNS; i++) {
      await operations.reviewCardLocal(reviewed[pick(reviewed.length)].id, 2, 4000);
      t = performance.now();
      f.index.cartes.aJour();
      marche.push(performance.now() - t);
    }
    console.log(`after a grade, the card index's walk alone: median ${fmt(median(marche))}`);
    console.log(`after a grade, listDecks + stats + sections: median ${fmt(median(apres.page))}  [goal <= 8 ms]`);
    console.log(`after a grade, listDecks alone: median ${fmt(median(apres.listDecks))}; stats right after it: median ${fmt(median(apres.stats))}`);

    // A reorder inside a section: two decks swap their slots.
    const liste = (await f.api.listDecks()).decks.map((d) => d.id);
    const section = new Set(liste.filter((_, i) => i % 7 === 3));
    const membres = liste.filter((id) => section.has(id));
    const ordre = regles.ordreApresDepot(liste, section, membres[5], membres[1]);
    await base.flushLocalWrites();
    ecrits = 0;
    changements = 0;
    t = performance.now();
    await f.api.reorderDecks(ordre);
    await base.flushLocalWrites();
    console.log(`reorder of one section (${membres.length} decks, 5 moved): ${ecrits} rows written, ${changements} change event(s), ${fmt(performance.now() - t)}`);

    const doublons = [];
    for (let i = 0; i < RUNS; i++) {
      t = performance.now();
      await f.api.checkDuplicate(`Question ${pick(NOTES)} `, null);
      doublons.push(performance.now() - t);
    }
    console.log(`checkDuplicate: median ${fmt(median(doublons))}  [goal <= 2 ms]`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
