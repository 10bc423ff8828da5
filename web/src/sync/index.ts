// Synchronisation: the public face of web/src/sync. For now the equivalence
// of labels of the subject tree and the merges of equivalent rows, bound to
// the window's local database (`creerArbre` builds others, for tests).
import { localDB, notifierChangement, removeRow, writeRow } from "../db";
import { accesArbreDe, creerArbre } from "./fusions";

export {
  ABREVIATIONS,
  COLONNES_ARBRE,
  TABLES_ARBRE,
  choisirEquivalent,
  classeDeLibelle,
  comparerLibelles,
  comparerNoms,
  developperAbreviations,
  distanceEdition,
  estTableArbre,
  jetonsLibelle,
  libelleDe,
  normaliserLibelle,
  rangAnnee,
  rangSemestre,
  type Choix,
  type ClasseLibelle,
  type Niveau,
  type RangAnnee,
  type TableArbre,
} from "./libelles";
export {
  META_FUSIONS,
  accesArbreDe,
  creerArbre,
  lireRecord,
  remplacerIds,
  resoudreFusions,
  type AccesArbre,
  type Arbre,
  type OptionsArbre,
  type RapportReunion,
  type Reunion,
  type Suggestion,
} from "./fusions";

const arbre = creerArbre(accesArbreDe({ localDB, writeRow, removeRow, notifierChangement }));

export const { equivalentExistant, reunirLesEquivalents, reunirDeux, remplacerPartout, suivreLesFusions, lireFusions } =
  arbre;
