// Decks, cards and the study queue: the public face of web/src/decks.
//
// The rules live in pure modules (notes, reglages, planificateur, file,
// retard, historique, index-revisions: no React, no bridge, no clock); the
// operations over the window's local database are built once here from
// `creerOperationsDecks`, and `accesDepuisBase` lets tests and benchmarks
// build more over another local database.
import * as db from "../db";
import type { BaseLocale, LigneBrute, Patch, TableName } from "../db";
import type { Ligne } from "./lignes";
import type { VueCompacteSuivie } from "../lib/suivi";
import { ATTENTE_DEMARRAGE_MS, apresAffichage } from "../lib/affichage";
import { CALME_MS, tranchesAuCalme } from "../lib/inactivite";
import { creerEcheances, type AccesEcheances } from "./echeances";
import { creerOperationsDecks, type AccesDecks } from "./operations";
import type { StudySettings } from "./reglages";

export * from "./notes";
export * from "./reglages";
export {
  CARD_STATES,
  NOTES,
  RATING_LABELS,
  classeDeNote,
  estNote,
  estSangsue,
  etatDe,
  makeScheduler,
  noterCarte,
  previewDues,
  schedulerForRetention,
  toSchedulerCard,
  type AnnulationNote,
  type CardState,
  type Notation,
  type Note,
  type OptionsScheduler,
  type ReviewResult,
} from "./planificateur";
export {
  BANDS,
  BAND_LABELS,
  bandOfCard,
  dueDe,
  emptyBandCounts,
  estNouvelle,
  limiteDe,
  parseBandFilter,
  sujetDuDeck,
  writeBandFilter,
  type Band,
  type BandCounts,
  type ComptesParTranche,
  type ContexteFile,
  type PlafondsDuJour,
  type Portee,
  type QueueOptions,
  type StudyQueueItem,
} from "./file";
export { planEtaler, planReporter, prochaineEcheance, type Echeance, type ProchaineEcheance } from "./retard";
export {
  APERCU_VIDE,
  DECK_SUPPRIME,
  apercuNote,
  cardHistory,
  listerCartesMaudites,
  type CarteMaudite,
  type HistoireCarte,
  type Passage,
  type PassageAffiche,
} from "./historique";
export { IndexDesRevisions, jourCalendaire, type LigneRevision, type SourceDesRevisions } from "./index-revisions";
export { CARD_COLUMNS, REVIEW_LOG_COLUMNS, cardColumns, type Colonnes, type Ligne } from "./lignes";
export {
  CLE_ENTERREES,
  ERREUR_DECK_DISPARU,
  ERREUR_NOTE_INTROUVABLE,
  creerOperationsDecks,
  type AccesDecks,
  type OperationsDecks,
  type PorteeRetard,
} from "./operations";

/** What the deck operations take of a local database. */
export type BaseDesDecks = Pick<
  BaseLocale,
  | "localDB"
  | "localUpsert"
  | "localDelete"
  | "writeRow"
  | "removeRow"
  | "noterSuppression"
  | "withBulkWrites"
  | "notifierChangement"
  | "nouvelId"
> &
  Partial<Pick<BaseLocale, "modifierMeta" | "ecrireEnsemble">>;

/**
 * The deck operations' access to a local database (the window's by default).
 * `changements` is where the database dispatches its change events, when the
 * operations may rely on them to know when the tables changed.
 */
export function accesDepuisBase(
  base: BaseDesDecks,
  horloge: { maintenant: () => number; hasard: () => number } = { maintenant: Date.now, hasard: Math.random },
  changements: EventTarget | null = null,
): AccesDecks {
  const t = (table: string): TableName => table as TableName;
  return {
    getSync: (table, id) => base.localDB.getSync(t(table), id) as Ligne | undefined,
    getAllSync: (table) => base.localDB.getAllSync(t(table)) as Ligne[],
    valeurs: (table) => base.localDB.valeurs(t(table)) as Iterable<Ligne>,
    compacte: (table) => base.localDB.compacte(t(table)) as VueCompacteSuivie<Ligne> | undefined,
    count: (table) => base.localDB.count(t(table)),
    version: (table) => base.localDB.version(t(table)),
    touchees: (table, depuis) => base.localDB.touchees(t(table), depuis),
    getMeta: (cle) => base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => base.localDB.setMeta(cle, valeur),
    modifierMeta: base.modifierMeta ? (cle, calcul) => base.modifierMeta!(cle, calcul) : undefined,
    localUpsert: async (table, id, row, options) => {
      await base.localUpsert(t(table), id, row as LigneBrute, options);
    },
    localDelete: (table, id) => base.localDelete(t(table), id),
    writeRow: async (table, id, patch) => {
      await base.writeRow(t(table), id, patch as Patch<TableName>);
    },
    removeRow: (table, id) => base.removeRow(t(table), id),
    noterSuppression: (table, id, deckId) => base.noterSuppression(table, id, deckId),
    withBulkWrites: (fn) => base.withBulkWrites(fn),
    ...(base.ecrireEnsemble ? { ensemble: <T,>(fn: () => T): T => base.ecrireEnsemble!(fn) } : {}),
    notifierChangement: () => base.notifierChangement(),
    ...(changements
      ? {
          ecouterChangements: (rappel: () => void) => {
            const ecouteur = (): void => rappel();
            changements.addEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
            return () => changements.removeEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
          },
        }
      : {}),
    nouvelId: () => base.nouvelId(),
    maintenant: horloge.maintenant,
    hasard: horloge.hasard,
  };
}

const operations = creerOperationsDecks(
  accesDepuisBase(db, undefined, typeof window !== "undefined" ? window : null),
);

/** How long one task of the review logs' id index lasts at most (a key waits that long at worst). */
const DUREE_TRANCHE_INDEX_MS = 5;

// Each time the database has loaded, index the review logs and the cards
// once the first screen is drawn, a task per step (the cards a slice per
// task), so that the first queue of a session does not pay for them and
// neither the first screen nor a page opened meanwhile waits.
db.subscribeLocalDb((etat) => {
  if (etat.status !== "ready") return;
  const etapes = [...operations.etapesDePrechauffage];
  // A load started since (another vault) schedules them again once ready.
  const pret = (): boolean => db.localDbState().status === "ready";
  const suivante = (): void => {
    if (!pret()) return;
    const debut = performance.now();
    const n = etapes.length;
    // A step that answers false has more to do: called again in the next task.
    if (etapes[0]?.() !== false) etapes.shift();
    db.mesurer(`index des paquets ${n}`, debut);
    if (etapes.length > 0) setTimeout(suivante, 0);
    else setTimeout(indexDesRevisions, 0);
  };
  // Then the review logs' id index, a slice per task bounded by time, not
  // rows: a fixed 5,000 text ids took 5–25 ms in the window, and up to a few
  // hundred on a busy machine. A lookup before it is whole reads the rows it
  // lacks, and a grade looks none up (its log is new): the slices run only
  // while the student presses nothing, not between a review's grades, where
  // they were half of the page's script.
  const indexDesRevisions = (): void => {
    // Without a window (tests), no input ever comes.
    const entrees = typeof window !== "undefined" ? window : new EventTarget();
    tranchesAuCalme(
      () => !pret() || db.localDB.preparerIndex("review_logs", Number.POSITIVE_INFINITY, performance.now() + DUREE_TRANCHE_INDEX_MS),
      CALME_MS,
      entrees,
    );
    // The decks' lists the first queue read off heaps, sorted as calmly: a
    // queue meanwhile reads them off heaps again, and a grade sorts its deck.
    tranchesAuCalme(
      () => {
        if (!pret()) return true;
        const debut = performance.now();
        const fini = operations.trierLesPaquets();
        db.mesurer("paquets triés", debut);
        return fini;
      },
      CALME_MS,
      entrees,
    );
  };
  apresAffichage(suivante, ATTENTE_DEMARRAGE_MS);
});

export const {
  globalStudyConfig,
  studyConfigFor,
  hasOwnStudyConfig,
  saveStudyConfig,
  ensureOwnStudyConfig,
  dropOwnStudyConfig,
  upsertFlashNote,
  updateFlashNoteFields,
  removeFlashNote,
  removeDeckCascade,
  reviewCardLocal,
  undoReviewLocal,
  suspendCardLocal,
  suspendNoteLocal,
  buryNote,
  unburyNote,
  notesEnterrees,
  reporterEcheances,
  etalerLeRetard,
  repartirDeZero,
  nextDueLocal,
  logsDeLaCarte,
  historiqueDeCarte,
  cartesMaudites,
  buildStudyQueue,
  comptesParTranche,
  plafondsDuJour,
} = operations;

// ---- Deck deadlines of this window ----

export {
  PORTEES,
  RAPPORT_VIDE,
  creerEcheances,
  deadlineDe,
  joursAvant,
  repartir,
  type AccesEcheances,
  type Deadline,
  type DeadlineReport,
  type Echeances,
  type PorteeEcheance,
} from "./echeances";

/** The deadlines' access over a local database and its deck operations. */
export function accesEcheancesDepuisBase(base: BaseDesDecks, studyConfigFor: (deckId: string) => StudySettings, maintenant: () => number = Date.now): AccesEcheances {
  const t = (table: string): TableName => table as TableName;
  return {
    getSync: (table, id) => base.localDB.getSync(t(table), id) as Ligne | undefined,
    valeurs: (table) => base.localDB.valeurs(t(table)) as Iterable<Ligne>,
    writeRow: (table, id, patch) => base.writeRow(t(table), id, patch as Patch<TableName>),
    removeRow: (table, id) => base.removeRow(t(table), id),
    withBulkWrites: (fn) => base.withBulkWrites(fn),
    notifierChangement: () => base.notifierChangement(),
    nouvelId: () => base.nouvelId(),
    studyConfigFor,
    maintenant,
  };
}

const echeances = creerEcheances(accesEcheancesDepuisBase(db, (deckId) => operations.studyConfigFor(deckId)));

export const {
  listDeadlines,
  deckDeadlineMap,
  deadlineFor,
  setDeadline,
  removeDeadline,
  setDeckDeadline,
  removeDeckDeadline,
  decksForTarget,
  applyDeadline,
  applyTargetDeadline,
  applyAllDeadlines,
} = echeances;
