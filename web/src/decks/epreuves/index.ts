// Multiple-choice exams: the public face. The series store, the attempts
// store and the exchange file, built once over the window's local database
// and the vault commands; the `creer…` functions build more over another
// database (tests, benchmarks). The rules themselves are pure and live beside
// (../qcm.ts, ../qcm-fichier.ts, ../qcm-seance.ts).
import * as db from "../../db";
import { revealPath, vaultPath, vaultWriteText } from "../../lib/bridge";
import { accesEpreuvesDepuisBase, type AccesEpreuves, type FichiersEpreuves } from "./acces";
import { creerEchangeEpreuves } from "./echange";
import { creerOperationsSeries } from "./series";
import { creerOperationsTentatives } from "./tentatives";

export * from "../qcm";
export * from "../qcm-fichier";
export * from "../qcm-seance";
export { accesEpreuvesDepuisBase, type AccesEpreuves, type FichiersEpreuves, type BaseDesEpreuves } from "./acces";
export { creerOperationsSeries, type OperationsSeries, type OptionsSerie, type PatchSerie, type ValeursQuestion } from "./series";
export {
  creerOperationsTentatives,
  pourcentTentative,
  type Chute,
  type ContexteTentative,
  type FiltreRejeu,
  type ModeTentative,
  type OperationsTentatives,
  type ReponseAEnregistrer,
  type ReponseListee,
  type Tentative,
} from "./tentatives";
export {
  DOSSIER_QCM,
  creerEchangeEpreuves,
  type EchangeEpreuves,
  type FichierRecu,
  type ResultatExport,
  type ResultatImport,
} from "./echange";
export { htmlDeTexte, echapperTexte } from "./texte";
export {
  CLE_TAILLE_TEXTE,
  TAILLE_DEFAUT,
  TAILLE_MAX,
  TAILLE_MIN,
  bornerTaille,
  choisirTailleTexte,
  lireTaille,
  tailleTexte,
  tailleTexteObservee,
} from "./taille";

export const FICHIERS_DU_COFFRE: FichiersEpreuves = {
  ecrireTexte: vaultWriteText,
  cheminAbsolu: vaultPath,
  reveler: revealPath,
};

/** The exam store over a local database and the vault. */
export function creerEpreuves(acces: AccesEpreuves, fichiers: FichiersEpreuves = FICHIERS_DU_COFFRE) {
  const series = creerOperationsSeries(acces);
  const tentatives = creerOperationsTentatives(acces);
  const echange = creerEchangeEpreuves(acces, series, fichiers);
  return { ...series, ...tentatives, ...echange };
}

export type Epreuves = ReturnType<typeof creerEpreuves>;

/** The window's exam store. */
export const epreuves: Epreuves = creerEpreuves(accesEpreuvesDepuisBase(db));
