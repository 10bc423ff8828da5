// Benchmark of the reading passes map and the notebook's review queue over a
// generated vault (not a test: it prints figures and passes whatever they
// are). Run by hand through bench/passages.mjs.
//
//  1. Generates 2,000 documents with 12,000 passes (6 a document) and 10,000
//     mistakes; loads them through `initLocalDB`.
//  2. Times, after each of 50 changes (a pass written, then a mistake's
//     status changed), the passes map read again (`lirePassagesParDocument`,
//     what `passagesParDocumentObserves` does at every change event) and the
//     review queue read again (`fileDeReprise` over `listerErreurs`, what the
//     "Erreurs à reprendre" panel does). Goal: under 5 ms each. Also each
//     document's passes asked in turn (`lirePassages`, as the library's list
//     asks them).
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import * as bridge from "../../web/src/lib/bridge";
import { installerTransport } from "../../web/src/lib/shell";
import type { Ligne } from "../../web/src/lib/bridge";
import { creerBaseLocale, type CommandesBase, type PontBase } from "../../web/src/db";
import { creerMagasin } from "../../web/src/cours/annotations";
import { fileDeReprise } from "../../web/src/cours/carnetEcrans/regles";
import { creerPassages } from "../../web/src/cours/passages";
import { installerHarness } from "../../web/test/harness";
import { genererCoffre } from "./generateur";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const mediane = (xs: number[]): number => {
  const t = [...xs].sort((a, b) => a - b);
  return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
};
const fig = (xs: number[]): string => `median ${mediane(xs).toFixed(3)} ms, max ${Math.max(...xs).toFixed(3)} ms over ${xs.length}`;

test("passes map and review queue", async () => {
  const home = await mkdtemp(join(tmpdir(), "velunara-bench-"));
  const racine = join(home, "Velunara");
  await mkdir(racine, { recursive: true });
  const harness = await installerHarness({ home });
  await bridge.openVault(racine);
  const direct: CommandesBase = {
    dbExec: (sql, params = []) => harness.appeler("db_exec", { sql, params }) as Promise<number>,
    dbQuery: (sql, params = []) => harness.appeler("db_query", { sql, params }) as Promise<Ligne[]>,
    dbBatch: (stmts) => harness.appeler("db_batch", { stmts }) as Promise<number>,
  };
  let t = performance.now();
  // Each followed document brings 2 passes; 4 more each come below.
  await genererCoffre(direct, { notes: 0, cards: 0, logs: 0, documents: 2_000, suivis: 2_000, erreurs: 10_000 });
  const docs = (await direct.dbQuery("SELECT id FROM documents", [])).map((r) => String(r.id));
  const quand = "2025-03-01T12:00:00.000Z";
  // In chunks the program accepts as one request.
  for (let i = 0; i < docs.length; i += 25) {
    const lignes = docs.slice(i, i + 25).flatMap((d, j) => [3, 4, 5, 6].map((rang) => `('p${i + j}-${rang}', '${d}', ${rang}, '${quand}', 20, '${quand}', '${quand}')`));
    await direct.dbExec(`INSERT INTO doc_passes (id, document_id, rank, done_at, minutes, created_at, updated_at) VALUES ${lignes.join(", ")}`, []);
  }
  console.log(`generated in ${(performance.now() - t).toFixed(0)} ms`);

  const pont: PontBase = {
    vaultRoot: () => racine,
    setVaultRoot: () => undefined,
    findExistingVault: bridge.findExistingVault,
    openVault: bridge.openVault,
    dbExec: bridge.dbExec,
    dbQuery: bridge.dbQuery,
    dbBatch: bridge.dbBatch,
  };
  const cible = new EventTarget();
  const base = creerBaseLocale({ pont, cible });
  const etat = await base.initLocalDB();
  if (etat.status !== "ready") throw new Error(`state ${JSON.stringify(etat)}`);
  console.log(`${base.localDB.count("doc_passes")} passes, ${base.localDB.count("mistakes")} mistakes, ${base.localDB.count("documents")} documents`);
  const passages = creerPassages(base);
  const magasin = creerMagasin({
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => base.localDB.valeurs(table),
    taille: (table) => base.localDB.count(table),
    version: (table) => base.localDB.version(table),
    touchees: (table, depuis) => base.localDB.touchees(table, depuis),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    nouvelId: () => base.nouvelId(),
    maintenant: () => Date.now(),
    ecouterChangements: (rappel) => {
      cible.addEventListener("velunara:change", rappel);
      return () => cible.removeEventListener("velunara:change", rappel);
    },
    rangerFichierCarnet: async () => undefined,
    oublierFichierCarnet: async () => undefined,
  });
  magasin.listerErreurs({ tout: true });

  const carte: number[] = [];
  const file: number[] = [];
  const parDocument: number[] = [];
  const erreurs = magasin.listerErreurs({ tout: true });
  for (let i = 0; i < 50; i += 1) {
    await passages.retirerPassagesAuDela(docs[i], 5);
    await passages.poserPassages(docs[i], 6, 12);
    t = performance.now();
    const m = passages.lirePassagesParDocument();
    carte.push(performance.now() - t);
    if (m.size !== docs.length) throw new Error(`map of ${m.size}`);
    // The library's list: each document's passes asked in turn.
    t = performance.now();
    let n = 0;
    for (const d of docs) n += passages.lirePassages(d).length;
    parDocument.push(performance.now() - t);
    if (n !== base.localDB.count("doc_passes")) throw new Error(`${n} passes read`);
    await magasin.modifierErreur(erreurs[i].id, { statut: i % 2 ? "archive" : "a_voir" });
    t = performance.now();
    const q = fileDeReprise(magasin.listerErreurs({ tout: true }));
    file.push(performance.now() - t);
    if (q.length !== 30) throw new Error(`queue of ${q.length}`);
  }
  console.log(`passes map read again after a change: ${fig(carte)}`);
  console.log(`every document's passes asked in turn after a change: ${fig(parDocument)}`);
  console.log(`review queue read again after a change: ${fig(file)}`);

  await base.flushLocalWrites();
  magasin.arreter();
  base.arreter();
  installerTransport(null);
  await harness.fermer();
  await rm(home, { recursive: true, force: true });
}, 3_600_000);
