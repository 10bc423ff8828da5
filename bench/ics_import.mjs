// Benchmark of the planner's iCalendar import and of its reads after a
// change, through the real native harness:
//   - reading and preparing a generated file of 5,000 VEVENTs (folded lines,
//     a VTIMEZONE, a VALARM in each, 20 weekly series of COUNT=300: 10,980
//     occurrences) against 10,000 events already in the calendar;
//   - the whole import into a vault holding those 10,000 events, until every
//     row has reached the database;
//   - importing the same file again ("Rien de nouveau");
//   - the planner's re-read of a week after a change (10,000 events, 2,000
//     plan items, 50,000 cards): events, types, items with their card counts,
//     availability rules.
//
// Prints medians; passes or fails nothing. Run by hand, from the repository:
//   node bench/ics_import.mjs [path/to/velunara-harness]
// (Node 20.) The page's TypeScript is bundled first with web/'s own Vite.
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

process.env.TZ ??= 'Europe/Paris';
const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
process.env.VELUNARA_HARNESS = resolve(process.argv[2] ?? join(here, '../build/velunara-harness'));
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);

const DAY = 86_400_000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;
const iso = (ms) => new Date(ms).toISOString();

async function bundle() {
  const dir = mkdtempSync(join(tmpdir(), 'velunara-ics-bench-'));
  const entry = join(dir, 'entry.ts');
  const src = (p) => JSON.stringify(join(web, p));
  writeFileSync(entry, [
    `export * as db from ${src('src/db/index.ts')};`,
    `export * as bridge from ${src('src/lib/bridge.ts')};`,
    `export { creerFacade, accesFacadeDe } from ${src('src/api/facade.ts')};`,
    `export { creerArbre, accesArbreDe } from ${src('src/sync/index.ts')};`,
    `export { creerDonneesPlanning } from ${src('src/cours/planning/donnees.ts')};`,
    `export { lireIcsOctets } from ${src('src/cours/planning/ics.ts')};`,
    `export { preparerImportIcs } from ${src('src/cours/planning/importation.ts')};`,
    `export { langueDEssai } from ${src('src/lib/i18n/index.ts')};`,
    `export { installerHarness } from ${src('test/harness.ts')};`,
  ].join('\n'));
  await vite.build({
    root: web, configFile: false, logLevel: 'warn', publicDir: false,
    build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
      rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
    ssr: { noExternal: true },
  });
  return import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href);
}

const m = await bundle();
m.langueDEssai('fr');
const harness = await m.installerHarness();
const now = Date.now();

// ---- The file ----

const stamp = (ms) => new Date(ms).toISOString().replace(/[-:]/g, '').slice(0, 15);
const fold = (line) => {
  const out = [];
  for (let i = 0; i < line.length; i += 74) out.push((i === 0 ? '' : ' ') + line.slice(i, i + 74));
  return out;
};
const lines = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//bench//FR',
  'BEGIN:VTIMEZONE', 'TZID:Romance Standard Time',
  'BEGIN:STANDARD', 'DTSTART:16010101T030000', 'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10', 'END:STANDARD',
  'BEGIN:DAYLIGHT', 'DTSTART:16010101T020000', 'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3', 'END:DAYLIGHT',
  'END:VTIMEZONE'];
const premier = now - 60 * DAY;
for (let i = 0; i < 5000; i++) {
  const debut = premier + Math.floor(i / 8) * DAY + (8 + (i % 8)) * 3_600_000;
  const local = stamp(debut).slice(0, 9) + String(8 + (i % 8)).padStart(2, '0') + '0000';
  lines.push('BEGIN:VEVENT', `UID:bench-${i}@velunara`,
    `DTSTART;TZID=Romance Standard Time:${local}`, `DTEND;TZID=Romance Standard Time:${local.slice(0, 9)}${String(9 + (i % 8)).padStart(2, '0')}0000`,
    ...fold(`SUMMARY:${['CM', 'TD', 'TP', 'Partiel'][i % 4]} Anatomie générale et physiologie du système ${i} — groupe ${i % 12}`),
    ...fold(`DESCRIPTION:${'Description longue qui sera repliée sur plusieurs lignes. '.repeat(3)}`),
    'LOCATION:Amphi A\\, bâtiment 2');
  if (i < 20) lines.push('RRULE:FREQ=WEEKLY;COUNT=300');
  lines.push('BEGIN:VALARM', 'ACTION:DISPLAY', 'TRIGGER:-PT15M', 'DESCRIPTION:Alarm notification', 'SUMMARY:Alarm notification', 'END:VALARM', 'END:VEVENT');
}
lines.push('END:VCALENDAR', '');
const octets = new TextEncoder().encode(lines.join('\r\n'));
console.log(`file: ${(octets.length / 1e6).toFixed(1)} MB, 5,000 VEVENTs`);

const existing = Array.from({ length: 10_000 }, (_, i) => ({ title: `Événement ${i}`, startsAt: iso(now - 300 * DAY + i * 3_600_000) }));

// ---- Parse and prepare ----

const parse = [];
let count = 0;
for (let r = 0; r < 9; r++) {
  const t = performance.now();
  const lecture = m.lireIcsOctets(octets);
  m.preparerImportIcs(lecture.evenements, [{ id: 's', name: 'Anatomie générale' }], existing);
  parse.push(performance.now() - t);
  count = lecture.evenements.length;
}
console.log(`parse and prepare (${count} occurrences): median ${fmt(median(parse))}`);

// ---- A vault with 10,000 events ----

let vaultNo = 0;
async function vault({ items = 0, cards = 0 } = {}) {
  const root = join(harness.home, `Coffre-${vaultNo++}`);
  mkdirSync(root);
  const cible = new EventTarget();
  const base = m.db.creerBaseLocale({
    pont: {
      vaultRoot: () => root, setVaultRoot: () => undefined, findExistingVault: m.bridge.findExistingVault,
      openVault: m.bridge.openVault, dbExec: m.bridge.dbExec, dbQuery: m.bridge.dbQuery, dbBatch: m.bridge.dbBatch,
    },
    canal: { emettre: async () => undefined, ecouter: async () => () => undefined },
    cible,
  });
  await base.initLocalDB();
  await base.withBulkWrites(async () => {
    existing.forEach((e, i) => base.localUpsert('calendar_events', `e${i}`, { title: e.title, starts_at: e.startsAt, ends_at: e.startsAt, all_day: false, is_exam: false }));
    for (let i = 0; i < items; i++) {
      const day = new Date(now + ((i % 60) - 30) * DAY);
      base.localUpsert('study_plan_items', `p${i}`, { day: day.toISOString().slice(0, 10), start_min: i % 3 ? 600 : null, chapter_id: `c${i % 50}`, title: `J${i % 7} · Chapitre ${i}`, kind: 'j', status: 'todo', estimated_min: 30 });
    }
    for (let d = 0; d < 50; d++) base.localUpsert('decks', `d${d}`, { name: `Deck ${d}`, chapter_id: `c${d}` });
    for (let i = 0; i < cards; i++) {
      base.localUpsert('notes', `n${i}`, { deck_id: `d${i % 50}`, type: 'basic', fields: { front: 'q', back: 'r' } });
      base.localUpsert('cards', `k${i}`, { note_id: `n${i}`, template_index: 0, state: i % 3 ? 'review' : 'new', reps: i % 3 ? 2 : 0, due: iso(now + ((i % 20) - 10) * DAY), suspended: false });
    }
  });
  await base.flushLocalWrites();
  const facade = m.creerFacade({ base: m.accesFacadeDe(base), equivalence: m.creerArbre(m.accesArbreDe(base)), noteMediaUrl: async () => ({ url: '' }), cible });
  const valeurs = {};
  const donnees = m.creerDonneesPlanning({
    base, api: facade.api,
    stockage: { lire: (k) => valeurs[k] ?? null, ecrire: (k, v) => ((valeurs[k] = v), true) },
    flashcards: () => true,
    // Node has no Worker: the reader the worker runs, in this thread.
    lireIcs: async (o) => m.lireIcsOctets(o),
  });
  return { base, api: facade.api, donnees };
}

const whole = [];
const again = [];
for (let r = 0; r < 3; r++) {
  const v = await vault();
  let t = performance.now();
  const bilan = await v.donnees.importer(octets, now);
  await v.base.flushLocalWrites();
  whole.push(performance.now() - t);
  if (r === 0) console.log(`  ${bilan.lignes.join(' / ')}`);
  t = performance.now();
  const re = await v.donnees.importer(octets, now);
  again.push(performance.now() - t);
  if (r === 0) console.log(`  ${re.lignes.join(' / ')}`);
}
console.log(`whole import, until written: median ${fmt(median(whole))}`);
console.log(`re-import: median ${fmt(median(again))}`);

// ---- Re-read after a change ----

const v = await vault({ items: 2000, cards: 50_000 });
const monday = new Date(now);
monday.setHours(0, 0, 0, 0);
monday.setDate(monday.getDate() - ((monday.getDay() + 6) % 7));
const day = (n) => { const d = new Date(monday); d.setDate(d.getDate() + n); return d; };
const key = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
const reread = [];
for (let r = 0; r < 21; r++) {
  await v.base.writeRow('study_plan_items', 'p1', { status: r % 2 ? 'done' : 'todo' });
  const t = performance.now();
  await Promise.all([
    v.api.listEvents(day(0).toISOString(), new Date(day(7).getTime() - 1).toISOString()),
    v.api.listEventTypes(),
    v.donnees.lireSeances(key(day(-7)), key(day(13)), Date.now()),
  ]);
  v.donnees.lireDispos();
  reread.push(performance.now() - t);
}
console.log(`planner re-read of a week (10,000 events, 2,000 items, 50,000 cards): median ${fmt(median(reread))}`);
await v.base.flushLocalWrites();
await harness.fermer();
