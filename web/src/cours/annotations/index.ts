// Annotations on course documents: the public face of web/src/cours/annotations.
//
// The model (kinds, geometry, palettes, built-in types, mistake statuses) is
// pure and lives in modele.ts; the catalogue of created types is built over
// what it needs (`AccesAnnotations`) by `creerCatalogueTypes`. This module
// binds one catalogue to the window's local database.
import * as db from "../../db";
import { creerCatalogueTypes, retiqueterAnnotations as retiqueterAvec, type AccesAnnotations } from "./types";

export * from "./modele";
export { CLES_TYPES, creerCatalogueTypes, type AccesAnnotations, type CatalogueTypes, type LigneAnnotation } from "./types";

const accesDeLaFenetre: AccesAnnotations = {
  getMeta: (cle) => db.localDB.getMeta(cle),
  setMeta: (cle, valeur) => db.localDB.setMeta(cle, valeur),
  ecouterMeta: (cle, rappel) => db.ecouterMetaDistante(cle, rappel),
  lignesAnnotations: () => db.localDB.valeurs("doc_annotations"),
  writeRow: (table, id, patch) => db.writeRow(table, id, patch),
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
