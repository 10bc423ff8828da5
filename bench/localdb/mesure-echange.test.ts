// Benchmark of the progression archive between two devices, against two
// stdin/stdout harness processes (not a test: it prints figures and passes
// whatever they are). Run by hand through bench/echange.mjs.
//
//  1. Device A: a generated vault (50,000 notes, 100,000 cards, 1,000,000
//     review logs, 2,000 pictures of 20 kB, 2,000 followed courses with
//     passes, reading rounds and pinned sessions; VELUNARA_BENCH_ECHELLE
//     scales them down), loaded through `initLocalDB`.
//  2. Full export: the file built, pictures read, zipped; then written into
//     `Exports` (directly: see below).
//  3. Device B, an empty vault: the first import (the archive read, its
//     long tables merged and written part by part, pictures, one
//     transaction), then the same archive again, which writes nothing,
//     then the reader alone reading the archive whole (guarded unzip, checks).
// Printed: each phase, the archive's size, the longest stall of this
// process's event loop (the page's thread here) during each phase, the peak
// memory of this process and of both harness processes.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import * as bridge from "../../web/src/lib/bridge";
import * as db from "../../web/src/db";
import { lireArchiveProgression } from "../../web/src/decks/echange";
import { construireProgression, importerOctetsProgression } from "../../web/src/decks/echange/fenetre";
import { installerTransport } from "../../web/src/lib/shell";
import { lireArchive } from "../../web/src/decks/echange/archive-lue";
import { demarrerHarness, type Harness } from "../../web/test/harness";
import { TAILLES_COMPLETES, ecrireImagesBench, genererCoffre, type TaillesCoffre } from "./generateur";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const ECHELLE = Number(process.env.VELUNARA_BENCH_ECHELLE ?? "1");
const n = (x: number): number => Math.max(1, Math.round(x * ECHELLE));
const tailles: TaillesCoffre = {
  notes: n(TAILLES_COMPLETES.notes),
  cards: n(TAILLES_COMPLETES.cards),
  logs: n(TAILLES_COMPLETES.logs),
  documents: n(TAILLES_COMPLETES.documents),
  images: n(2_000),
  suivis: n(2_000),
};

const ms = (x: number): string => `${(x / 1000).toFixed(2)} s`;
const mio = (octets: number): string => `${(octets / 1048576).toFixed(0)} MiB`;

/** The longest gap between timer ticks (a stalled event loop) and the peak resident memory, while it runs. */
function sonde() {
  let dernier = performance.now();
  let pire = 0;
  let rss = process.memoryUsage().rss;
  const minuteur = setInterval(() => {
    const t = performance.now();
    pire = Math.max(pire, t - dernier - 5);
    dernier = t;
    rss = Math.max(rss, process.memoryUsage().rss);
  }, 5);
  return {
    /** The longest stall since the last call; waits one tick so that a stall just ended is seen. */
    async phase(): Promise<number> {
      await new Promise((r) => setTimeout(r, 15));
      const p = pire;
      pire = 0;
      dernier = performance.now();
      return p;
    },
    rss: () => rss,
    arreter: () => clearInterval(minuteur),
  };
}

/** Peak resident memory of the harness processes started by this one. */
function picsHarness(): number[] {
  const pids = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(process.pid)], { encoding: "utf8" })
    .split("\n")
    .filter((l) => l.includes("velunara"))
    .map((l) => l.trim().split(/\s+/)[0]);
  return pids.map((pid) => {
    const ligne = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
    return ligne ? Number(ligne[1]) * 1024 : 0;
  });
}

async function appareil(h: Harness): Promise<string> {
  installerTransport(h.transport);
  const racine = join(h.home, "Velunara");
  await mkdir(racine, { recursive: true });
  bridge.setVaultRoot(racine);
  await bridge.openVault(racine);
  return racine;
}

test("progression archive", async () => {
  const [ha, hb] = await Promise.all([demarrerHarness(), demarrerHarness()]);
  try {
    console.log(`vault A: ${tailles.notes} notes, ${tailles.cards} cards, ${tailles.logs} review logs, ${tailles.images} pictures, ${tailles.suivis} followed courses`);
    const racineA = await appareil(ha);
    let t = performance.now();
    await genererCoffre(bridge, tailles);
    await ecrireImagesBench(racineA, tailles.images ?? 0);
    console.log(`generated in ${ms(performance.now() - t)}`);
    t = performance.now();
    if ((await db.initLocalDB()).status !== "ready") throw new Error("vault A not ready");
    console.log(`A loaded in ${ms(performance.now() - t)}`);

    const s = sonde();
    t = performance.now();
    const exporte = await construireProgression(null);
    const octets = new Uint8Array(await exporte.fichier.arrayBuffer());
    const tConstruction = performance.now() - t;
    for (const m of performance.getEntriesByType("measure")) if (m.name.startsWith("velunara:export")) console.log(`  ${m.name.slice(9)}: ${ms(m.duration)}`);
    const pireConstruction = await s.phase();
    console.log(
      `export built in ${ms(tConstruction)} (longest stall ${pireConstruction.toFixed(0)} ms): archive ${mio(octets.length)}, ` +
        `${exporte.decks} decks, ${exporte.cartes} cards, ${exporte.revisions} logs, ${exporte.medias} pictures, ${exporte.suivisJ} followed courses`,
    );
    // The window sends the archive to vault_write as one binary body; over
    // the harness bytes would travel as a JSON array of numbers, which a
    // large archive cannot be. The file is written here as the binary path
    // ends: one write of its bytes.
    t = performance.now();
    await mkdir(join(racineA, "Exports"), { recursive: true });
    await writeFile(join(racineA, "Exports", exporte.fichier.name), octets);
    console.log(`archive written in ${ms(performance.now() - t)}`);
    // The window benchmark (bench/hostiles_window.mjs) only wants the archive.
    const copie = process.env.VELUNARA_BENCH_ARCHIVE;
    if (copie) {
      await writeFile(copie, octets);
      s.arreter();
      return;
    }

    await db.flushLocalWrites();
    await appareil(hb);
    if ((await db.initLocalDB()).status !== "ready") throw new Error("vault B not ready");
    await s.phase();
    // The first import reads the archive itself, its long tables merged part by part as they are read.
    t = performance.now();
    let premier: Awaited<ReturnType<typeof importerOctetsProgression>>;
    try {
      premier = await importerOctetsProgression(octets);
    } catch (erreur) {
      // All or nothing: a refused transaction leaves vault B as it was.
      const texte = erreur instanceof Error ? erreur.message : String(erreur);
      console.log(`first import refused after ${ms(performance.now() - t)} (longest stall ${(await s.phase()).toFixed(0)} ms): ${texte.slice(0, 120)}`);
      s.arreter();
      const [pa, pb] = picsHarness();
      console.log(`peak memory: page process ${mio(s.rss())}, harness A ${mio(pa ?? 0)}, harness B ${mio(pb ?? 0)}`);
      return;
    }
    await db.flushLocalWrites();
    const tPremier = performance.now() - t;
    const pirePremier = await s.phase();
    console.log(`peak memory after the first import: page process ${mio(s.rss())}`);
    t = performance.now();
    const second = await importerOctetsProgression(octets);
    await db.flushLocalWrites();
    const tSecond = performance.now() - t;
    const pireSecond = await s.phase();
    // The reader alone, the whole archive in one go (what the import read before it merged in parts).
    t = performance.now();
    await lireArchiveProgression(await lireArchive(octets));
    const tLecture = performance.now() - t;
    const pireLecture = await s.phase();
    console.log(`archive read whole in ${ms(tLecture)} (longest stall ${pireLecture.toFixed(0)} ms)`);
    s.arreter();
    const b = premier.bilan;
    console.log(
      `first import ${ms(tPremier)} (longest stall ${pirePremier.toFixed(0)} ms): ${b.notesAjoutees} notes, ${b.cartesAjoutees} cards, ` +
        `${b.revisionsAjoutees} logs, ${premier.medias} pictures, followed courses ${b.j?.suivisAjoutes ?? 0} added / ${b.j?.introuvables ?? 0} without their document`,
    );
    const rien = second.bilan.notesAjoutees + second.bilan.cartesAjoutees + second.bilan.revisionsAjoutees + second.medias;
    console.log(`re-import ${ms(tSecond)} (longest stall ${pireSecond.toFixed(0)} ms), ${rien} rows or pictures written`);
    const [pa, pb] = picsHarness();
    console.log(`peak memory: page process ${mio(s.rss())}, harness A ${mio(pa ?? 0)}, harness B ${mio(pb ?? 0)}`);
  } finally {
    installerTransport(null);
    await Promise.all([ha.fermer(), hb.fermer()]);
  }
}, 3_600_000);
