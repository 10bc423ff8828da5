// The data facade and the web service: the public face of web/src/api.
//
// `api` answers the screens from the window's local database (tree, years,
// semesters, subjects, chapters, documents, decks, notes, calendar, figures);
// `requeteApi` reaches the product's web service; the blob cache keeps bytes
// by key in page storage. The factories (`creerFacade`, `creerClientApi`,
// `creerCacheBlobs`) build others, for tests and benchmarks.
//
// Hand-offs: the deck operations are connected here; the course files and
// reading passes connect theirs with `brancherRelais` (the window's wiring list).
import { declarerPrises } from "../lib/prises";
import { localDB, mesurer, notifierChangement, nouvelId, removeRow, removeTreeCascade, subscribeLocalDb, withBulkWrites, writeRow, type LocalDbState } from "../db";
import {
  removeDeckCascade,
  removeFlashNote,
  suspendNoteLocal,
  updateFlashNoteFields,
  upsertFlashNote,
} from "../decks";
import { equivalentExistant } from "../sync";
import { ATTENTE_DEMARRAGE_MS, apresAffichage } from "../lib/affichage";
import { CALME_MS, tranchesAuCalme } from "../lib/inactivite";
import { creerCacheBlobs } from "./blobs";
import { creerClientApi } from "./client";
import { accesFacadeDe, creerFacade } from "./facade";

export { ApiError } from "./erreur";
export {
  CLE_JETON,
  creerClientApi,
  getToken,
  reglagesDuBuild,
  type ClientApi,
  type OptionsClient,
  type ReglagesApi,
} from "./client";
export {
  BASE_BLOBS,
  MAGASIN_BLOBS,
  TYPE_NEUTRE,
  creerCacheBlobs,
  typeSur,
  type CacheBlobs,
  type OptionsCache,
} from "./blobs";
export {
  accesFacadeDe,
  creerFacade,
  normaliserPourDoublon,
  type AccesFacade,
  type AnneeArbre,
  type Api,
  type Arbre,
  type ChampsNote,
  type ChapitreArbre,
  type Dashboard,
  type DeckResume,
  type DocumentResume,
  type Equivalence,
  type Evenement,
  type Facade,
  type MatiereArbre,
  type NoteResume,
  type NouvelEvenement,
  type OptionsFacade,
  type OptionsNotes,
  type Relais,
  type SemestreArbre,
  type Stats,
  type StatsMatiere,
  type TypeEvenement,
} from "./facade";
export { SuiviTable, type Agregat, type SourceSuivi } from "./suivi";

const client = creerClientApi();
const cache = creerCacheBlobs();

const facade = creerFacade({
  base: accesFacadeDe({ localDB, writeRow, removeRow, removeTreeCascade, nouvelId, withBulkWrites, notifierChangement }),
  equivalence: { equivalentExistant },
  noteMediaUrl: client.noteMediaUrl,
  relais: { upsertFlashNote, updateFlashNoteFields, removeFlashNote, removeDeckCascade, suspendNoteLocal },
});

/**
 * Whether the deck counters are built ahead in this state of the database,
 * for a window showing `chemin`: once it is ready, and with its first tables
 * only when the home screen, which those tables draw, is shown (another page
 * waits for every table: built then, the counters only held its load back,
 * a quarter to most of a second on a large vault).
 */
export function compteursAvantLaFin(etat: LocalDbState, chemin: string | null): boolean {
  return etat.status === "ready" || (etat.status === "loading" && etat.premieres === true && (chemin === null || chemin === "/"));
}

/** How long one task of the deck counters' first build lasts at most (a key waits that long at worst). */
const DUREE_TRANCHE_COMPTEURS_MS = 5;

// Each time the database has loaded (its first tables at a start, the home
// screen's), build the deck counters once the first screen is drawn (the home
// screen reads them itself, for its first draw), a slice per task, and once
// the student has pressed a key only while the window is calm: in one task
// they took 150 ms after a review's first card, which a grade pressed then
// waited for, and their slices are no grade's work. A figure asked for
// meanwhile finishes them at once. The review logs' index waits for the
// first figure that reads them.
// One run of slices at a time: what the last tables change meanwhile is
// taken in by the next question, as after any change.
let compteursEnCours = false;
subscribeLocalDb((etat) => {
  if (compteursEnCours || !compteursAvantLaFin(etat, typeof location === "undefined" ? null : location.pathname)) return;
  compteursEnCours = true;
  const tranche = (): boolean => {
    const debut = performance.now();
    let fini = true;
    try {
      fini = facade.prechauffer(debut + DUREE_TRANCHE_COMPTEURS_MS, () => performance.now());
    } finally {
      mesurer("index des figures", debut);
      if (fini) compteursEnCours = false;
    }
    return fini;
  };
  // Without a window (tests), no input ever comes.
  const entrees = typeof window !== "undefined" ? window : new EventTarget();
  apresAffichage(() => tranchesAuCalme(tranche, CALME_MS, entrees), ATTENTE_DEMARRAGE_MS);
});

/** The data facade of this window. */
export const api = facade.api;
/** Some of its reads answered at once (same values), for a first draw. */
export const apiImmediat = facade.immediat;
/** Connects operations of other parts that the facade hands on to. */
export const brancherRelais = facade.brancherRelais;
// The course files' operations, handed on by the facade.
declarerPrises("api.relais.importDocument", "api.relais.forgetDocumentFile", "api.relais.oublierPassages", "api.relais.reattachNotes");

export const { requeteApi, noteMediaUrl, configurer: configurerApi } = client;
export const { hasBlob, readBlob, cachedUrl, cacheBlob, cacheBlobs, oublierBlob } = cache;
