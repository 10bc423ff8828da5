// Annotations on course documents: the public face of web/src/cours/annotations.
//
// The model (kinds, geometry, palettes, built-in types, mistake statuses) is
// pure and lives in modele.ts; the catalogue of created types is built over
// what it needs (`AccesAnnotations`) by `creerCatalogueTypes`, and the store
// of annotations, mistakes and attachments by `creerMagasin`. This module
// binds one of each to the window's local database.
import { declarerPrises } from "../../lib/prises";
import * as db from "../../db";
import { creerMagasin } from "./magasin";
import { creerCatalogueTypes, retiqueterAnnotations as retiqueterAvec, type AccesAnnotations } from "./types";

export * from "./modele";
export { CLES_TYPES, creerCatalogueTypes, type AccesAnnotations, type CatalogueTypes, type LigneAnnotation } from "./types";
export {
  creerMagasin,
  comparerErreurs,
  lienPermis,
  pageStockee,
  titreParDefaut,
  LOG_ANNOTATION_REFUSEE,
  LOG_CAPTURE_PERDUE,
  type AccesMagasin,
  type Erreur,
  type GenrePiece,
  type Magasin,
  type NouvelleAnnotation,
  type NouvelleErreur,
  type NouvellePiece,
  type PatchAnnotation,
  type Piece,
  type PorteeErreurs,
  type PorteePieces,
} from "./magasin";

const accesDeLaFenetre: AccesAnnotations = {
  getMeta: (cle) => db.localDB.getMeta(cle),
  setMeta: (cle, valeur) => db.localDB.setMeta(cle, valeur),
  ecouterMeta: (cle, rappel) => db.ecouterMetaDistante(cle, rappel),
  lignesAnnotations: () => db.localDB.valeurs("doc_annotations"),
  writeRow: (table, id, patch) => db.writeRow(table, id, patch),
  versionAnnotations: () => magasin.versionAnnotations(),
};

/** Rewrites the intent of every live annotation of a kind, on every document; answers how many. */
export function retiqueterAnnotations(kind: string, ancienne: string, nouvelle: string | null): Promise<number> {
  return retiqueterAvec(accesDeLaFenetre, kind, ancienne, nouvelle);
}

const catalogue = creerCatalogueTypes(accesDeLaFenetre);

export const {
  typesDeFamille,
  typeDe,
  chargerTypes,
  ecouterTypes,
  creerType,
  recolorerType,
  renommerType,
  retirerType,
  compterUsages,
} = catalogue;

// The notebook files live with the course files, which bring the bridge and
// the web-service client: they are reached when first needed, which also keeps
// this module free of an import cycle with them.
const magasin = creerMagasin({
  getSync: (table, id) => db.localDB.getSync(table, id),
  valeurs: (table) => db.localDB.valeurs(table),
  taille: (table) => db.localDB.count(table),
  version: (table) => db.localDB.version(table),
  touchees: (table, depuis) => db.localDB.touchees(table, depuis),
  writeRow: (table, id, patch) => db.writeRow(table, id, patch),
  removeRow: (table, id) => db.removeRow(table, id),
  nouvelId: () => db.nouvelId(),
  maintenant: () => Date.now(),
  ecouterChangements(rappel) {
    if (typeof window === "undefined") return () => undefined;
    const ecouteur = (): void => rappel();
    window.addEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
    return () => window.removeEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
  },
  rangerFichierCarnet: async (fichier) => (await import("..")).rangerFichierCarnet(fichier),
  oublierFichierCarnet: async (cle) => (await import("..")).oublierFichierCarnet(cle),
});

declarerPrises("cours.paquets");

export const {
  listerAnnotations,
  ajouterAnnotation,
  restaurerAnnotation,
  modifierAnnotation,
  supprimerAnnotation,
  listerErreurs,
  ajouterErreur,
  modifierErreur,
  supprimerErreur,
  listerPieces,
  ajouterPiece,
  supprimerPiece,
  brancherPaquets,
} = magasin;
