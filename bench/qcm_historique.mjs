// Benchmark of the exam history figures and the self-test draw, on the code
// bundled as the page has it: grouping 10,000 attempts over 500 series and 40
// subjects (groups, best, progression), the list filters and their counts,
// `tirerLot` over 100,000 cards in an in-memory store, and the answers of one
// attempt among 400,000 (as a stored sheet and a retake read them). Prints medians.
//
// Run by hand:   node bench/qcm_historique.mjs
import { createRequire } from 'node:module';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(racine, 'web');
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
const dir = mkdtempSync(join(tmpdir(), 'velunara-historique-bench-'));
const entry = join(dir, 'entry.ts');
writeFileSync(
  entry,
  `export * from ${JSON.stringify(join(web, 'src/decks/epreuves/historique.ts'))};\n` +
    `export { creerAutotest } from ${JSON.stringify(join(web, 'src/decks/autotest/autotest.ts'))};\n` +
    `export { creerOperationsTentatives } from ${JSON.stringify(join(web, 'src/decks/epreuves/tentatives.ts'))};\n`,
);
await vite.build({
  root: web, configFile: false, logLevel: 'warn', publicDir: false,
  build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
    rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
  ssr: { noExternal: true },
});
const m = await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href);

let graine = 11;
const hasard = () => {
  graine = (graine + 0x6d2b79f5) >>> 0;
  let t = graine;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const entier = (n) => Math.floor(hasard() * n);
const mediane = (f, tours = 15) => {
  const temps = [];
  for (let i = 0; i < tours; i++) {
    const t0 = performance.now();
    f();
    temps.push(performance.now() - t0);
  }
  temps.sort((a, b) => a - b);
  return temps[Math.floor(tours / 2)];
};

const matieres = Array.from({ length: 40 }, (_, i) => `m${i}`);
const series = Array.from({ length: 500 }, (_, i) => ({ id: `s${i}`, subjectId: entier(10) === 0 ? null : matieres[entier(40)] }));
const t0 = Date.parse('2024-09-01T08:00:00Z');
const tentatives = Array.from({ length: 10_000 }, (_, i) => ({
  id: `t${i}`,
  serieId: entier(20) === 0 ? null : series[entier(500)].id,
  subjectId: matieres[entier(40)],
  chapterId: null,
  mode: 'serie',
  titre: 'Copie',
  debutLe: new Date(t0 + entier(300 * 86_400_000)).toISOString(),
  finLe: null,
  score: 0,
  scoreMax: 40,
  justes: entier(41),
  questions: 40,
  dureeMs: 600_000,
}));
const connues = new Set(matieres);
const titres = new Map(series.map((s) => [s.id, `Série ${s.id}`]));
const figures = () => {
  const copies = m.tentativesParSerie(tentatives);
  m.grouperCopies(tentatives, (id) => titres.get(id), (id) => id, { tirages: 'Tirages', tiragesDe: (x) => `Tirages — ${x}` });
  m.comptesFiltres(series, copies, connues);
};
console.log(`history figures, 10,000 attempts: ${mediane(figures).toFixed(1)} ms (goal < 20 ms)`);

// 100,000 cards over 2,000 notes' decks.
const tables = { decks: new Map(), notes: new Map(), cards: new Map() };
for (let d = 0; d < 100; d++) tables.decks.set(`d${d}`, { id: `d${d}`, name: `Deck ${d}`, badge: d % 3 === 0 ? 'B' : null });
for (let n = 0; n < 50_000; n++) tables.notes.set(`n${n}`, { id: `n${n}`, deck_id: `d${n % 100}`, type: 'basic', fields: { front: 'R', back: 'V' } });
for (let c = 0; c < 100_000; c++) tables.cards.set(`c${c}`, { id: `c${c}`, note_id: `n${c % 50_000}`, template_index: 0, suspended: c % 17 === 0 });
const acces = {
  getSync: (t, id) => tables[t]?.get(id),
  valeurs: (t) => tables[t]?.values() ?? [],
  writeRow: async () => undefined,
  removeRow: async () => undefined,
  writeRowsEnBloc: async () => undefined,
  nouvelId: () => 'x',
  maintenant: () => 0,
};
const store = m.creerAutotest(acces);
const tous = [...tables.decks.keys()];
console.log(`tirerLot over 100,000 cards (all decks, 40): ${mediane(() => store.tirerLot(tous, 40, hasard)).toFixed(1)} ms (goal < 30 ms)`);

// The answers of one attempt among 10,000 attempts of 40 answers.
const reponses = new Map();
for (let t = 0; t < 10_000; t++) {
  for (let p = 0; p < 40; p++) {
    const id = `a${t}-${p}`;
    reponses.set(id, { id, attempt_id: `t${t}`, question_id: null, position: p, prompt: 'Question ?', options: [{ text: 'A', correct: true }, { text: 'B', correct: false }],
      selected: [p % 3 === 0 ? 1 : 0], is_correct: p % 3 !== 0, points: 1, duration_ms: 1000, deleted_at: null });
  }
}
const tablesQcm = { qcm_answers: reponses, qcm_attempts: new Map(), qcm_questions: new Map() };
const accesQcm = (avecIndex) => ({
  getSync: (table, id) => tablesQcm[table]?.get(id),
  valeurs: (table) => (tablesQcm[table] ?? new Map()).values(),
  writeRow: async () => {}, removeRow: async () => {}, writeRowsEnBloc: async () => {},
  nouvelId: () => 'x', maintenant: () => Date.now(),
  ...(avecIndex ? { taille: (table) => (tablesQcm[table] ?? new Map()).size, ecouterChangements: () => () => {} } : {}),
});
for (const avecIndex of [false, true]) {
  const ops = m.creerOperationsTentatives(accesQcm(avecIndex));
  let k = 0;
  const premiere = mediane(() => m.creerOperationsTentatives(accesQcm(avecIndex)).listerReponses('t42'), 3);
  console.log(`answers of one attempt among 400,000, ${avecIndex ? 'gathered once per change' : 'a walk per call'}: first ${premiere.toFixed(1)} ms, then ${mediane(() => ops.listerReponses(`t${(k += 37) % 10_000}`)).toFixed(2)} ms`);
}

// Where the student falls, per chapter, over the same 10,000 attempts read as
// stored rows (500 series, each with its subject and one chapter in four).
const lignesSeries = new Map(series.map((s, i) => [s.id, { id: s.id, subject_id: s.subjectId, chapter_id: i % 4 === 0 ? `c${i % 80}` : null, deleted_at: null }]));
const lignesCopies = new Map(tentatives.map((t) => [t.id, {
  id: t.id, series_id: t.serieId, subject_id: t.subjectId, chapter_id: null, mode: 'serie', title: 'Copie', started_at: t.debutLe,
  score: t.score, max_score: t.scoreMax, correct_count: t.justes, question_count: t.questions, duration_ms: t.dureeMs, deleted_at: null,
}]));
const tablesChutes = { qcm_series: lignesSeries, qcm_attempts: lignesCopies, qcm_answers: new Map(), qcm_questions: new Map() };
const opsChutes = m.creerOperationsTentatives({
  getSync: (table, id) => tablesChutes[table]?.get(id),
  valeurs: (table) => (tablesChutes[table] ?? new Map()).values(),
  writeRow: async () => {}, removeRow: async () => {}, writeRowsEnBloc: async () => {},
  nouvelId: () => 'x', maintenant: () => Date.now(),
});
console.log(`falls per chapter, 10,000 attempts: ${mediane(() => opsChutes.chutesParRangement()).toFixed(1)} ms; with the groups and counts: ${mediane(() => { figures(); opsChutes.chutesParRangement(); }).toFixed(1)} ms (goal < 20 ms)`);
