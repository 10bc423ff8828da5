// The library pages on a generated vault of 4 years × 2 semesters × 10
// subjects × 5 groups × 10 documents (80 subjects, 400 groups, 4,000
// documents), with 100,000 cards of 50,000 notes in 500 decks:
//   - in the real window, from a click on a card link or the breadcrumb to
//     the next page painted, at each of the five levels (years, semesters,
//     subjects, subject, group and back), and whether a loading state showed;
//   - in the real window, a subject reorder: the rows the store was asked to
//     change;
//   - with the data facade over the same rows (bundled as the page is), the
//     statistics of the 80 subjects after one grade, from the facade's
//     counters and, for comparison, recounted from the rows.
// Prints medians and worst cases; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/bibliotheque_window.mjs
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';

const YEARS = 4;
const SEMESTERS = 2;
const SUBJECTS = 10;
const GROUPS = 5;
const DOCS = 10;
const DECKS = 500;
const NOTES = 50_000;
const CARDS = 100_000;
const RUNS = Number(process.env.RUNS ?? 15);
const T = '2024-01-01T00:00:00.000Z';
const DAY = 86_400_000;

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(2)} ms`;
const resume = (nom, xs, but = '') =>
  console.log(`${nom}: median ${ms(quantile(xs, 0.5))}, worst ${ms(Math.max(...xs))}${but ? `  [goal ${but}]` : ''}`);

const N_SUBJ = YEARS * SEMESTERS * SUBJECTS;
const N_GROUPS = N_SUBJ * GROUPS;
const N_DOCS = N_GROUPS * DOCS;

// ---- The rows, as SQL for the window and as objects for the facade ----

const SQL = [
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO academic_years (id, label, position, updated_at) SELECT printf('y-%d', i), printf('Année %d', i), i, '${T}' FROM n`, [YEARS]],
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO semesters (id, year_id, label, position, updated_at) SELECT printf('s-%d', i), printf('y-%d', i / ?2), printf('S%d', i % ?2 + 1), i % ?2, '${T}' FROM n`, [YEARS * SEMESTERS, SEMESTERS]],
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO subjects (id, semester_id, name, position, updated_at) SELECT printf('m-%d', i), printf('s-%d', i / ?2), printf('Matière %d', i), i % ?2, '${T}' FROM n`, [N_SUBJ, SUBJECTS]],
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO chapters (id, subject_id, name, position, updated_at) SELECT printf('g-%d', i), printf('m-%d', i / ?2), printf('Groupe %d', i), i % ?2, '${T}' FROM n`, [N_GROUPS, GROUPS]],
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO documents (id, chapter_id, subject_id, title, kind, position, updated_at) SELECT printf('d-%d', i), printf('g-%d', i / ?2), printf('m-%d', i / ?3), printf('Poly %d', i), 'pdf', i % ?2, '${T}' FROM n`, [N_DOCS, DOCS, DOCS * GROUPS]],
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO decks (id, name, chapter_id, position, is_dynamic, created_at, updated_at) SELECT printf('deck-%d', i), printf('Paquet %d', i), printf('g-%d', i % ?2), i, 0, '${T}', '${T}' FROM n`, [DECKS, N_GROUPS]],
  [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) SELECT printf('note-%d', i), printf('deck-%d', i % ?2), 'basic', '{"front":"q","back":"r"}', 0, '${T}', '${T}' FROM n`, [NOTES, DECKS]],
];

function cartesSql(now) {
  return [`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
    INSERT INTO cards (id, note_id, template_index, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses,
      last_review, is_leech, suspended, created_at, updated_at)
    SELECT printf('card-%d', i), printf('note-%d', i / 2), i % 2, CASE WHEN i % 4 = 0 THEN 'new' WHEN i % 7 = 0 THEN 'learning' ELSE 'review' END,
      strftime('%Y-%m-%dT%H:%M:%fZ', (?2 / 1000.0) + 86400 * ((i % 160) - 6), 'unixepoch'),
      3, 5, 0, i % 40, 2, 0, NULL, 0, CASE WHEN i % 101 = 0 THEN 1 ELSE 0 END, '${T}', '${T}' FROM n`, [CARDS, now]];
}

function lignes(now) {
  const rows = new Map();
  const put = (t, r) => (rows.get(t) ?? rows.set(t, []).get(t)).push({ updated_at: T, deleted_at: null, ...r });
  for (let i = 0; i < YEARS; i++) put('academic_years', { id: `y-${i}`, label: `Année ${i}`, position: i });
  for (let i = 0; i < YEARS * SEMESTERS; i++) put('semesters', { id: `s-${i}`, year_id: `y-${Math.floor(i / SEMESTERS)}`, label: `S${(i % SEMESTERS) + 1}`, position: i % SEMESTERS });
  for (let i = 0; i < N_SUBJ; i++) put('subjects', { id: `m-${i}`, semester_id: `s-${Math.floor(i / SUBJECTS)}`, name: `Matière ${i}`, position: i % SUBJECTS });
  for (let i = 0; i < N_GROUPS; i++) put('chapters', { id: `g-${i}`, subject_id: `m-${Math.floor(i / GROUPS)}`, name: `Groupe ${i}`, position: i % GROUPS });
  for (let i = 0; i < N_DOCS; i++) put('documents', { id: `d-${i}`, chapter_id: `g-${Math.floor(i / DOCS)}`, subject_id: `m-${Math.floor(i / (DOCS * GROUPS))}`, title: `Poly ${i}`, kind: 'pdf', position: i % DOCS });
  for (let i = 0; i < DECKS; i++) put('decks', { id: `deck-${i}`, name: `Paquet ${i}`, chapter_id: `g-${i % N_GROUPS}`, subject_id: null, position: i, is_dynamic: false });
  for (let i = 0; i < NOTES; i++) put('notes', { id: `note-${i}`, deck_id: `deck-${i % DECKS}`, type: 'basic', fields: { front: 'q', back: 'r' } });
  for (let i = 0; i < CARDS; i++) {
    put('cards', {
      id: `card-${i}`, note_id: `note-${Math.floor(i / 2)}`, template_index: i % 2,
      state: i % 4 === 0 ? 'new' : i % 7 === 0 ? 'learning' : 'review', due: new Date(now + DAY * ((i % 160) - 6)).toISOString(),
      stability: 3, difficulty: 5, elapsed_days: 0, scheduled_days: i % 40, reps: 2, lapses: 0, is_leech: false, suspended: i % 101 === 0,
    });
  }
  return rows;
}

// ---- The statistics after one grade, with the facade ----

async function statistiques() {
  const here = dirname(fileURLToPath(import.meta.url));
  const web = resolve(here, '../web');
  const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
  const dir = mkdtempSync(join(tmpdir(), 'velunara-bib-bench-'));
  try {
    const entry = join(dir, 'entry.ts');
    writeFileSync(entry, ['db', 'decks', 'api', 'sync'].map((m) => `export * as ${m} from ${JSON.stringify(join(web, `src/${m}/index.ts`))};\n`).join('') +
      `export * as regles from ${JSON.stringify(join(web, 'src/cours/bibliotheque/regles.ts'))};\n`);
    await vite.build({
      root: web, configFile: false, logLevel: 'warn', publicDir: false,
      build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false, rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
      ssr: { noExternal: true },
    });
    const { db, decks, api, sync, regles } = await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href);
    const now = Date.now();
    const rows = lignes(now);
    const store = { kind: 'memoire', open: async () => {}, loadAll: async () => rows, write: async () => {}, getMeta: async () => undefined, setMeta: async () => {} };
    const pont = {
      vaultRoot: () => '/coffre', setVaultRoot: () => {}, findExistingVault: async () => null,
      openVault: async () => ({ root: '/coffre', dbPath: '/coffre/velunara.db' }), dbExec: async () => 0, dbQuery: async () => [], dbBatch: async () => 0,
    };
    const cible = new EventTarget();
    const base = db.creerBaseLocale({ pont, canal: { emettre: async () => {}, ecouter: async () => () => {} }, cible, origine: 'bench', creerStore: () => store, planifier: (f) => setTimeout(f, 0) });
    await base.initLocalDB();
    const operations = decks.creerOperationsDecks(decks.accesDepuisBase(base));
    const f = api.creerFacade({ base: api.accesFacadeDe(base), equivalence: sync.creerArbre(sync.accesArbreDe(base)), noteMediaUrl: async () => ({ url: '' }), relais: operations, cible });
    const fin = regles.finDuJourLocal(now);
    await f.api.subjectStats(fin);
    const index = [];
    const recompte = [];
    for (let i = 0; i < RUNS; i++) {
      await operations.reviewCardLocal(`card-${(i * 7919 + 1) % CARDS}`, 1 + (i % 4), 4000);
      let t = performance.now();
      const s = await f.api.subjectStats(fin);
      index.push(performance.now() - t);
      t = performance.now();
      const tables = Object.fromEntries(['chapters', 'documents', 'decks', 'notes', 'cards'].map((n) => [n, base.localDB.getAllSync(n)]));
      regles.statistiquesMatieres(tables, fin);
      recompte.push(performance.now() - t);
      if (Object.keys(s).length !== N_SUBJ) throw new Error(`${Object.keys(s).length} subjects counted`);
    }
    resume(`statistics of ${N_SUBJ} subjects after one grade, facade counters`, index, '≤ 5 ms');
    resume(`statistics of ${N_SUBJ} subjects after one grade, recounted from the rows`, recompte);
    f.fermer();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// ---- The pages in the window ----

// From the click (capture) to the first mutation for which `fait()` holds, and to the end of the next frame.
const MESURE = `
  window.__mesures = [];
  window.__mesurer = (fait) => {
    const ecoute = (e) => {
      window.removeEventListener('click', ecoute, true);
      const t0 = e.timeStamp;
      let chargement = false;
      const fin = () => requestAnimationFrame(() => setTimeout(() => window.__mesures.push({ peint: performance.now() - t0, chargement }), 0));
      if (fait()) return fin();
      const obs = new MutationObserver(() => {
        if (document.querySelector('.pile-chargement, .chargement')) chargement = true;
        if (fait()) { obs.disconnect(); fin(); }
      });
      obs.observe(document.body, { childList: true, subtree: true, characterData: true });
    };
    window.addEventListener('click', ecoute, true);
  };`;

async function fenetre() {
  afficherCharge('start');
  const program = await startProgram();
  const d = program.driver;
  const sql = async (text, params = []) => {
    const r = await program.invoke('db_exec', { sql: text, params });
    if (r.err) throw new Error(`${text.slice(0, 60)}…: ${r.err}`);
  };
  try {
    await d.setScriptTimeout(600_000);
    await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
    await d.execute(
      `localStorage.setItem('corvith.vaultRoot', arguments[0]);
       localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
       localStorage.setItem('velunara.langue', 'fr');`,
      program.vault,
    );
    await d.navigate('velunara://app/library');
    await d.waitFor('return !!document.querySelector(".bib-entete")', { timeout: 60_000 });
    const t0 = performance.now();
    for (const [text, params] of [...SQL, cartesSql(Date.now())]) await sql(text, params);
    console.log(`generated ${N_SUBJ} subjects, ${N_GROUPS} groups, ${N_DOCS} documents, ${DECKS} decks, ${CARDS.toLocaleString('en')} cards in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
    await d.navigate('velunara://app/library');
    await d.waitFor(`return document.querySelectorAll('.bib-carte').length === ${YEARS}`, { timeout: 120_000 });
    await d.execute(MESURE);

    // One walk down and back up, clicking what a user clicks; the first walk fills the cache.
    const etapes = [
      ['semesters', `.bib-carte a[href="/library/annee/y-1"]`, `document.querySelectorAll('.bib-carte').length === ${SEMESTERS} && location.pathname === '/library/annee/y-1'`],
      ['subjects', `.bib-carte a[href="/library/semestre/s-2"]`, `document.querySelectorAll('.bib-matiere').length === ${SUBJECTS}`],
      ['subject', `.bib-matiere a[href="/library/matiere/m-23"]`, `document.querySelectorAll('.bib-groupe').length === ${GROUPS} && document.querySelectorAll('.bib-groupe-doc').length === ${GROUPS * DOCS}`],
      ['group', `.bib-groupe-tete a[href="/library/groupe/g-116"]`, `document.querySelectorAll('.bib-doc-carte').length === ${DOCS}`],
      ['years (breadcrumb)', `.bib-miettes a[href="/library"]`, `document.querySelectorAll('.bib-carte').length === ${YEARS} && location.pathname === '/library'`],
    ];
    const figures = new Map(etapes.map(([nom]) => [nom, []]));
    let chargements = 0;
    for (let r = 0; r <= RUNS; r++) {
      for (const [nom, lien, fait] of etapes) {
        await d.waitFor(`return !!document.querySelector(${JSON.stringify(lien)})`, { timeout: 60_000 });
        const n = await d.execute('return window.__mesures.length');
        await d.execute(`window.__mesurer(() => ${fait}); document.querySelector(${JSON.stringify(lien)}).click();`);
        await d.waitFor(`return window.__mesures.length > ${n}`, { timeout: 60_000 });
        const m = (await d.execute('return window.__mesures'))[n];
        if (r > 0) {
          figures.get(nom).push(m.peint);
          if (m.chargement) chargements++;
        }
      }
    }
    for (const [nom, xs] of figures) resume(`click → ${nom} page painted`, xs, '≤ 50 ms median, ≤ 100 ms worst');
    console.log(`loading states seen after the first walk: ${chargements}`);

    // A reorder: the rows written are those whose position changed.
    await d.execute(`window.location.assign('/library/semestre/s-2')`);
    await d.waitFor(`return document.querySelectorAll('.bib-matiere').length === ${SUBJECTS}`, { timeout: 60_000 });
    const avant = (await program.invoke('db_query', { sql: `SELECT id, updated_at FROM subjects WHERE semester_id = 's-2'`, params: [] })).ok;
    const centre = (css) => d.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, css);
    const de = await centre('.bib-matiere[data-id="m-21"] .bib-poignee');
    const vers = await centre('.bib-matiere[data-id="m-20"]');
    await d.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x: de.x, y: de.y, duration: 0 }, { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', x: de.x + 10, y: de.y + 10, duration: 100 }, { type: 'pointerMove', x: vers.x, y: vers.y, duration: 300 },
      { type: 'pointerMove', x: vers.x + 1, y: vers.y + 1, duration: 100 }, { type: 'pointerUp', button: 0 },
    ] }] });
    await d.cmd('DELETE', '/actions');
    await d.waitFor(`return document.querySelector('.bib-matiere')?.dataset.id === 'm-21'`);
    let apres;
    for (let i = 0; i < 50; i++) {
      apres = (await program.invoke('db_query', { sql: `SELECT id, updated_at FROM subjects WHERE semester_id = 's-2'`, params: [] })).ok;
      if (apres.some((r, j) => r.updated_at !== avant[j].updated_at)) break;
      await new Promise((res) => setTimeout(res, 100));
    }
    const changees = apres.filter((r) => avant.find((a) => a.id === r.id).updated_at !== r.updated_at).length;
    console.log(`subject reorder (second moved to first of ${SUBJECTS}): ${changees} rows written`);
  } finally {
    await program.stop();
    afficherCharge('end');
  }
}

await statistiques();
await fenetre();
