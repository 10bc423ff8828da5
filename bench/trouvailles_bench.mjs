// Benchmark of the course files found in the folder, the course archive
// import and the group workspace's counts, through the real native harness:
//   - a look for found files (`chercherTrouvailles`) on a course folder of
//     about 11,000 files: how many vault_scan it makes, its total time and the
//     page's own part of it (the total minus the scan), and whether a look
//     that finds nothing new publishes;
//   - adopting 500 dropped files one by one, as the dialog does;
//   - an archive of 100 files of 2 MiB planned and imported entry by entry,
//     MB/s beside `cp` of the same bytes, and the page's heap growth;
//   - `travauxDuGroupe` and `arbreDeSuivi` over 100,000 cards after a grade.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node --expose-gc bench/trouvailles_bench.mjs [path/to/velunara-harness]
// The page's TypeScript is bundled first with web/'s own Vite.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
process.env.VELUNARA_HARNESS = resolve(process.argv[2] ?? join(here, '../build/velunara-harness'));
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
const fflate = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('fflate')).href);

const DOCS = 3600; // each with its annotated copy and bundle: ~10,800 files, plus the dropped ones
const DROPPED = 500;
const CARDS = 100_000;
// Through the harness, bytes travel as JSON arrays of numbers (in the window
// they are binary bodies): the archive figures here bound the page's own work only.
const ARCHIVE_FILES = 20, ARCHIVE_FILE_MB = 2;
const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-trouvailles-bench-'));
  const entry = join(dir, 'entry.ts');
  const src = (p) => JSON.stringify(join(web, p));
  writeFileSync(entry, [
    `export * as db from ${src('src/db/index.ts')};`,
    `export * as bridge from ${src('src/lib/bridge.ts')};`,
    `export * as shell from ${src('src/lib/shell.ts')};`,
    `export { comparerLibelles } from ${src('src/sync/libelles.ts')};`,
    `export { creerCoursFichiers } from ${src('src/cours/fichiers.ts')};`,
    `export { creerDecouverte } from ${src('src/cours/decouverte.ts')};`,
    `export { creerTrouvailles } from ${src('src/cours/trouvailles.ts')};`,
    `export { planDArchive, importerArchive } from ${src('src/cours/imports.ts')};`,
    `export { travauxDuGroupe, arbreDeSuivi } from ${src('src/cours/suivi.ts')};`,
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

const file = (rel, text) => {
  const p = join(root, ...rel.split('/'));
  mkdirSync(dirname(p), { recursive: true });
  writeFileSync(p, text);
};

// ---- The generated vault ----

const t0 = performance.now();
const docFiles = {};
await base.withBulkWrites(async () => {
  await base.writeRow('academic_years', 'y', { label: '2025-2026' });
  await base.writeRow('semesters', 's', { year_id: 'y', label: 'S1' });
  for (let u = 0; u < 30; u++) {
    await base.writeRow('subjects', `m${u}`, { semester_id: 's', name: `Matière ${u}` });
    for (let c = 0; c < 6; c++) await base.writeRow('chapters', `m${u}c${c}`, { subject_id: `m${u}`, name: `Chapitre ${c + 1}` });
  }
  for (let i = 0; i < DOCS; i++) {
    const u = i % 30, c = Math.floor(i / 30) % 6;
    const title = `Poly ${i}`;
    const dir = `Cours/2025-2026/S1/Matière ${u}/Chapitre ${c + 1}/${title}`;
    await base.writeRow('documents', `d${i}`, { chapter_id: `m${u}c${c}`, subject_id: `m${u}`, title, kind: 'pdf', size_bytes: 64 });
    file(`${dir}/${title}.pdf`, 'x'.repeat(64));
    file(`${dir}/Annoté — ${title}.pdf`, 'copie');
    file(`${dir}/${title} — notes et erreurs.zip`, 'paquet');
    docFiles[`d${i}`] = `${dir}/${title}.pdf`;
  }
  // Decks, notes and cards for the workspace's counts.
  for (let k = 0; k < 100; k++) await base.writeRow('decks', `k${k}`, { name: `Paquet ${k}`, chapter_id: `m${k % 30}c0` });
  const now = Date.now();
  for (let n = 0; n < CARDS / 2; n++) {
    await base.writeRow('notes', `n${n}`, { deck_id: `k${n % 100}`, type: 'basic', fields: {}, source_document_id: `d${n % DOCS}` });
    for (let t = 0; t < 2; t++) {
      await base.writeRow('cards', `c${n}-${t}`, {
        note_id: `n${n}`, template_index: t, state: 2, stability: 1 + (n % 30), last_review: new Date(now - (n % 20) * 86_400_000).toISOString(),
      });
    }
  }
  for (let e = 0; e < 2000; e++) await base.writeRow('mistakes', `e${e}`, { chapter_id: 'm0c0', document_id: `d${(e * 30 * 6) % DOCS}` });
});
await base.localDB.setMeta('docFiles', docFiles);
await base.flushLocalWrites();
console.log(`generated: ${DOCS} documents with companions (${DOCS * 3} files), ${CARDS} cards, in ${fmt(performance.now() - t0)}`);

const creer = async (table, patch) => {
  const id = base.nouvelId();
  await base.writeRow(table, id, patch);
  return { id };
};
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
  arbre: {
    createYear: (label) => creer('academic_years', { label }),
    createSemester: (yearId, label) => creer('semesters', { year_id: yearId, label }),
    createSubject: (semesterId, name) => creer('subjects', { semester_id: semesterId, name }),
    createChapter: (subjectId, name) => creer('chapters', { subject_id: subjectId, name }),
  },
  comparerLibelles: m.comparerLibelles,
  lien: { iCloudActif: () => false, docsVenusDAilleurs: () => new Set() },
  blobs: { hasBlob: async () => false },
};
const cours = m.creerCoursFichiers(acces);
const d = m.creerDecouverte(acces, cours, {
  adoptionPermise: () => ({ ok: true }),
  marquerDocsArrives: async () => undefined,
  tables: [],
  lignes: (t) => base.localDB.valeurs(t),
  ecrireLigne: (t, id, p) => base.writeRow(t, id, p),
  retirerLigne: (t, id) => base.removeRow(t, id),
});
let scans = 0, scanMs = 0;
const scanner = async () => {
  scans += 1;
  const t = performance.now();
  const r = await d.scanner();
  scanMs += performance.now() - t;
  return r;
};
const store = m.creerTrouvailles({ scanner, findUnknownCourseFiles: d.findUnknownCourseFiles, findChangedCourseFiles: d.findChangedCourseFiles, surFocus: () => undefined });
let publications = 0;
store.abonnerTrouvailles(() => void (publications += 1));

// ---- A look for found files ----

for (let i = 0; i < DROPPED; i++) file(`Cours/Déposés/Lot ${i % 10}/fichier ${i}.pdf`, `%PDF ${i}`);
await store.chercherTrouvailles(); // first look: stores the fingerprints
const totals = [], pages = [];
let files = 0;
for (let i = 0; i < RUNS; i++) {
  scans = 0;
  scanMs = 0;
  const avant = publications;
  const t = performance.now();
  const found = await store.chercherTrouvailles();
  const total = performance.now() - t;
  totals.push(total);
  pages.push(total - scanMs);
  files = found.nouveaux.length;
  if (i === RUNS - 1) console.log(`  last look: ${scans} vault_scan, ${publications - avant} publication(s) (nothing new)`);
}
console.log(`chercherTrouvailles, ${DOCS * 3 + DROPPED} files, ${files} new: total median ${fmt(median(totals))}, page work (without the scan) median ${fmt(median(pages))}`);
const unScan = await d.scanner();
const inconnus = [], changes = [];
for (let i = 0; i < RUNS; i++) {
  let t = performance.now();
  await d.findUnknownCourseFiles(unScan);
  inconnus.push(performance.now() - t);
  t = performance.now();
  await d.findChangedCourseFiles(unScan);
  changes.push(performance.now() - t);
}
console.log(`  of which, on one scan: findUnknownCourseFiles median ${fmt(median(inconnus))}, findChangedCourseFiles median ${fmt(median(changes))}`);

// ---- Adopting 500 files ----

const found = store.etatTrouvailles().trouvaille.nouveaux;
const ta = performance.now();
let reported = 0;
await d.adopterFichiers(found, (fait) => void (reported = fait));
await base.flushLocalWrites();
console.log(`adopting ${found.length} files one by one (progress reported ${reported} times): ${fmt(performance.now() - ta)}`);

// ---- An archive imported entry by entry ----

const bytes = {};
for (let i = 0; i < ARCHIVE_FILES; i++) {
  const b = new Uint8Array(ARCHIVE_FILE_MB * 1024 * 1024);
  for (let j = 0; j < b.length; j += 4096) b[j] = (i * 31 + j) & 255;
  bytes[`Cours/Neuro/Chapitre ${i % 5}/poly ${i}.pdf`] = [b, { level: 0 }];
}
const archive = fflate.zipSync(bytes);
const archivePath = join(harness.home, 'Cours.zip');
writeFileSync(archivePath, archive);
const blob = new Blob([archive]);
globalThis.gc?.();
const heapBefore = process.memoryUsage().heapUsed + process.memoryUsage().arrayBuffers;
let peak = heapBefore;
const ti = performance.now();
const plan = await m.planDArchive(blob, 'Cours.zip');
const bilan = await m.importerArchive(plan, 's', () => {
  const u = process.memoryUsage();
  peak = Math.max(peak, u.heapUsed + u.arrayBuffers);
}, {
  arbre: async () => ({ years: [{ semesters: [{ id: 's', subjects: [] }] }] }),
  createSubject: (s, name) => creer('subjects', { semester_id: s, name }),
  createChapter: (s, name) => creer('chapters', { subject_id: s, name }),
  uploadDocument: (f, cible) => cours.importDocument({ name: f.name, type: f.type, size: f.size, arrayBuffer: () => f.arrayBuffer() }, cible),
});
const importMs = performance.now() - ti;
const mb = archive.length / 1e6;
const copyDir = join(harness.home, 'copie');
mkdirSync(copyDir);
const tc = performance.now();
execFileSync('cp', [archivePath, join(copyDir, 'Cours.zip')]);
execFileSync('sync');
const cpMs = performance.now() - tc;
console.log(`archive of ${ARCHIVE_FILES} files (${mb.toFixed(0)} MB): ${bilan.polysImportes} imported in ${fmt(importMs)} = ${(mb / (importMs / 1000)).toFixed(0)} MB/s; cp: ${(mb / (cpMs / 1000)).toFixed(0)} MB/s; memory above the start (heap + buffers, archive held by the caller) ${((peak - heapBefore) / 1e6).toFixed(0)} MB, largest file ${ARCHIVE_FILE_MB} MB`);

// ---- The workspace's counts after a grade ----

const lecture = { lignes: (t) => base.localDB.valeurs(t), ligne: (t, id) => base.localDB.getSync(t, id) };
const docsDuGroupe = Object.keys(docFiles).filter((id) => base.localDB.getSync('documents', id)?.chapter_id === 'm0c0');
const travaux = [], arbres = [], groupes = [];
for (let i = 0; i < RUNS; i++) {
  await base.writeRow('cards', `c${i}-0`, { stability: 5 + i, last_review: new Date().toISOString() });
  let t = performance.now();
  m.travauxDuGroupe(lecture, 'm0c0', docsDuGroupe);
  travaux.push(performance.now() - t);
  t = performance.now();
  m.arbreDeSuivi(lecture, Date.now());
  arbres.push(performance.now() - t);
  t = performance.now();
  m.arbreDeSuivi(lecture, Date.now(), { matiere: 'm0' });
  groupes.push(performance.now() - t);
}
console.log(`after a grade, ${CARDS} cards: travauxDuGroupe median ${fmt(median(travaux))}, arbreDeSuivi whole median ${fmt(median(arbres))}, of the group's subject (what the group page computes) median ${fmt(median(groupes))}`);

await base.flushLocalWrites();
m.shell.installerTransport(null);
await harness.fermer();
rmSync(m.dir, { recursive: true, force: true });
