// Benchmark of the re-reading rhythm and of deck deadlines on the generated
// vault (bench/localdb/generateur.ts: 100,000 cards of 50,000 notes in 100
// decks, 2,000 documents in 200 chapters; review logs are left out, which
// neither path reads), with 367 EDN item follow-ups, 200 followed documents
// and 30 followed chapters, each started some days ago with a few steps.
// The page's local database runs for real over an in-memory store.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/rythme_bench.mjs
// The TypeScript sources are bundled first with web/'s own Vite, as the page is.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

process.env.TZ ??= 'Europe/Paris';
const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);

const DAY = 86_400_000;
const RUNS = 7;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
const fmt = (ms) => `${ms.toFixed(2)} ms`;

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-rythme-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(
    entry,
    `export * as db from ${JSON.stringify(join(web, 'src/db/index.ts'))};\n` +
      `export * as decks from ${JSON.stringify(join(web, 'src/decks/index.ts'))};\n` +
      `export * as passages from ${JSON.stringify(join(web, 'src/cours/passages.ts'))};\n` +
      `export * as rythme from ${JSON.stringify(join(web, 'src/cours/rythme/index.ts'))};\n` +
      `export * as generateur from ${JSON.stringify(join(here, 'localdb/generateur.ts'))};\n`,
  );
  await vite.build({
    root: web, configFile: false, logLevel: 'warn', publicDir: false,
    build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
      rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
    ssr: { noExternal: true },
  });
  return { ...(await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href)), dir };
}

async function main() {
  const { db, decks, passages, rythme, generateur, dir } = await bundle();
  try {
    // The generated due dates lie within 300 days of 2024-09-01: today is that day.
    const now = new Date(2024, 8, 1, 10).getTime();
    const clock = { ms: now };
    const rows = new Map();
    let t = performance.now();
    for (const [table, row] of generateur.genererLignes({ ...generateur.TAILLES_COMPLETES, logs: 0 })) {
      if (!rows.has(table)) rows.set(table, []);
      rows.get(table).push(row);
    }
    console.log(`vault generated in ${fmt(performance.now() - t)}: ${rows.get('cards').length} cards, ${rows.get('documents').length} documents`);

    const store = {
      kind: 'memoire', open: async () => {}, loadAll: async () => rows, write: async () => {},
      getMeta: async () => undefined, setMeta: async () => {},
    };
    const pont = {
      vaultRoot: () => '/coffre', setVaultRoot: () => {}, findExistingVault: async () => null,
      openVault: async () => ({ root: '/coffre', dbPath: '/coffre/velunara.db' }),
      dbExec: async () => 0, dbQuery: async () => [], dbBatch: async () => 0,
    };
    const base = db.creerBaseLocale({
      pont, canal: { emettre: async () => {}, ecouter: async () => () => {} }, cible: new EventTarget(), origine: 'bench',
      creerStore: () => store, planifier: (f) => setTimeout(f, 0), maintenant: () => clock.ms,
    });
    await base.initLocalDB();
    const pas = passages.creerPassages(base, () => clock.ms);
    const r = rythme.creerRythme({ base, passages: pas, maintenant: () => clock.ms });
    const today = rythme.aujourdhui(now);

    // ---- Follow-ups: 367 items, 200 documents, 30 chapters, started within the last 20 days ----
    const docs = rows.get('documents').slice(0, 200).map((d) => d.id);
    const chapters = rows.get('chapters').slice(0, 30).map((c) => c.id);
    const subjects = rows.get('subjects').map((s) => s.id);
    await base.withBulkWrites(async () => {
      let k = 0;
      for (const [n, titre] of rythme.ITEMS_EDN) {
        const id = `item-${n}`;
        await base.writeRow('j_suivis', id, { cible_kind: 'item', label: `Item ${n} · ${titre}`, subject_id: subjects[n % subjects.length] });
        const debut = rythme.jourPlus(today, -(k++ % 20));
        for (let s = 0; s < 1 + (n % 4); s++) {
          await base.writeRow('j_passages', `${id}-${s}`, { suivi_id: id, rank: s + 1, done_on: rythme.jourPlus(debut, [0, 1, 3, 7][s]), ressenti: 'correct' });
        }
      }
      for (const [i, doc] of docs.entries()) {
        await base.writeRow('j_suivis', `poly-${i}`, { cible_kind: 'poly', cible_id: doc });
        await pas.poserPassages(doc, 1 + (i % 6), null, new Date(now - (i % 20) * DAY).toISOString());
      }
      for (const [i, c] of chapters.entries()) {
        await base.writeRow('j_suivis', `chap-${i}`, { cible_kind: 'chapitre', cible_id: c });
        await base.writeRow('j_passages', `chap-${i}-0`, { suivi_id: `chap-${i}`, rank: 1, done_on: rythme.jourPlus(today, -(i % 10)) });
      }
    });

    const clearItems = () =>
      base.withBulkWrites(async () => {
        for (const row of [...base.localDB.valeurs('study_plan_items')]) if (row.kind === 'j') await base.removeRow('study_plan_items', row.id);
      });

    const first = [];
    let written = 0;
    for (let i = 0; i < RUNS; i++) {
      await clearItems();
      t = performance.now();
      written = await r.projeterLesJ(today);
      first.push(performance.now() - t);
    }
    console.log(`first projection (${written} J items written for ${r.listerSuivis(today).length} follow-ups): median ${fmt(median(first))}  [goal < 500 ms]`);

    const idle = [];
    for (let i = 0; i < 21; i++) {
      t = performance.now();
      const n = await r.projeterLesJ(today);
      idle.push(performance.now() - t);
      if (n !== 0) throw new Error(`a projection with nothing to change wrote ${n} rows`);
    }
    const lists = [];
    for (let i = 0; i < 21; i++) {
      t = performance.now();
      r.listerSuivis(today);
      lists.push(performance.now() - t);
    }
    console.log(`  of which listerSuivis: median ${fmt(median(lists))}`);
    console.log(`projeterLesJ with nothing to change: median ${fmt(median(idle))}  [goal < 10 ms]`);

    // ---- Following all 367 items from the form, in a vault where they are not followed yet ----
    const removeItems = () =>
      base.withBulkWrites(async () => {
        const items = new Set([...base.localDB.valeurs('j_suivis')].filter((row) => row.cible_kind === 'item').map((row) => row.id));
        for (const row of [...base.localDB.valeurs('j_passages')]) if (items.has(row.suivi_id)) await base.removeRow('j_passages', row.id);
        for (const id of items) await base.removeRow('j_suivis', id);
      });
    await removeItems();
    await r.projeterLesJ(today);
    const follow = [];
    for (let i = 0; i < RUNS; i++) {
      const nouveaux = rythme.ITEMS_EDN.map((it) => ({ cible: 'item', label: rythme.labelItem(it), subjectId: null }));
      t = performance.now();
      await r.suivreEnBloc(nouveaux, rythme.jourPlus(today, -1));
      follow.push(performance.now() - t);
      await removeItems();
      await r.projeterLesJ(today);
    }
    console.log(`following all 367 EDN items (writes, J0, one projection): median ${fmt(median(follow))}  [goal < 1 s]`);

    // ---- Deck deadlines ----
    const ops = decks.creerOperationsDecks(decks.accesDepuisBase(base, { maintenant: () => clock.ms, hasard: Math.random }));
    const e = decks.creerEcheances(decks.accesEcheancesDepuisBase(base, (d) => ops.studyConfigFor(d), () => clock.ms));
    const deckIds = rows.get('decks').map((d) => d.id);
    // No daily cap, so that a pass moves every late card.
    await base.writeRow('study_config', 'global', { deck_id: null, reviews_per_day: null, new_per_day: null });

    // applyDeadline moving 5,000 cards: the first decks whose late cards reach 5,000, 30 days ahead.
    const date = rythme.jourPlus(today, 30);
    const end = new Date(`${date}T23:59:59.999`).getTime();
    const noteDeck = new Map(rows.get('notes').map((n) => [n.id, n.deck_id]));
    const lateByDeck = new Map();
    for (const c of base.localDB.valeurs('cards')) {
      if (c.state === 'new' || !(Number(c.reps) > 0) || c.suspended) continue;
      if (Date.parse(c.due) <= end) continue;
      const d = noteDeck.get(c.note_id);
      if (!lateByDeck.has(d)) lateByDeck.set(d, []);
      lateByDeck.get(d).push(c.id);
    }
    const chosen = [];
    const lateCards = [];
    for (const d of deckIds) {
      if (lateCards.length >= 5000) break;
      chosen.push(d);
      lateCards.push(...(lateByDeck.get(d) ?? []));
    }
    const saved = lateCards.map((id) => [id, base.localDB.getSync('cards', id).due]);
    const restore = () => base.withBulkWrites(async () => { for (const [id, due] of saved) await base.writeRow('cards', id, { due }); });
    const move = [];
    let report;
    for (let i = 0; i < RUNS; i++) {
      await restore();
      t = performance.now();
      report = await e.applyDeadline(chosen, date, now);
      move.push(performance.now() - t);
    }
    console.log(`applyDeadline over ${chosen.length} decks moving ${report.avancees} cards: median ${fmt(median(move))}  [goal < 300 ms]`);

    // applyAllDeadlines with 20 deadlines that move nothing (a first pass has moved what they ask).
    for (let i = 0; i < 20; i++) await e.setDeadline('deck', deckIds[i * 5], rythme.jourPlus(today, 10 + i * 3));
    await e.applyAllDeadlines(now);
    const all = [];
    for (let i = 0; i < 21; i++) {
      t = performance.now();
      const reports = await e.applyAllDeadlines(now);
      all.push(performance.now() - t);
      for (const rep of reports.values()) if (rep.avancees !== 0) throw new Error('a second pass moved cards');
    }
    console.log(`applyAllDeadlines, 20 deadlines that move nothing: median ${fmt(median(all))}  [goal < 50 ms]`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
process.exit(0);
