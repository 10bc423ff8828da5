// Benchmark of Anki packages in the page's engine, outside the window (not a
// test: it prints figures and passes whatever they are). Run by hand through
// bench/anki.mjs.
//
//  1. A generated package: 30,000 notes of the four kinds, 300,000 review
//     logs, 2,000 pictures of 10–60 KB, as anki21 and as anki21b (zstd).
//  2. Reading it (`lireApkg`): unzip, collection queries, replay, media.
//  3. Writing the read notes back (`preparerCollection`, `ecrireCollection`, zip).
//
// VELUNARA_BENCH_ANKI=ecriture measures the writing only; VELUNARA_BENCH_PROFIL=file.cpuprofile
// keeps a CPU profile of the writing (open it in Chrome's DevTools);
// VELUNARA_BENCH_COLLECTION=file keeps the written collection's database there.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { Session } from "node:inspector/promises";
import { Worker as FilNode } from "node:worker_threads";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { deflateRawSync } from "node:zlib";
import { collectionSqlJs, lireApkg } from "../../web/src/decks/anki";
import { lignesDe } from "../../web/src/decks/anki/collection";
import * as ecriture from "../../web/src/decks/anki/ecriture";
import { ecrireCollection, preparerCollection } from "../../web/src/decks/anki/ecriture";
import { ecrireZip, lireZipGarde } from "../../web/src/lib/zip";
import { collection, paquet, sqlJs, zstd } from "../../web/test/decks/anki/paquets";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const NOTES = Number(process.env.VELUNARA_BENCH_NOTES ?? "30000");
const ECRITURE_SEULE = process.env.VELUNARA_BENCH_ANKI === "ecriture";
const PROFIL = process.env.VELUNARA_BENCH_PROFIL;
const COLLECTION = process.env.VELUNARA_BENCH_COLLECTION;
const LOGS_PAR_CARTE = 10;
const IMAGES = 2_000;

const zstdDecode = (o: Uint8Array): Uint8Array => new Uint8Array(execFileSync("zstd", ["-q", "-d", "-c"], { input: o, maxBuffer: 1 << 30 }));
const mio = (o: number): string => `${(o / 1048576).toFixed(1)} MiB`;
const memoire = (): string => mio(process.memoryUsage().rss);
/** This process's CPU seconds since `depuis` (user and system): steadier than the wall clock on a loaded machine. */
const cpu = (depuis: NodeJS.CpuUsage): string => {
  const u = process.cpuUsage(depuis);
  return `${((u.user + u.system) / 1e6).toFixed(2)} s`;
};
const charge = (): string => `load ${loadavg().map((x) => x.toFixed(2)).join(", ")}`;

// Generating takes minutes on a busy machine: the packages are kept in the
// temporary folder, by size, for the next run.
const CACHE = join(tmpdir(), `velunara-bench-anki-${NOTES}`);

async function paquetGenere(): Promise<{ anki21: Uint8Array; anki21b: Uint8Array }> {
  if (existsSync(`${CACHE}.anki21b`)) {
    console.log(`packages read from ${CACHE}.*`);
    return { anki21: new Uint8Array(readFileSync(`${CACHE}.anki21`)), anki21b: new Uint8Array(readFileSync(`${CACHE}.anki21b`)) };
  }
  const t = performance.now();
  let graine = 7;
  const hasard = (): number => ((graine = (graine * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const notes = [];
  const cartes = [];
  const revlog = [];
  const debut = Date.UTC(2024, 0, 1);
  for (let i = 0; i < NOTES; i++) {
    const genre = i % 4;
    const flds =
      genre === 0 ? [`Question ${i}`, `Réponse ${i}`, "Source"]
      : genre === 1 ? [`{{c1::Terme ${i}}} et {{c2::autre}}`, "extra"]
      : genre === 2 ? [`{{c1::image-occlusion:rect:left=.1:top=.2:width=.3:height=.1:oi=1}}`, `<img src="p${i % IMAGES}.png">`, "", "", ""]
      : [`Recto ${i}`, `Verso ${i}`];
    notes.push({ id: i + 1, mid: 1, flds });
    const ords = genre === 1 ? [0, 1] : genre === 3 ? [0, 1] : [0];
    for (const ord of ords) {
      const id = cartes.length + 1;
      cartes.push({ id, nid: i + 1, ord, type: 2, queue: 2, due: 400, ivl: 20, factor: 2500, reps: LOGS_PAR_CARTE, lapses: 1 });
      if (revlog.length < NOTES * LOGS_PAR_CARTE) {
        for (let k = 0; k < LOGS_PAR_CARTE && revlog.length < NOTES * LOGS_PAR_CARTE; k++) {
          revlog.push({ id: debut + id * 1000 + k * 86_400_000 * 3, cid: id, ease: 1 + Math.floor(hasard() * 4), type: k === 0 ? 0 : 1, time: 4000 });
        }
      }
    }
  }
  const base = await collection({ decks: { 5: { id: 5, name: "Banc" } }, notes, cartes, revlog });
  const medias: Record<string, Uint8Array> = {};
  const carte: Record<string, string> = {};
  for (let i = 0; i < IMAGES; i++) {
    const taille = 10_000 + Math.floor(hasard() * 50_000);
    const o = new Uint8Array(taille);
    for (let j = 0; j < taille; j += 64) o[j] = j & 255;
    medias[String(i)] = o;
    carte[String(i)] = `p${i}.png`;
  }
  const anki21 = paquet({ "collection.anki21": base, media: JSON.stringify(carte), ...medias });
  const anki21b = paquet({ "collection.anki21b": zstd(base), media: JSON.stringify(carte), ...medias });
  console.log(`package generated in ${((performance.now() - t) / 1000).toFixed(1)} s: ${NOTES} notes, ${cartes.length} cards, ${revlog.length} logs; anki21 ${mio(anki21.length)}, anki21b ${mio(anki21b.length)}`);
  writeFileSync(`${CACHE}.anki21`, anki21);
  writeFileSync(`${CACHE}.anki21b`, anki21b);
  return { anki21, anki21b };
}

// The notes' checksums as the window has them made: in the collection's
// worker, while the rows are prepared. Here a thread of its own making the
// same WebCrypto digests as that worker does (checked against
// `sommesDeControle` below): its batches one after the other, each's digests
// asked by groups of `SOMMES_A_LA_FOIS` (all at once where the program has
// no such groups). A program of before, which computes them in the window,
// ignores it.
const { SOMMES_A_LA_FOIS } = ecriture as { SOMMES_A_LA_FOIS?: number };
const CODE_SOMMES = `
const { parentPort } = require("node:worker_threads");
const enc = new TextEncoder();
const une = async (t) => { const h = new Uint8Array(await crypto.subtle.digest("SHA-1", enc.encode(t))); return ((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]) >>> 0; };
const groupe = ${SOMMES_A_LA_FOIS ?? 0};
const toutes = async (textes) => {
  if (groupe === 0) return Promise.all(textes.map(une));
  const sommes = [];
  for (let i = 0; i < textes.length; i += groupe) sommes.push(...(await Promise.all(textes.slice(i, i + groupe).map(une))));
  return sommes;
};
let enCours = Promise.resolve();
parentPort.on("message", async ({ id, textes }) => {
  const lot = groupe === 0 ? toutes(textes) : enCours.then(() => toutes(textes));
  enCours = lot.catch(() => undefined);
  parentPort.postMessage({ id, sommes: await lot });
});
`;
function sommesDansUnFil(): { sommes: (textes: readonly string[]) => Promise<number[]>; fermer: () => Promise<number> } {
  const fil = new FilNode(CODE_SOMMES, { eval: true });
  const attentes = new Map<number, (sommes: number[]) => void>();
  let suivant = 0;
  fil.on("message", ({ id, sommes }: { id: number; sommes: number[] }) => {
    attentes.get(id)?.(sommes);
    attentes.delete(id);
  });
  return {
    sommes: (textes) =>
      new Promise((ok) => {
        const id = ++suivant;
        attentes.set(id, ok);
        fil.postMessage({ id, textes });
      }),
    fermer: () => fil.terminate(),
  };
}

test("anki packages", async () => {
  const SQL = await sqlJs();
  const { anki21, anki21b } = await paquetGenere();
  for (const [nom, octets] of ECRITURE_SEULE ? [] : ([["anki21", anki21], ["anki21b", anki21b]] as const)) {
    let t = performance.now();
    let c = process.cpuUsage();
    await lireZipGarde(octets);
    console.log(`unzip ${nom}: ${((performance.now() - t) / 1000).toFixed(2)} s`);
    t = performance.now();
    c = process.cpuUsage();
    const deck = await lireApkg(octets, "Banc.apkg", { ouvrir: async (o) => collectionSqlJs(SQL, o) });
    const tLu = performance.now() - t;
    const cpuLu = cpu(c);
    // The SQLite part alone: the same queries on the collection, in the same engine.
    const entrees = await lireZipGarde(octets);
    const base = nom === "anki21" ? entrees.get("collection.anki21")! : zstdDecode(entrees.get("collection.anki21b")!);
    t = performance.now();
    const db = new SQL.Database(base);
    for (const sql of ["SELECT id, mid, flds, tags FROM notes", "SELECT id, nid, ord, type, queue, due, ivl, factor, reps, lapses, odid, odue, data FROM cards", "SELECT id, cid, ease, type, time FROM revlog"]) lignesDe(db, sql);
    db.close();
    const tSqlite = performance.now() - t;
    console.log(`read ${nom}: ${(tLu / 1000).toFixed(2)} s (CPU ${cpuLu}), ${deck.notes.length} notes, ${deck.media.size} media, rss ${memoire()}; SQLite's queries alone ${(tSqlite / 1000).toFixed(2)} s; ${charge()}`);
  }
  // Writing: the read notes as rows of our own tables.
  const deck = await lireApkg(anki21, "Banc.apkg", { ouvrir: async (o) => collectionSqlJs(SQL, o) });
  const notes = deck.notes.map((n, i) => ({ id: `n${i}`, deck_id: "d", type: n.type, fields: n.fields, updated_at: "2026-01-01T00:00:00.000Z" }));
  const cartes = deck.notes.flatMap((n, i) => (n.scheduling ?? []).map((s, k) => ({ id: `c${i}-${k}`, note_id: `n${i}`, template_index: k, state: s?.state ?? "new", due: s?.due, stability: s?.stability, difficulty: s?.difficulty, scheduled_days: s?.scheduledDays, reps: s?.reps, lapses: s?.lapses, last_review: s?.lastReview })));
  const logs = deck.notes.flatMap((n, i) => (n.scheduling ?? []).flatMap((s, k) => (s?.reviews ?? []).map((r) => ({ card_id: `c${i}-${k}`, rating: r.rating, state_before: r.stateBefore, scheduled_days: r.scheduledDays, difficulty: r.difficulty, duration_ms: r.durationMs, reviewed_at: r.reviewedAt }))));
  const session = PROFIL ? new Session() : null;
  if (session) {
    session.connect();
    await session.post("Profiler.enable");
    await session.post("Profiler.start");
  }
  let t = performance.now();
  const c = process.cpuUsage();
  const fil = sommesDansUnFil();
  // In one go: the window's short tasks are measured in the window (bench/anki_window.mjs).
  const p = await preparerCollection({ decks: [{ ligne: { id: "d", name: "Banc" }, chemin: [] }], notes, cartes, logs }, Date.now(), (cle) => cle, fil.sommes, Infinity);
  const tPreparer = performance.now() - t;
  await fil.fermer();
  t = performance.now();
  const base = ecrireCollection(SQL, p);
  const tEcrire = performance.now() - t;
  const tailleBase = base.length;
  t = performance.now();
  const zip = await ecrireZip([{ nom: "collection.anki21", octets: base }, ...[...deck.media.values()].map((m, i) => ({ nom: String(i), octets: m.bytes, niveau: 0 as const }))]);
  const tZip = performance.now() - t;
  if (COLLECTION) writeFileSync(COLLECTION, base);
  const cpuEcrit = cpu(c);
  if (session && PROFIL) {
    const { profile } = await session.post("Profiler.stop");
    writeFileSync(PROFIL, JSON.stringify(profile));
    session.disconnect();
  }
  t = performance.now();
  deflateRawSync(base, { level: 6 });
  const tZlib = performance.now() - t;
  const { sommesDeControle } = ecriture as { sommesDeControle?: (textes: readonly string[]) => Promise<number[]> };
  if (sommesDeControle) {
    const echantillon = p.notes.slice(0, 500);
    const memes = (await sommesDeControle(echantillon.map((n) => n.sfld))).every((c, i) => c === echantillon[i]!.csum);
    if (!memes) console.log("CHECKSUMS DIFFER from sommesDeControle: the figures below are not the program's");
    t = performance.now();
    await sommesDeControle(p.notes.map((n) => n.sfld));
    console.log(`the notes' checksums alone, in this thread: ${((performance.now() - t) / 1000).toFixed(2)} s`);
  }
  console.log(`prepared ${p.notes.length} notes, ${p.cartes.length} cards, ${p.revlog.length} logs`);
  console.log(`write: prepare ${(tPreparer / 1000).toFixed(2)} s, collection ${(tEcrire / 1000).toFixed(2)} s (${mio(tailleBase)}), zip ${(tZip / 1000).toFixed(2)} s (${mio(zip.length)}; zlib alone deflating the collection ${(tZlib / 1000).toFixed(2)} s), total ${((tPreparer + tEcrire + tZip) / 1000).toFixed(2)} s (CPU ${cpuEcrit}), rss ${memoire()}; ${charge()}`);
}, 3_600_000);
