// Benchmark of the local database against the stdin/stdout harness (not a
// test: it prints figures and passes whatever they are). Run by hand through
// bench/localdb.mjs, which runs this file with Vitest from web/.
//
//  1. Generates a vault (50,000 notes, 100,000 cards, 1,000,000 review logs,
//     2,000 documents; VELUNARA_BENCH_ECHELLE scales them down).
//  2. Loads it through `initLocalDB` in a new window each run, on a new
//     harness process each run (the file stays in the system's cache): time to
//     "ready", split into opening and reading; memory of this process.
//  3. Times 1,000 `localUpsert` calls of cards until every one reached the
//     store, and single `writeRow` calls of a card until their commit.
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import * as bridge from "../../web/src/lib/bridge";
import { installerTransport } from "../../web/src/lib/shell";
import type { Ligne } from "../../web/src/lib/bridge";
import { createSqliteBackend, creerBaseLocale, type CommandesBase, type PontBase } from "../../web/src/db";
import { cheminHarness, installerHarness } from "../../web/test/harness";
import { demarrerHarnessRapide } from "./transport-rapide";
import { TAILLES_COMPLETES, genererCoffre, type TaillesCoffre } from "./generateur";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const ECHELLE = Number(process.env.VELUNARA_BENCH_ECHELLE ?? "1");
const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? "5");
const tailles: TaillesCoffre = {
  notes: Math.round(TAILLES_COMPLETES.notes * ECHELLE),
  cards: Math.round(TAILLES_COMPLETES.cards * ECHELLE),
  logs: Math.round(TAILLES_COMPLETES.logs * ECHELLE),
  documents: Math.round(TAILLES_COMPLETES.documents * ECHELLE),
};

const mediane = (xs: number[]): number => {
  const t = [...xs].sort((a, b) => a - b);
  return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
};
const ms = (x: number): string => `${x.toFixed(0)} ms`;
const mio = (octets: number): string => `${(octets / 1048576).toFixed(0)} MiB`;

function pont(racine: string, mesures: { ouverture: number }): PontBase {
  return {
    vaultRoot: () => racine,
    setVaultRoot: () => undefined,
    findExistingVault: bridge.findExistingVault,
    openVault: async (r) => {
      const t = performance.now();
      const info = await bridge.openVault(r);
      mesures.ouverture = performance.now() - t;
      return info;
    },
    dbExec: bridge.dbExec,
    dbQuery: bridge.dbQuery,
    dbBatch: bridge.dbBatch,
  };
}

test("local database", async () => {
  // Our own HOME: a harness removes only the folders it made. VELUNARA_BENCH_COFFRE
  // keeps the generated vault in that folder and reuses it at the next run.
  const garde = process.env.VELUNARA_BENCH_COFFRE;
  const home = garde ?? (await mkdtemp(join(tmpdir(), "velunara-bench-")));
  const racine = join(home, "Velunara");
  let t = performance.now();
  if (!garde || !existsSync(join(racine, "velunara.db"))) {
    await mkdir(racine, { recursive: true });
    const premier = await installerHarness({ home });
    await bridge.openVault(racine);
    // Straight to the harness: the page transport would keep every request it carried.
    const direct: CommandesBase = {
      dbExec: (sql, params = []) => premier.appeler("db_exec", { sql, params }) as Promise<number>,
      dbQuery: (sql, params = []) => premier.appeler("db_query", { sql, params }) as Promise<Ligne[]>,
      dbBatch: (stmts) => premier.appeler("db_batch", { stmts }) as Promise<number>,
    };
    const comptes = await genererCoffre(direct, tailles);
    console.log(`generated in ${ms(performance.now() - t)}: ${[...comptes].map(([k, n]) => `${k} ${n}`).join(", ")}`);
    installerTransport(null);
    await premier.fermer();
  } else {
    console.log(`reusing the vault in ${racine}`);
  }

  const chargements: number[] = [];
  const ouvertures: number[] = [];
  const lectures: number[] = [];
  let base = creerBaseLocale();
  let fermerDernier = (): Promise<void> => Promise.resolve();
  for (let tour = 0; tour < TOURS; tour += 1) {
    const harness = demarrerHarnessRapide(cheminHarness(), home);
    installerTransport(harness.transport);
    const mesures = { ouverture: 0, lecture: 0 };
    base = creerBaseLocale({
      pont: pont(racine, mesures),
      cible: new EventTarget(),
      creerStore: (p) => {
        const store = createSqliteBackend(p);
        return {
          ...store,
          async loadAll(parPartie) {
            const t0 = performance.now();
            const tout = await store.loadAll(parPartie);
            mesures.lecture = performance.now() - t0;
            return tout;
          },
        };
      },
    });
    globalThis.gc?.();
    t = performance.now();
    const etat = await base.initLocalDB();
    const duree = performance.now() - t;
    if (etat.status !== "ready") throw new Error(`state ${JSON.stringify(etat)}`);
    chargements.push(duree);
    ouvertures.push(mesures.ouverture);
    lectures.push(mesures.lecture);
    console.log(
      `load ${tour + 1}: ready in ${ms(duree)} (vault_open ${ms(mesures.ouverture)}, loadAll ${ms(mesures.lecture)}), ` +
        `${base.localDB.count("review_logs")} logs, ${base.localDB.count("cards")} cards, ` +
        `rss ${mio(process.memoryUsage().rss)}, harness peak ${mio(harness.pic())}`,
    );
    if (tour < TOURS - 1) {
      base.arreter();
      installerTransport(null);
      await harness.fermer();
    } else {
      fermerDernier = () => harness.fermer();
    }
  }
  console.log(`initLocalDB to "ready": median ${ms(mediane(chargements))}, min ${ms(Math.min(...chargements))} over ${TOURS} runs`);
  console.log(`  of which vault_open: median ${ms(mediane(ouvertures))}; reading the tables (loadAll): median ${ms(mediane(lectures))}`);
  console.log(`  memory of this process after load: rss ${mio(process.memoryUsage().rss)}, heap ${mio(process.memoryUsage().heapUsed)}`);

  // 1,000 localUpsert calls of existing cards, until all reached the store.
  const cartes = base.localDB.getAllSync("cards").slice(0, 1000);
  const rafales: number[] = [];
  for (let tour = 0; tour < TOURS; tour += 1) {
    t = performance.now();
    for (const c of cartes) void base.localUpsert("cards", c.id, { ...c, reps: Number(c.reps) + 1 });
    await base.flushLocalWrites();
    rafales.push(performance.now() - t);
  }
  console.log(`1,000 localUpsert until stored: median ${ms(mediane(rafales))} (${rafales.map(ms).join(", ")})`);

  const unitaires: number[] = [];
  for (const c of cartes.slice(0, 100)) {
    t = performance.now();
    await base.writeRow("cards", c.id, { reps: Number(c.reps) + 2 });
    await base.flushLocalWrites();
    unitaires.push(performance.now() - t);
  }
  console.log(`one writeRow of a card to its commit: median ${(mediane(unitaires)).toFixed(2)} ms over 100`);
  if (base.localWriteError()) throw new Error(`write error: ${base.localWriteError()}`);
  installerTransport(null);
  await fermerDernier();
  if (!garde) await rm(home, { recursive: true, force: true });
}, 3_600_000);
