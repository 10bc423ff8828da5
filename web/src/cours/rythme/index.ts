// The re-reading rhythm ("méthode des J"): the public face of
// web/src/cours/rythme. The sequences, the schedule of one follow-up and the
// EDN list are pure modules; `creerRythme` builds the engine over a given
// local database; this module binds one to the window.
import * as db from "../../db";
import { creerPassages } from "../passages";
import { creerRythme } from "./moteur";

export * from "./jours";
export * from "./sequences";
export * from "./calendrier";
export { ITEMS_EDN, chercherItems, labelItem, numeroEdn, plier, type ItemEdn } from "./edn";
export {
  DUREE_J,
  HORIZON_J,
  ID_REGLAGES,
  creerRythme,
  memeValeur,
  type AccesRythme,
  type BaseRythme,
  type CibleJ,
  type NouveauSuivi,
  type Rythme,
  type SuiviJ,
} from "./moteur";

const passages = creerPassages(db);

/** This window's rhythm engine. */
export const rythme = creerRythme({ base: db, passages, maintenant: Date.now });

/** This window's reading passes by document (the follow form marks documents already read). */
export const lirePassagesParDocumentDeLaFenetre = passages.lirePassagesParDocument;

export const {
  sequenceParDefaut,
  poserSequenceParDefaut,
  examensParMatiere,
  listerSuivis,
  lireSuivi,
  ciblesASuivre,
  suiviDe,
  suivre,
  suivreEnBloc,
  demarrerSuivi,
  poserSequenceDuSuivi,
  noterPassageJ,
  annulerDernierPassage,
  supprimerSuivi,
  decocherJ,
  projeterLesJ,
  etatJDuPoly,
} = rythme;
