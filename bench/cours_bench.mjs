// Benchmark of the course folder on a generated vault: 2,000 documents in a
// tree of 4 years × 2 semesters × 10 subjects × 5 chapters (one subject holds
// 200 of them), each with its annotated copy and work bundle beside it, and
// 5,000 notebook captures. Measures, through the real native harness:
//   - vault_scan("Cours") as the page calls it;
//   - a projection pass with nothing to do (the tree's signature unchanged);
//   - the projection pass after renaming the subject that holds 200 documents
//     (200 files and 400 companions moved, folders created).
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/cours_bench.mjs [path/to/velunara-harness]
// (default ../build/velunara-harness beside this file; Node 20.) The page's
// TypeScript is bundled first with web/'s own Vite, as the page is.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
process.env.VELUNARA_HARNESS = resolve(process.argv[2] ?? join(here, '../build/velunara-harness'));
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);

const YEARS = 4, SEMESTERS = 2, SUBJECTS = 10, CHAPTERS = 5;
const DOCS = 2000, HEAVY = 200, CAPTURES = 5000;
const RUNS = 5;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-cours-bench-'));
  const entry = join(dir, 'entry.ts');
  const src = (p) => JSON.stringify(join(web, p));
  writeFileSync(entry, [
    `export * as db from ${src('src/db/index.ts')};`,
    `export * as bridge from ${src('src/lib/bridge.ts')};`,
    `export * as shell from ${src('src/lib/shell.ts')};`,
    `export { comparerLibelles } from ${src('src/sync/libelles.ts')};`,
    `export { creerCoursFichiers } from ${src('src/cours/fichiers.ts')};`,
    `export { installerHarness } from ${src('test/harness.ts')};`,
  ].join('\n'));
  await vite.build({
    root: web, configFile: false, logLevel: 'warn', publicDir: false,
    build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
      rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
    ssr: { noExternal: true },
  });
  return { ...(await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href)), dir };
}

const m = await bundle();
const harness = await m.installerHarness();
const root = join(harness.home, 'Velunara');
mkdirSync(root);
const base = m.db.creerBaseLocale({
  pont: {
    vaultRoot: () => root, setVaultRoot: () => undefined, findExistingVault: m.bridge.findExistingVault,
    openVault: m.bridge.openVault, dbExec: m.bridge.dbExec, dbQuery: m.bridge.dbQuery, dbBatch: m.bridge.dbBatch,
  },
  canal: { emettre: async () => undefined, ecouter: async () => () => undefined },
  cible: new EventTarget(),
});
console.log('database:', (await base.initLocalDB()).status);

// ---- The generated vault ----

const t0 = performance.now();
const ids = { subjects: [], chapters: [] };
const folders = new Map(); // chapter id → its course folder
const docFiles = {};
const carnetFiles = {};
const file = (rel, text) => {
  const p = join(root, ...rel.split('/'));
  mkdirSync(dirname(p), { recursive: true });
  writeFileSync(p, text);
};
await base.withBulkWrites(async () => {
  for (let y = 0; y < YEARS; y++) {
    const year = `y${y}`;
    await base.writeRow('academic_years', year, { label: `202${y}-202${y + 1}` });
    for (let s = 0; s < SEMESTERS; s++) {
      const sem = `${year}s${s}`;
      await base.writeRow('semesters', sem, { year_id: year, label: `S${s + 1}` });
      for (let u = 0; u < SUBJECTS; u++) {
        const subj = `${sem}m${u}`;
        ids.subjects.push(subj);
        await base.writeRow('subjects', subj, { semester_id: sem, name: `Matière ${y}-${s}-${u}` });
        for (let c = 0; c < CHAPTERS; c++) {
          const ch = `${subj}c${c}`;
          ids.chapters.push(ch);
          await base.writeRow('chapters', ch, { subject_id: subj, name: `Chapitre ${c + 1}` });
          folders.set(ch, `Cours/202${y}-202${y + 1}/S${s + 1}/Matière ${y}-${s}-${u}/Chapitre ${c + 1}`);
        }
      }
    }
  }
  // The heavy subject's five chapters take 200 documents, the other chapters share the rest.
  const heavy = ids.chapters.slice(0, CHAPTERS);
  const others = ids.chapters.slice(CHAPTERS);
  for (let i = 0; i < DOCS; i++) {
    const ch = i < HEAVY ? heavy[i % heavy.length] : others[(i - HEAVY) % others.length];
    const title = `Poly ${i}`;
    const dir = `${folders.get(ch)}/${title}`;
    const id = `d${i}`;
    await base.writeRow('documents', id, {
      chapter_id: ch, subject_id: ch.slice(0, ch.lastIndexOf('c')), title, kind: 'pdf', size_bytes: 64,
    });
    file(`${dir}/${title}.pdf`, 'x'.repeat(64));
    file(`${dir}/Annoté — ${title}.pdf`, 'copie');
    file(`${dir}/${title} — notes et erreurs.zip`, 'paquet');
    docFiles[id] = `${dir}/${title}.pdf`;
  }
  for (let i = 0; i < CAPTURES; i++) {
    const ch = ids.chapters[i % ids.chapters.length];
    const rel = `${folders.get(ch)}/_Carnet/p${i % 40}-${String(i).padStart(8, '0')}.png`;
    file(rel, 'png');
    carnetFiles[`err:${i}`] = rel;
  }
});
await base.localDB.setMeta('docFiles', docFiles);
await base.localDB.setMeta('carnetFiles', carnetFiles);
await base.flushLocalWrites();
console.log(`generated: ${DOCS} documents (${HEAVY} in one subject), ${DOCS * 2} companions, ${CAPTURES} captures in ${fmt(performance.now() - t0)}`);

const acces = {
  getSync: (t, id) => base.localDB.getSync(t, id),
  getAllSync: (t) => base.localDB.getAllSync(t),
  getMeta: (k) => base.localDB.getMeta(k),
  setMeta: (k, v) => base.localDB.setMeta(k, v),
  modifierMeta: (k, f) => base.modifierMeta(k, f),
  writeRow: (t, id, p) => base.writeRow(t, id, p),
  nouvelId: () => base.nouvelId(),
  maintenant: () => Date.now(),
  ecouterChangements: () => () => undefined,
  fichiers: { ...m.bridge, adresseAsset: m.shell.adresseAsset },
  arbre: {},
  comparerLibelles: m.comparerLibelles,
  lien: { iCloudActif: () => false, docsVenusDAilleurs: () => new Set() },
  blobs: {},
};
const cours = m.creerCoursFichiers(acces);

// ---- Measures ----

const scans = [];
let scanned = 0;
for (let i = 0; i < RUNS; i++) {
  const t = performance.now();
  scanned = (await m.bridge.vaultScan('Cours')).length;
  scans.push(performance.now() - t);
}
console.log(`vault_scan("Cours"), ${scanned} files, through the page bridge: median ${fmt(median(scans))}`);
const raw = [];
for (let i = 0; i < RUNS; i++) {
  const t = performance.now();
  await harness.appeler('vault_scan', { rel: 'Cours' });
  raw.push(performance.now() - t);
}
console.log(`vault_scan("Cours") straight to the harness (JSON line included): median ${fmt(median(raw))}`);

await cours.passeDeProjection(); // first pass: reads the paths, creates the folders
const idle = [];
for (let i = 0; i < RUNS; i++) {
  const t = performance.now();
  await cours.passeDeProjection();
  idle.push(performance.now() - t);
}
console.log(`projection pass, signature unchanged: median ${fmt(median(idle))}`);

const renames = [];
for (let i = 0; i < RUNS; i++) {
  await base.writeRow('subjects', ids.subjects[0], { name: `Matière renommée ${i}` });
  const t = performance.now();
  await cours.passeDeProjection();
  renames.push(performance.now() - t);
}
const moved = Object.values(await cours.lireDocFiles()).filter((p) => p.includes(`Matière renommée ${RUNS - 1}/`)).length;
console.log(`projection pass after renaming a subject of ${HEAVY} documents (${moved} files at their new place, companions with them): median ${fmt(median(renames))}`);

await base.flushLocalWrites();
m.shell.installerTransport(null);
await harness.fermer();
rmSync(m.dir, { recursive: true, force: true });
