// The local database: the public face of web/src/db. Every synchronised table
// is held in memory and read synchronously (`localDB.getSync`, `getAllSync`);
// features write through `writeRow` and `removeRow`; the scheduler, imports
// that keep a row's own clock and the replication engine use the lower
// operations (`localUpsert`, `localDelete`, `localDB.put`, `withBulkWrites`,
// `appliquerDistant`). After each local change the window receives
// "velunara:change"; other windows are kept in step on "velunara:pont".
//
// This module builds the page's one instance; `creerBaseLocale` builds others
// (tests: several windows over one harness).
import { declarerPrises } from "../lib/prises";
import { creerBaseLocale } from "./base";

export {
  SYNC_TABLES,
  SYNC_TABLE_NAMES,
  SYNC_TABLE_DEFS,
  estTableSync,
  tableCanonique,
  colonnesCompletes,
  defautsDe,
  type DefinitionTable,
  type TableName,
  type ColonneDe,
  type ColonnesDe,
  type ValeurColonne,
  type Row,
  type Patch,
  type LigneBrute,
} from "./catalogue";
export { enMillisecondes, horodatageSuivant, instantIso, creerId } from "./horloge";
export { createSqliteBackend, type LocalOp, type LocalDbBackend, type CommandesBase } from "./store-sqlite";
export {
  EVENEMENT_CHANGEMENT,
  CANAL_PONT,
  TAILLE_LOT,
  SEUIL_RECHARGE,
  type LocalDbState,
  type NoteDeJournal,
  type MessagePont,
  type MessageAPoster,
  type PontBase,
  type CanalFenetres,
  type GroupeDistant,
} from "./base-locale";
export { fusionnerLigne, type NiveauArbre } from "./ecritures";
export {
  CLE_SUPPRESSIONS,
  DUREE_SUPPRESSIONS_MS,
  elaguerSuppressions,
  type EntreeSuppression,
  type JournalSuppressions,
} from "./suppressions";
export { creerBaseLocale, type BaseLocale, type OptionsBaseLocale } from "./base";

const base = creerBaseLocale();
declarerPrises("db.demarrageICloud");

export const {
  localDB,
  initLocalDB,
  localDbState,
  subscribeLocalDb,
  basePrete,
  withBulkWrites,
  ecrireEnsemble,
  isBulkWriting,
  appliquerDistant,
  groupeDistant,
  retenirLesChangements,
  lireStore,
  setMetaDistante,
  ecouterMetaDistante,
  signalerMetaDistante,
  modifierMeta,
  observerLesEcritures,
  observerLaMeta,
  flushLocalWrites,
  localWriteError,
  notifierChangement,
  diffuserAuxFenetres,
  ecouterLesFenetres,
  posterOps,
  brancherDemarrageICloud,
  localUpsert,
  localDelete,
  writeRow,
  writeRows,
  removeRow,
  writeRowsEnBloc,
  ecrireEnBloc,
  sectionEnBloc,
  removeTreeCascade,
  noterSuppression,
  lireSuppressions,
  oublierSuppressions,
  nouvelId,
} = base;
export { mesurer } from "./mesures";
