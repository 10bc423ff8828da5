// @vitest-environment jsdom
// Benchmark of the deck-folder projection against the stdin/stdout harness
// (not a test: it prints figures and passes whatever they are). Run by hand
// through bench/projection_decks.mjs.
//
//  1. 200 decks, 30,000 notes, 5,000 pictures: the first run, until every
//     deck's folder is written.
//  2. One note edited: the signatures of every deck, and the run that follows
//     (only that deck's folder written again).
import { existsSync, statSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { signaturesDesDecks, startDeckProjection, dossierDuDeck } from "../../web/src/decks/dossiers";
import { setVaultRoot } from "../../web/src/lib/bridge";
import { installerTransport } from "../../web/src/lib/shell";
import * as db from "../../web/src/db";
import { installerHarness } from "../../web/test/harness";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const DECKS = 200;
const NOTES = 30_000;
const IMAGES = Number(process.env.VELUNARA_BENCH_IMAGES ?? "5000");
const T = "2024-01-01T00:00:00.000Z";
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const attendre = async (condition: () => boolean) => {
  while (!condition()) await new Promise((r) => setTimeout(r, 20));
};

test("deck projection", async () => {
  const harness = await installerHarness();
  const racine = join(harness.home, "coffre");
  try {
    await mkdir(join(racine, "_Images"), { recursive: true });
    for (let i = 0; i < IMAGES; i += 1) await writeFile(join(racine, "_Images", `p${i}.png`), new Uint8Array([0x89, 0x50, 0x4e, 0x47, i & 255, i >> 8]));
    setVaultRoot(racine);
    await db.initLocalDB();
    await db.withBulkWrites(async () => {
      for (let d = 0; d < DECKS; d += 1) await db.writeRow("decks", `deck-${d}`, { name: `Paquet ${d}`, position: d, created_at: T });
      for (let n = 0; n < NOTES; n += 1) {
        const image = n % 6 === 0 ? ` <img data-mkey="img:p${(n / 6) % IMAGES}.png">` : "";
        await db.writeRow("notes", `note-${n}`, { deck_id: `deck-${n % DECKS}`, type: "basic", fields: { front: `Question ${n}${image}`, back: "Réponse" }, created_at: T });
      }
    });
    await db.flushLocalWrites();
    const cible = new EventTarget();
    const json = (d: number) => join(racine, dossierDuDeck(db.localDB.getSync("decks", `deck-${d}`)!), "deck.json");
    const t0 = performance.now();
    const arreter = startDeckProjection(cible);
    try {
      await attendre(() => Array.from({ length: DECKS }, (_, d) => d).every((d) => existsSync(json(d))));
      console.log(`first run: ${DECKS} decks, ${NOTES} notes, ${IMAGES} pictures written in ${((performance.now() - t0) / 1000).toFixed(1)} s (with the 1.5 s wait)`);

      const temps: number[] = [];
      for (let i = 0; i < 15; i += 1) {
        await db.writeRow("notes", `note-${i * DECKS}`, { fields: { front: `Modifiée ${i}`, back: "Réponse" } });
        const t = performance.now();
        signaturesDesDecks();
        temps.push(performance.now() - t);
      }
      console.log(`signatures of every deck after one note edit: median ${median(temps).toFixed(2)} ms  [goal < 5 ms]`);

      // The edits above are written by the run they start; then one note of another deck.
      const premier = statSync(json(0)).mtimeMs;
      cible.dispatchEvent(new Event(db.EVENEMENT_CHANGEMENT));
      await attendre(() => statSync(json(0)).mtimeMs !== premier);
      await new Promise((r) => setTimeout(r, 2000));
      const avant = new Map(Array.from({ length: DECKS }, (_, d) => [d, statSync(json(d)).mtimeMs]));
      await db.writeRow("notes", "note-1", { fields: { front: "Une seule", back: "modifiée" } });
      const t1 = performance.now();
      cible.dispatchEvent(new Event(db.EVENEMENT_CHANGEMENT));
      await attendre(() => statSync(json(1)).mtimeMs !== avant.get(1));
      await new Promise((r) => setTimeout(r, 500));
      const reecrits = [...avant].filter(([d, m]) => statSync(json(d)).mtimeMs !== m).length;
      console.log(`after one note edit: deck.json rewritten ${(performance.now() - t1).toFixed(0)} ms after the change (1.5 s wait included); folders rewritten: ${reecrits}`);
    } finally {
      arreter();
    }
  } finally {
    installerTransport(null);
    await harness.fermer();
  }
}, 3_600_000);
