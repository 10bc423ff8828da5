// Benchmark of the annotation store and the margin column over a generated
// vault (not a test: it prints figures and passes whatever they are). Run by
// hand through bench/annotations.mjs, which runs this file with Vitest from web/.
//
//  1. Generates a vault of 2,000 documents with 200,000 annotations (2,000 of
//     them on one 500-page document) and 10,000 mistakes; loads it through
//     `initLocalDB`.
//  2. Times `listerAnnotations` of the large document (the first call builds
//     the index; then each call follows one change on another document),
//     `typesDeFamille` and `compterUsages` of the highlight family (with no
//     change in between, and after a change), and `listerErreurs({tout: true})`
//     after a change.
//  3. Times the placement of 200 cards in one margin column.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import * as bridge from "../../web/src/lib/bridge";
import { installerTransport } from "../../web/src/lib/shell";
import type { Ligne } from "../../web/src/lib/bridge";
import { creerBaseLocale, type CommandesBase, type PontBase } from "../../web/src/db";
import { creerCatalogueTypes, creerMagasin } from "../../web/src/cours/annotations";
import { placerCartes } from "../../web/src/cours/calque/geometrie";
import { installerHarness } from "../../web/test/harness";
import { genererCoffre, TAILLES_ANNOTATIONS } from "./generateur";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const mediane = (xs: number[]): number => {
  const t = [...xs].sort((a, b) => a - b);
  return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
};
const fig = (xs: number[]): string => `median ${mediane(xs).toFixed(3)} ms, max ${Math.max(...xs).toFixed(3)} ms over ${xs.length}`;

test("annotation store", async () => {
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
  const comptes = await genererCoffre(direct, { notes: 0, cards: 0, logs: 0, documents: 2_000, ...TAILLES_ANNOTATIONS });
  console.log(`generated in ${(performance.now() - t).toFixed(0)} ms: ${[...comptes].map(([k, n]) => `${k} ${n}`).join(", ")}`);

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
  const magasin = creerMagasin({
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => base.localDB.valeurs(table),
    taille: (table) => base.localDB.count(table),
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
  const types = creerCatalogueTypes({
    getMeta: (cle) => base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => base.localDB.setMeta(cle, valeur),
    lignesAnnotations: () => base.localDB.valeurs("doc_annotations"),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    versionAnnotations: () => magasin.versionAnnotations(),
  });
  await types.chargerTypes();

  const documents = base.localDB.getAllSync("documents");
  const gros = documents.find((d) => d.page_count === 500)!.id as string;
  const autre = documents.find((d) => d.id !== gros)!.id as string;
  t = performance.now();
  const premiere = magasin.listerAnnotations(gros);
  console.log(`listerAnnotations, first call (index of ${base.localDB.count("doc_annotations")} rows built): ${(performance.now() - t).toFixed(1)} ms, ${premiere.length} annotations`);

  const apresChangement: number[] = [];
  const erreurs: number[] = [];
  for (let i = 0; i < 50; i += 1) {
    await magasin.ajouterAnnotation(autre, { page: 1, kind: "surlignage", geometrie: { rects: [{ x: 1, y: i, l: 5, h: 2 }] }, couleur: "#FDE68A" });
    t = performance.now();
    magasin.listerAnnotations(gros);
    apresChangement.push(performance.now() - t);
    await base.writeRow("mistakes", base.nouvelId(), { document_id: autre, title: `m${i}`, created_at: new Date().toISOString() });
    t = performance.now();
    magasin.listerErreurs({ tout: true });
    erreurs.push(performance.now() - t);
  }
  console.log(`listerAnnotations of the 2,000-annotation document after a change elsewhere: ${fig(apresChangement)}`);
  console.log(`listerErreurs({tout: true}) of ${base.localDB.count("mistakes")} mistakes after a change: ${fig(erreurs)}`);

  const familles: number[] = [];
  const usages: number[] = [];
  for (let i = 0; i < 20; i += 1) {
    t = performance.now();
    types.typesDeFamille("surlignage");
    familles.push(performance.now() - t);
    t = performance.now();
    types.compterUsages("surlignage", "important");
    usages.push(performance.now() - t);
  }
  console.log(`typesDeFamille("surlignage"), nothing changed since the last call: ${fig(familles)}`);
  console.log(`compterUsages("surlignage", "important"), nothing changed since the last call: ${fig(usages)}`);
  const famillesApres: number[] = [];
  for (let i = 0; i < 20; i += 1) {
    await magasin.ajouterAnnotation(autre, { page: 2, kind: "surlignage", geometrie: { rects: [{ x: 1, y: i, l: 5, h: 2 }] }, couleur: "#FDE68A" });
    t = performance.now();
    types.typesDeFamille("surlignage");
    types.compterUsages("surlignage", "important");
    famillesApres.push(performance.now() - t);
  }
  console.log(`typesDeFamille and compterUsages after a change of an annotation: ${fig(famillesApres)}`);

  const cartes = Array.from({ length: 200 }, (_, i) => ({ id: String(i), voulu: (i * 7919) % 1400, hauteur: 60 + (i % 4) * 12 }));
  const placements: number[] = [];
  for (let i = 0; i < 200; i += 1) {
    t = performance.now();
    placerCartes(cartes);
    placements.push(performance.now() - t);
  }
  console.log(`placing 200 cards in one margin column: ${fig(placements)}`);

  await base.flushLocalWrites();
  types.arreter();
  magasin.arreter();
  base.arreter();
  installerTransport(null);
  await harness.fermer();
  await rm(home, { recursive: true, force: true });
}, 3_600_000);
