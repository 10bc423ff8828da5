// Synchronisation: the public face of web/src/sync. The equivalence of labels
// of the subject tree and the merges of equivalent rows, bound to the
// window's local database (`creerArbre` builds others, for tests); the device
// journals and the replication engine (`creerLien`, with its transport over
// the bridge and its base over a window's local database).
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

export {
  AT_MAX,
  CLE_HLC,
  META_SYNCHRONISEES,
  PERIODE_PRESENCE,
  SEUIL_COMPACTAGE,
  TAILLE_MAX_ENVOI,
  cleLigne,
  cleMeta,
  decouperEnvois,
  diffMeta,
  fusionnerOps,
  genreMeta,
  jsonCanonique,
  nomFichier,
  replierMeta,
  validerOp,
  type EnvoiJournal,
  type GenreMeta,
  type OpJournal,
  type PresenceAppareil,
} from "./ops";
export {
  FICHIER_PRESENCE,
  MARQUEUR_EN_TELECHARGEMENT,
  creerLien,
  type BaseLien,
  type BilanTirage,
  type EntreesLien,
  type IdentiteJournal,
  type Lien,
  type ProgresTirage,
  type TransportJournal,
} from "./lien";
export { baseDeFenetre, transportDuPont, type BaseFenetre } from "./branchements";

const arbre = creerArbre(accesArbreDe({ localDB, writeRow, removeRow, notifierChangement }));

export const { equivalentExistant, reunirLesEquivalents, reunirDeux, remplacerPartout, suivreLesFusions, lireFusions } =
  arbre;
