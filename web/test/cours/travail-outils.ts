// A bench for the work files written beside a course document (bundles,
// annotated copies): the course-file bench over the real harness, the
// annotation store over its database, and the store's work-bundle hook
// recorded.
import { spawnSync } from "node:child_process";
import { join } from "node:path";
import { creerMagasin, type AccesMagasin, type Magasin } from "../../src/cours/annotations";
import type { AccesPaquets } from "../../src/cours/paquets";
import type { Harness } from "../harness";
import { banc, fichier, type Banc } from "./outils";

const magasins: Magasin[] = [];

export function arreterMagasins(): void {
  for (const m of magasins.splice(0)) m.arreter();
}

export interface BancTravail {
  b: Banc;
  m: Magasin;
  /** Documents the store asked a bundle for, in order. */
  planifies: string[];
  accesPaquets(autres?: Partial<AccesPaquets>): AccesPaquets;
  /** Imports a document of that name into "Sans matière"; answers its id. */
  importer(nom: string, contenu?: string, titre?: string): Promise<string>;
  /** The absolute path of a vault-relative one. */
  absolu(rel: string): string;
}

export async function bancTravail(harness: Harness): Promise<BancTravail> {
  const b = await banc(harness);
  const base = b.fenetre.base;
  const accesMagasin: AccesMagasin = {
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => base.localDB.valeurs(table),
    taille: (table) => base.localDB.count(table),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    nouvelId: () => base.nouvelId(),
    maintenant: () => Date.now(),
    ecouterChangements: b.acces.ecouterChangements,
    rangerFichierCarnet: (f) => b.carnet.rangerFichierCarnet(f),
    oublierFichierCarnet: (cle) => b.carnet.oublierFichierCarnet(cle),
  };
  const m = creerMagasin(accesMagasin);
  magasins.push(m);
  const planifies: string[] = [];
  m.brancherPaquets((doc) => planifies.push(doc));
  return {
    b,
    m,
    planifies,
    accesPaquets: (autres = {}) => ({
      titreDocument(id) {
        const doc = base.localDB.getSync("documents", id);
        if (!doc || doc.deleted_at != null) return undefined;
        return typeof doc.title === "string" && doc.title.trim() !== "" ? doc.title : null;
      },
      relForDoc: (id) => b.cours.relForDoc(id),
      lireDocFiles: () => b.cours.lireDocFiles(),
      listerErreurs: (documentId) => m.listerErreurs({ documentId }),
      listerAnnotations: (documentId) => m.listerAnnotations(documentId),
      listerPieces: (documentId) => m.listerPieces({ documentId }),
      lireFichierCarnet: (cle, type) => b.carnet.lireFichierCarnet(cle, type),
      cheminCarnet: (cle) => b.carnet.carnetFiles.chemin(cle),
      vaultWrite: (rel, octets) => b.acces.fichiers.vaultWrite(rel, octets),
      retirerFichier: (rel) => b.cours.retirerFichier(rel, "[paquet]"),
      maintenant: () => Date.now(),
      ...autres,
    }),
    importer: (nom, contenu, titre) =>
      b.cours.importDocument(fichier(nom, nom.endsWith(".pdf") ? "application/pdf" : "", contenu), titre ? { titre } : {}),
    absolu: (rel) => join(b.racine, ...rel.split("/")),
  };
}

/** Runs a command of the machine; answers its standard output, its standard error and its status. */
export function lancer(commande: string, args: readonly string[]): { sortie: string; erreurs: string; statut: number } {
  const r = spawnSync(commande, args, { encoding: "utf8" });
  return { sortie: r.stdout ?? "", erreurs: r.stderr ?? "", statut: r.status ?? 1 };
}
