// Benchmark of the device journals and the replication engine (not a test:
// it prints figures and passes whatever they are). Run by hand through
// bench/journal.mjs, which runs this file with Vitest from web/.
//
//  1. Writes three devices' journals into a shared iCloud folder: a snapshot
//     of the notes, cards and the rest of a generated vault; one of its
//     review logs; and many small files. 1,000,000 operations in all
//     (VELUNARA_BENCH_ECHELLE scales them down).
//  2. Bytes per operation after zstd, by kind, from samples of 10,000.
//  3. The first pull into an empty device through the harness: total time,
//     split into listing, storing and the rest (the reads, one file ahead,
//     apart); the longest pause between two progress reports; peak memory of
//     this process.
//  4. 100 local writes until their file is written, with 100,000 tombstones
//     in the clock map.
//  5. A pull of one new operation at full scale, then with the coherence
//     steps a window runs after it (recorded tree merges, equivalent rows).
//  6. 1,000 single deletions, each stored with its pending operation, while
//     100,000 operations wait to be written; beside it, the same 1,000
//     deletions as bare native batches (the floor).
// The machine's load is printed with the figures. With VELUNARA_BENCH_JOURNAUX
// set to a folder, only step 1 runs, into that folder (kept), for the window
// benchmark bench/journal_window.mjs.
import { mkdir, mkdtemp, readdir, rm, stat } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { creerBaseLocale, type LigneBrute, type PontBase, type TableName } from "../../web/src/db";
import type { Ligne, Stmt, VaultInfo } from "../../web/src/lib/bridge";
import {
  META_SYNCHRONISEES,
  accesArbreDe,
  baseDeFenetre,
  creerArbre,
  cleLigne,
  creerLien,
  decouperEnvois,
  nomFichier,
  type BaseLien,
  type OpJournal,
  type TransportJournal,
} from "../../web/src/sync";
import { demarrerHarness, type Harness } from "../../web/test/harness";
import { genererLignes } from "../localdb/generateur";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const ECHELLE = Number(process.env.VELUNARA_BENCH_ECHELLE ?? "1");
const ms = (x: number): string => `${x.toFixed(0)} ms`;
const mio = (octets: number): string => `${(octets / 1048576).toFixed(0)} MiB`;

// Time spent in the native writes (request sent to reply), added up.
const ecrituresNatives = { ms: 0 };
function chronoNatif<T>(p: Promise<T>): Promise<T> {
  const t = performance.now();
  return p.finally(() => {
    ecrituresNatives.ms += performance.now() - t;
  });
}

function pontDe(h: Harness, racine: string): PontBase {
  return {
    vaultRoot: () => racine,
    setVaultRoot: () => undefined,
    findExistingVault: () => Promise.resolve(null),
    openVault: (root) => h.appeler("vault_open", { root }) as Promise<VaultInfo>,
    dbExec: (sql, params = []) => h.appeler("db_exec", { sql, params }) as Promise<number>,
    dbQuery: (sql, params = []) => h.appeler("db_query", { sql, params }) as Promise<Ligne[]>,
    dbBatch: (stmts: readonly Stmt[]) => chronoNatif(h.appeler("db_batch", { stmts }) as Promise<number>),
    // The write spanning several requests, as the window's bridge has it.
    dbWriteBegin: () => h.appeler("db_write_begin", {}) as Promise<number>,
    dbWriteChunk: (ecriture, stmts) => chronoNatif(h.appeler("db_write_chunk", { ecriture, stmts }) as Promise<number>),
    dbWriteCommit: async (ecriture) => void (await chronoNatif(h.appeler("db_write_commit", { ecriture }))),
    dbWriteRollback: async (ecriture) => void (await h.appeler("db_write_rollback", { ecriture })),
  };
}

function transportDe(h: Harness, temps: Record<string, number>): TransportJournal {
  const chrono = async <T>(cle: string, f: () => Promise<T>): Promise<T> => {
    const t = performance.now();
    try {
      return await f();
    } finally {
      temps[cle] = (temps[cle] ?? 0) + performance.now() - t;
    }
  };
  return {
    lister: () => chrono("liste", () => h.appeler("journal_lister", {}) as ReturnType<TransportJournal["lister"]>),
    ecrire: (appareil, nom, texte) => chrono("ecriture", async () => void (await h.appeler("journal_ecrire", { appareil, nom, texte }))),
    lire: (appareil, nom) => chrono("lecture", () => h.appeler("journal_lire", { appareil, nom }) as Promise<string>),
    supprimer: (appareil, noms) => h.appeler("journal_supprimer", { appareil, noms }) as Promise<number>,
  };
}

async function ecrireJournal(h: Harness, appareil: string, ops: OpJournal[], debut: number): Promise<number> {
  const lots = decouperEnvois(ops);
  for (let n = 0; n < lots.length; n += 1) {
    const texte = JSON.stringify({ v: 1, appareil, nom: appareil, ecrit: new Date(debut).toISOString(), ops: lots[n] });
    await h.appeler("journal_ecrire", { appareil, nom: nomFichier(debut + n, Math.random(), 0), texte });
  }
  return lots.length;
}

async function fenetre(h: Harness, racine: string, id: string, temps: Record<string, number>) {
  const base = creerBaseLocale({ pont: pontDe(h, racine), cible: new EventTarget(), canal: { emettre: async () => undefined, ecouter: async () => () => undefined } });
  const etat = await base.initLocalDB();
  if (etat.status !== "ready") throw new Error(JSON.stringify(etat));
  const brute = baseDeFenetre(base);
  const mesuree: BaseLien = {
    ...brute,
    appliquer: async (e, avec) => {
      const t = performance.now();
      await brute.appliquer(e, avec);
      temps.stockage = (temps.stockage ?? 0) + performance.now() - t;
    },
    // Files stored together: from the group's first write to its commit.
    groupe: () => {
      const g = brute.groupe?.();
      if (!g) return null;
      let t: number | null = null;
      return {
        appliquer: (e, avec) => {
          t ??= performance.now();
          return g.appliquer(e, avec);
        },
        terminer: async () => {
          try {
            await g.terminer();
          } finally {
            if (t !== null) temps.stockage = (temps.stockage ?? 0) + performance.now() - t;
          }
        },
      };
    },
  };
  const lien = creerLien({ moi: { id, nom: id }, transport: transportDe(h, temps), base: mesuree });
  await lien.pret();
  base.observerLesEcritures((ops) => lien.enregistrerEcritures(ops));
  base.observerLaMeta(Object.keys(META_SYNCHRONISEES), (c, a, n) => lien.enregistrerMeta(c, a, n));
  return { base, lien };
}

const JOURNAUX = process.env.VELUNARA_BENCH_JOURNAUX;

test("device journals", async () => {
  const partage = JOURNAUX ?? (await mkdtemp(join(tmpdir(), "velunara-bench-icloud-")));
  const racine = join(partage, "Velunara");
  await mkdir(racine, { recursive: true });
  const homes: string[] = [];
  const harness = async (): Promise<Harness> => {
    const home = await mkdtemp(join(tmpdir(), "velunara-bench-"));
    homes.push(home);
    const h = await demarrerHarness({ home, env: { VELUNARA_ICLOUD_ESSAI: partage, VELUNARA_BASE_ESSAI: join(home, "l", "v.db") } });
    await h.appeler("vault_open", { root: racine });
    return h;
  };
  const ecrivain = await harness();
  const charge = (): string => `load ${loadavg().map((x) => x.toFixed(2)).join(" ")}`;
  console.log(`machine: ${charge()}`);
  try {
    // 1. The journals.
    const tailles = { notes: Math.round(50_000 * ECHELLE), cards: Math.round(100_000 * ECHELLE), logs: Math.round(848_000 * ECHELLE), documents: Math.round(2_000 * ECHELLE) };
    const instantane: OpJournal[] = [];
    const logs: OpJournal[] = [];
    const parType = new Map<string, OpJournal[]>();
    for (const [table, ligne] of genererLignes(tailles)) {
      const at = Date.parse(String(ligne.updated_at));
      const op: OpJournal = { t: "put", table, row: ligne, at };
      (table === "review_logs" ? logs : instantane).push(op);
      const echantillon = parType.get(table) ?? [];
      if (echantillon.length < 10_000) echantillon.push(op);
      parType.set(table, echantillon);
    }
    const petits: OpJournal[][] = [];
    const cartes = instantane.filter((o) => o.table === "cards");
    for (let i = 0; i < Math.round(400 * ECHELLE); i += 1) {
      petits.push(cartes.slice(i * 5, i * 5 + 5).map((o) => ({ ...o, at: o.at + 86_400_000 })));
    }
    const t0 = performance.now();
    const debut = Date.UTC(2026, 0, 1);
    let fichiers = await ecrireJournal(ecrivain, "mac", instantane, debut);
    fichiers += await ecrireJournal(ecrivain, "pc", logs, debut);
    for (const [i, ops] of petits.entries()) fichiers += await ecrireJournal(ecrivain, "tel", ops, debut + 1000 * i);
    const total = instantane.length + logs.length + petits.reduce((n, l) => n + l.length, 0);
    console.log(`journals: ${total} operations in ${fichiers} files, written in ${ms(performance.now() - t0)}`);
    if (JOURNAUX) return;

    // 2. Bytes per operation after zstd.
    for (const table of ["notes", "cards", "review_logs"] as TableName[]) {
      const ops = parType.get(table) ?? [];
      await ecrireJournal(ecrivain, "echantillon", ops, debut);
      const dossier = join(racine, ".velunara/journal/echantillon");
      let octets = 0;
      for (const f of await readdir(dossier)) octets += (await stat(join(dossier, f))).size;
      console.log(`zstd: ${(octets / ops.length).toFixed(1)} bytes per ${table} operation (${ops.length} in a snapshot file)`);
      await rm(dossier, { recursive: true });
    }

    // 3. The first pull into an empty device. The generated operations go
    // first (but the cards kept for the later steps), so that the peak is
    // the pull's.
    instantane.length = 0;
    logs.length = 0;
    parType.clear();
    (globalThis as { gc?: () => void }).gc?.();
    const auDepart = process.memoryUsage().rss;
    const lecteur = await harness();
    const temps: Record<string, number> = {};
    const { base, lien } = await fenetre(lecteur, racine, "neuf", temps);
    // Memory and the page's longest stall: how late a 10 ms timer fires.
    let pic = process.memoryUsage().rss;
    let blocage = 0;
    let prevu = performance.now() + 10;
    const echantillons = setInterval(() => {
      const t = performance.now();
      blocage = Math.max(blocage, t - prevu);
      prevu = t + 10;
      pic = Math.max(pic, process.memoryUsage().rss);
    }, 10);
    ecrituresNatives.ms = 0;
    let dernier = performance.now();
    let pause = 0;
    let rapports = 0;
    const t1 = performance.now();
    const bilan = await lien.tirer(() => {
      const t = performance.now();
      pause = Math.max(pause, t - dernier);
      dernier = t;
      rapports += 1;
    });
    await base.flushLocalWrites();
    const duree = performance.now() - t1;
    clearInterval(echantillons);
    // The next file is read while one is merged and stored: reading overlaps the rest.
    const autres = duree - (temps.liste ?? 0) - (temps.stockage ?? 0);
    console.log(
      `first pull: ${ms(duree)} for ${bilan.appliquees} rows from ${bilan.lus} files — listing ${ms(temps.liste ?? 0)}, ` +
        `storing ${ms(temps.stockage ?? 0)} (of which ${ms(ecrituresNatives.ms)} from the write requests sent to their replies), the rest (parsing, checking, merging, waiting for a read) ${ms(autres)}; ` +
        `the reads themselves, ahead of the rest, ${ms(temps.lecture ?? 0)}; ` +
        `${rapports} progress reports, longest pause between two ${ms(pause)}, longest stall of the page ${ms(blocage)}; ` +
        `peak memory of this process ${mio(pic)} (${mio(auDepart)} before the pull; ${charge()})`,
    );

    // 5. One new operation at full scale.
    await ecrireJournal(ecrivain, "tel", [{ ...cartes[0], at: debut + 10 * 86_400_000 }], debut + 10 * 86_400_000);
    const t2 = performance.now();
    const un = await lien.tirer();
    const tirage = performance.now() - t2;
    // The coherence steps a window runs after a pull that applied something.
    const arbre = creerArbre(accesArbreDe(base));
    const t2b = performance.now();
    await arbre.suivreLesFusions();
    await arbre.reunirLesEquivalents();
    console.log(
      `pull of one new operation: ${ms(tirage)} (${un.appliquees} applied); with the tree's coherence steps ${ms(tirage + performance.now() - t2b)}`,
    );

    // 4. 100 local writes with 100,000 tombstones.
    const tombes: Record<string, number> = {};
    for (let i = 0; i < 100_000; i += 1) tombes[cleLigne("cards", `supprimee-${i}`)] = debut + i;
    await base.setMetaDistante("lien.horloges", tombes);
    const local = await fenetre(lecteur, racine, "neuf", {});
    local.lien.noterMeta("postitTypes", undefined, ["chauffe"]);
    await local.lien.vider(); // loads the clock map
    const durees: number[] = [];
    for (let tour = 0; tour < 5; tour += 1) {
      const t3 = performance.now();
      for (let i = 0; i < 100; i += 1) {
        const c = cartes[(tour * 100 + i) % cartes.length].t === "put" ? (cartes[(tour * 100 + i) % cartes.length] as { row: LigneBrute }).row : {};
        await local.base.writeRow("cards", String(c.id), { state: 1 });
      }
      await local.lien.vider();
      durees.push(performance.now() - t3);
    }
    durees.sort((a, b) => a - b);
    console.log(`100 local writes to a written file, 100,000 tombstones: median ${ms(durees[2])} (${durees.map((d) => d.toFixed(0)).join(", ")} ms)`);

    // 6. 1,000 single deletions with 100,000 operations pending.
    const enAttente = Math.round(100_000 * ECHELLE);
    await local.base.withBulkWrites(async () => {
      for (let i = 0; i < enAttente; i += 1) void local.base.localUpsert("subjects", `attente-${i}`, { name: `m${i}` });
    });
    await local.base.flushLocalWrites();
    console.log(`pending operations before the deletions: ${local.lien.enAttente()} (${charge()})`);
    const t4 = performance.now();
    for (let i = 0; i < 1000; i += 1) await local.base.removeRow("subjects", `attente-${i}`);
    await local.base.flushLocalWrites();
    const suppressions = performance.now() - t4;
    const t5 = performance.now();
    for (let i = 1000; i < 2000; i += 1) await lecteur.appeler("db_batch", { stmts: [{ sql: 'DELETE FROM "subjects" WHERE "id" = ?', params: [`attente-${i}`] }] });
    const plancher = performance.now() - t5;
    console.log(
      `1,000 single deletions with ${enAttente} operations pending: ${ms(suppressions)}; the same as bare native batches ${ms(plancher)} ` +
        `(${(suppressions / plancher).toFixed(2)}×; ${charge()})`,
    );
    base.arreter();
    local.base.arreter();
    await lecteur.fermer();
  } finally {
    await ecrivain.fermer();
    for (const h of homes) await rm(h, { recursive: true, force: true });
    if (!JOURNAUX) await rm(partage, { recursive: true, force: true });
  }
}, 3_600_000);
