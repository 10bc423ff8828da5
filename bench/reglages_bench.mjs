// Benchmark of the retention fit and of the repair of picture references.
// The fit: the first `bestRetentionForSequence` (28 retentions simulated)
// and a warm one, as the settings screen recomputes agreement at each render.
// A slider move with the generated vault loaded (bench/localdb/generateur.ts,
// the page's local database over an in-memory store): the save, the settings
// read back, the load figure's simulation and the agreement.
// The repair: 50,000 notes with nothing to repair, then 5,000 notes whose
// pictures are named by address, rewritten in one bulk section, over a map
// standing for the store (timed up to the last write), with jsdom's inert
// template as the parser, much slower than the web view's.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/reglages_bench.mjs
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
const requireWeb = createRequire(join(web, 'package.json'));
const vite = await import(pathToFileURL(requireWeb.resolve('vite')).href);
const { JSDOM } = await import(pathToFileURL(requireWeb.resolve('jsdom')).href);
const { window } = new JSDOM('');
globalThis.document = window.document;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(3)} ms`;

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-reglages-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(
    entry,
    `export * as simulation from ${JSON.stringify(join(web, 'src/decks/simulation.ts'))};\n` +
      `export * as db from ${JSON.stringify(join(web, 'src/db/index.ts'))};\n` +
      `export * as decks from ${JSON.stringify(join(web, 'src/decks/index.ts'))};\n` +
      `export * as generateur from ${JSON.stringify(join(here, 'localdb/generateur.ts'))};\n` +
      `export * as images from ${JSON.stringify(join(web, 'src/decks/images/images.ts'))};\n`,
  );
  await vite.build({
    root: web, configFile: false, logLevel: 'warn', publicDir: false,
    build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
      rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
    ssr: { noExternal: true },
  });
  return { ...(await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href)), dir };
}

function base(notes) {
  const rows = new Map(notes.map((n) => [n.id, n]));
  let derniere = 0;
  return {
    valeurs: () => rows.values(),
    writeRow: async (_t, id, patch) => {
      rows.set(id, { ...rows.get(id), ...patch });
      derniere = performance.now();
    },
    withBulkWrites: (fn) => fn(),
    notifierChangement: () => undefined,
    derniere: () => derniere,
  };
}

const { simulation, images, db, decks, generateur, dir } = await bundle();
try {
  let t = performance.now();
  simulation.bestRetentionForSequence([0, 1, 3, 7, 15, 30]);
  console.log(`fit, cold (28 retentions simulated): ${fmt(performance.now() - t)}  [goal < 100 ms]`);
  const chaud = [];
  for (let i = 0; i < 200; i++) {
    t = performance.now();
    simulation.bestRetentionForSequence([0, 2, 6, 14, 30, 60]);
    chaud.push(performance.now() - t);
  }
  console.log(`fit, warm: median ${fmt(median(chaud))}  [goal < 1 ms]`);
  const sims = [];
  for (let i = 0; i < 50; i++) {
    t = performance.now();
    simulation.simulateSteps(0.7 + (i % 28) / 100, 5);
    sims.push(performance.now() - t);
  }
  console.log(`simulateSteps (one render of the load figure): median ${fmt(median(sims))}`);

  // ---- One slider move with the generated vault loaded (100,000 cards of 50,000 notes) ----
  const rows = new Map();
  for (const [table, row] of generateur.genererLignes({ ...generateur.TAILLES_COMPLETES, logs: 0 })) {
    if (!rows.has(table)) rows.set(table, []);
    rows.get(table).push(row);
  }
  const store = {
    kind: 'memoire', open: async () => {}, loadAll: async () => rows, write: async () => {},
    getMeta: async () => undefined, setMeta: async () => {},
  };
  const pont = {
    vaultRoot: () => '/coffre', setVaultRoot: () => {}, findExistingVault: async () => null,
    openVault: async () => ({ root: '/coffre', dbPath: '/coffre/velunara.db' }),
    dbExec: async () => 0, dbQuery: async () => [], dbBatch: async () => 0,
  };
  const vraie = db.creerBaseLocale({
    pont, canal: { emettre: async () => {}, ecouter: async () => () => {} }, cible: new EventTarget(), origine: 'bench',
    creerStore: () => store, planifier: (f) => setTimeout(f, 0),
  });
  await vraie.initLocalDB();
  const ops = decks.creerOperationsDecks(decks.accesDepuisBase(vraie));
  const mouvements = [];
  for (let i = 0; i < 40; i++) {
    const t0 = performance.now();
    await ops.saveStudyConfig(null, { exigence: (70 + (i % 28)) / 100 });
    const r = ops.globalStudyConfig();
    simulation.chargeQuotidienne(r.nouvellesParJour, simulation.simulateSteps(r.exigence, 5).rappelsParAn);
    simulation.bestRetentionForSequence([0, 1, 3, 7, 15, 30]);
    mouvements.push(performance.now() - t0);
  }
  console.log(`slider move with ${rows.get('cards').length} cards loaded (save, settings read, load figure, agreement): median ${fmt(median(mouvements))}  [goal < 16 ms]`);

  const propres = Array.from({ length: 50_000 }, (_, i) => ({ id: `n${i}`, fields: { front: `Question ${i} <img data-mkey="img:${i}.png">`, back: 'Réponse' } }));
  const vides = [];
  for (let r = 0; r < 5; r++) {
    const b = base(propres);
    const im = images.creerImages({ cache: {}, noteMediaUrl: async () => ({ url: '' }), base: b });
    t = performance.now();
    await im.repairImageKeys();
    vides.push(performance.now() - t);
  }
  console.log(`repairImageKeys, 50,000 notes with nothing to repair: median ${fmt(median(vides))}  [goal < 50 ms]`);

  const asset = (i) => `velunara-asset://localhost/${encodeURIComponent(`/home/u/Velunara/_Images/p${i}.png`)}`;
  const info = console.info;
  console.info = () => undefined;
  const pleines = [];
  for (let r = 0; r < 3; r++) {
    const notes = [...propres.slice(0, 45_000), ...Array.from({ length: 5_000 }, (_, i) => ({ id: `r${i}`, fields: { front: `<p>Q${i}</p><img src="${asset(i)}">` } }))];
    const b = base(notes);
    const im = images.creerImages({ cache: {}, noteMediaUrl: async () => ({ url: '' }), base: b });
    t = performance.now();
    const n = await im.repairImageKeys();
    if (n !== 5000) throw new Error(`${n} notes rewritten`);
    pleines.push(b.derniere() - t);
  }
  console.info = info;
  console.log(`repairImageKeys, 5,000 of 50,000 notes rewritten, time to the last store write: median ${fmt(median(pleines))}`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
