// @vitest-environment jsdom
// Benchmark of the deck import writer against the stdin/stdout harness (not
// a test: it prints figures and passes whatever they are). Run by hand
// through bench/import_decks.mjs.
//
//  1. 30,000 reversed notes (60,000 cards), 1,000 pictures shared by the
//     notes, no history: time from the call until every row reached the store.
//  2. The same with 300,000 review logs (5 per card).
// A 16 ms timer counts the turns the page got to draw.
// VELUNARA_BENCH_PROFIL=file.cpuprofile keeps a CPU profile of the second import.
import { mkdir, writeFile } from "node:fs/promises";
import { Session } from "node:inspector/promises";
import { join } from "node:path";
import { loadavg } from "node:os";
import { performance } from "node:perf_hooks";
import { accesImportDepuisBase, creerImportDecks, type ParsedDeck } from "../../web/src/decks/importation";
import { setVaultRoot } from "../../web/src/lib/bridge";
import { installerTransport } from "../../web/src/lib/shell";
import * as db from "../../web/src/db";
import { installerHarness } from "../../web/test/harness";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const NOTES = Number(process.env.VELUNARA_BENCH_NOTES ?? "30000");
const IMAGES = 1_000;

function paquet(avecHistoire: boolean): ParsedDeck {
  const media = new Map<string, { name: string; bytes: Uint8Array; mime: string }>();
  for (let i = 0; i < IMAGES; i += 1) media.set(`p${i}.png`, { name: `p${i}.png`, bytes: new Uint8Array([0x89, 0x50, 0x4e, 0x47, i & 255]), mime: "image/png" });
  const revue = (j: number) => ({ rating: 3, stateBefore: "review", stability: 5, difficulty: 5, elapsedDays: j, scheduledDays: j + 1, durationMs: 4000, reviewedAt: new Date(Date.UTC(2024, 0, 1 + j)).toISOString() });
  const planif = {
    state: "review", due: "2025-06-01T00:00:00.000Z", stability: 10, difficulty: 5, reps: 5, lapses: 0, elapsedDays: 3, scheduledDays: 10,
    lastReview: "2025-05-20T00:00:00.000Z", reviews: [0, 1, 2, 3, 4].map(revue),
  };
  return {
    name: "Banc",
    notes: Array.from({ length: NOTES }, (_, i) => ({
      type: "basic_reversed",
      fields: { front: i % 30 === 0 ? `Question ${i} <img src="p${(i / 30) % IMAGES}.png">` : `Question ${i}`, back: `Réponse ${i}` },
      ...(avecHistoire ? { scheduling: [planif, planif] } : {}),
    })),
    media,
    source: "native",
  };
}

test("deck import", async () => {
  // The requests' rows are not kept (the window's channel keeps none).
  const harness = await installerHarness({ envoisSansArgs: true });
  try {
    for (const avecHistoire of [false, true]) {
      const racine = join(harness.home, `coffre-${avecHistoire ? "h" : "s"}`);
      await mkdir(racine);
      setVaultRoot(racine);
      await db.initLocalDB();
      // The phases: pictures stored, rows in memory (the section's body), then the store write.
      const acces = accesImportDepuisBase(db);
      let images = 0;
      let memoire = 0;
      // Chunks of the store write sent while the rows were still being made.
      const depuis = harness.envois.length;
      let tranchesPendant = 0;
      const imp = creerImportDecks({
        ...acces,
        stockerImages: async (liste) => {
          const t = performance.now();
          const cles = await acces.stockerImages(liste);
          images += performance.now() - t;
          return cles;
        },
        sectionEnBloc: (fn, options) =>
          acces.sectionEnBloc!(async () => {
            const r = await fn();
            memoire = performance.now();
            tranchesPendant = harness.envois.slice(depuis).filter((e) => e.cmd === "db_write_chunk").length;
            return r;
          }, options),
      });
      // Turns a 16 ms timer got during the import: the frames the page could draw.
      let tours = 0;
      const minuteur = setInterval(() => {
        tours += 1;
      }, 16);
      const session = avecHistoire && process.env.VELUNARA_BENCH_PROFIL ? new Session() : null;
      if (session) {
        session.connect();
        await session.post("Profiler.enable");
        await session.post("Profiler.start");
      }
      const t0 = performance.now();
      const c0 = process.cpuUsage();
      const r = await imp.importParsedDeck(paquet(avecHistoire), () => undefined);
      const t1 = performance.now();
      await db.flushLocalWrites();
      const t2 = performance.now();
      const c = process.cpuUsage(c0);
      clearInterval(minuteur);
      if (session) {
        const { profile } = await session.post("Profiler.stop");
        await writeFile(process.env.VELUNARA_BENCH_PROFIL!, JSON.stringify(profile));
        session.disconnect();
      }
      const tranches = harness.envois.slice(depuis).filter((e) => e.cmd === "db_write_chunk").length;
      console.log(
        `${avecHistoire ? "with 300,000 review logs" : "no history"}: ${r.notes} notes, ${r.cards} cards, ${r.media} pictures, ${r.revisions} logs — ` +
          `written ${(t1 - t0).toFixed(0)} ms, in the store ${(t2 - t0).toFixed(0)} ms, the page's CPU ${((c.user + c.system) / 1000).toFixed(0)} ms ` +
          `(pictures ${images.toFixed(0)} ms, rows in memory ${(memoire - t0 - images).toFixed(0)} ms, store write ${(t2 - memoire).toFixed(0)} ms; ${tranchesPendant} of ${tranches} chunks sent while the rows were made; ${tours} timer turns of 16 ms; load ${loadavg().map((x) => x.toFixed(2)).join(", ")})`,
      );
    }
  } finally {
    installerTransport(null);
    await harness.fermer();
  }
}, 3_600_000);
