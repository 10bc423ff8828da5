// The deck operations over the local database: notes and their cards, study
// settings, grading and the card tools, the study queue. They read the
// in-memory tables synchronously and write through the row-write layer
// (`writeRow`/`removeRow` for notes, settings and new cards; `localUpsert`
// and `localDelete` for grades and card tools, which write whole rows).
//
// `creerOperationsDecks` takes what it needs of the local database as an
// argument (`AccesDecks`), so the same code runs over the window's database
// and over a test double; `index.ts` binds it to the window's database.
//
// The review-log index (by local day and by card) and the card entries of
// the queue (grouped by deck) live here, one of each per instance: grades
// and undos update the log index as they write; any other change is caught
// before each use, by a check of the tables or, when the database tells of
// its changes (`ecouterChangements`), only after a change.
import { mesurer } from "../db/mesures";
import { traduire } from "../lib/i18n";
import { SuiviTable, type ToucheesSuivies, type VueCompacteSuivie } from "../lib/suivi";
import { cardColumns, indexDeModele, texteOuNull, vivante, vrai, type Colonnes, type Ligne } from "./lignes";
import { champsApresEdition, champsDe, colonnesCarteNeuve, newCardRow, planCartes, templateIndexes, type NoteFields } from "./notes";
import {
  buildStudyQueue as construireFile,
  comptesParTranche as compterParTranche,
  plafondsDuJour as calculerPlafonds,
  sujetDuDeck,
  lireEntreeCarte,
  type ComptesParTranche,
  type ContexteFile,
  type EntreeCarte,
  type PlafondsDuJour,
  type Portee,
  type QueueOptions,
  type StudyQueueItem,
} from "./file";
import { cardHistory, listerCartesMaudites, type CarteMaudite, type HistoireCarte } from "./historique";
import { CartesParDeck } from "./index-cartes";
import { IndexDesRevisions, type LigneRevision, type VueDesRevisions } from "./index-revisions";
import { noterCarte, type AnnulationNote, type Note, type ReviewResult } from "./planificateur";
import {
  TableDesReglages,
  appliquerPatch,
  ligneDeReglages,
  studySettingsToColumns,
  type StudySettings,
} from "./reglages";
import { planEtaler, planReporter, prochaineEcheance, type ProchaineEcheance } from "./retard";
import { dateLocale, iso, type Instant } from "./temps";

/** Card entries read per step of the warm-up (some 5–25 ms in the window). */
export const CARTES_PAR_TRANCHE = 5_000;

/** How long one slice of the review-log index's first build holds the window's thread at most. */
const DUREE_TRANCHE_JOURNAL_MS = 5;

/** What the deck operations need of the local database. */
export interface AccesDecks {
  getSync(table: string, id: string): Ligne | undefined;
  getAllSync(table: string): Ligne[];
  /**
   * The rows of a table without copying them, when the database can (else
   * `getAllSync`); each call starts a new walk.
   */
  valeurs?(table: string): Iterable<Ligne>;
  /** A column-wise table's walk (the review logs in the window's database), for readers that keep nothing of a row. */
  compacte?(table: string): VueCompacteSuivie<Ligne> | undefined;
  count(table: string): number;
  /** A number that grows with every change of the table, when the database keeps one. */
  version?(table: string): number;
  /** With `version`: the rows touched since a version of the table (null: it no longer knows). */
  touchees?(table: string, depuis: number): ToucheesSuivies | null;
  getMeta(cle: string): Promise<unknown>;
  setMeta(cle: string, valeur: unknown): Promise<void>;
  /** Read-modify-write of one meta value in the database's own queue, when it offers one. */
  modifierMeta?(cle: string, calcul: (ancien: unknown) => { valeur: unknown } | null): Promise<boolean>;
  /** `neuve`: the id was made just now (`nouvelId`), no row of it is looked for. */
  localUpsert(table: string, id: string, row: Colonnes, options?: { neuve?: boolean }): Promise<void> | void;
  localDelete(table: string, id: string): Promise<void> | void;
  writeRow(table: string, id: string, patch: Colonnes): Promise<void> | void;
  removeRow(table: string, id: string): Promise<void> | void;
  noterSuppression(table: string, id: string, deckId?: string): void;
  /** Runs synchronous writes that belong together as one store transaction, when the database offers it. */
  ensemble?<T>(fn: () => T): T;
  /** Runs writes as one bulk section, when the database offers it. */
  withBulkWrites?<R>(fn: () => Promise<R>): Promise<R>;
  notifierChangement?(): void;
  /**
   * Calls `rappel` after every change of the tables (the window's change
   * events), when the database tells of them; answers the unsubscription.
   */
  ecouterChangements?(rappel: () => void): () => void;
  nouvelId(): string;
  maintenant(): Instant;
  hasard(): number;
}

/** Scope of the backlog tools: one deck, one subject, or every deck. */
export interface PorteeRetard {
  deckId?: string | null;
  subjectId?: string | null;
}

export const ERREUR_DECK_DISPARU = "Ce deck n'existe plus. Choisis un autre deck avant d'enregistrer.";
export const ERREUR_NOTE_INTROUVABLE = "Note introuvable.";
/** The meta key of the notes buried today (kept on this device). */
export const CLE_ENTERREES = "enterrees";

interface Enterrees {
  jour: string;
  noteIds: string[];
}

function lireEnterrees(valeur: unknown, aujourdhui: string): Set<string> {
  if (valeur === null || typeof valeur !== "object") return new Set();
  const v = valeur as Partial<Enterrees>;
  if (v.jour !== aujourdhui || !Array.isArray(v.noteIds)) return new Set();
  return new Set(v.noteIds.filter((id): id is string => typeof id === "string"));
}

export function creerOperationsDecks(acces: AccesDecks) {
  const valeurs = (table: string): Iterable<Ligne> => (acces.valeurs ? acces.valeurs(table) : acces.getAllSync(table));
  const vive = (table: string, id: unknown): Ligne | undefined => {
    if (typeof id !== "string") return undefined;
    const row = acces.getSync(table, id);
    return vivante(row) ? row : undefined;
  };

  const journal = new IndexDesRevisions({
    taille: () => acces.count("review_logs"),
    lignes: () => valeurs("review_logs"),
    get: (id) => acces.getSync("review_logs", id),
    compacte: () => acces.compacte?.("review_logs") as VueDesRevisions | undefined,
    ...(acces.version && acces.touchees
      ? {
          version: () => acces.version!("review_logs"),
          touchees: (depuis: number) => acces.touchees!("review_logs", depuis),
        }
      : {}),
  });

  // The queue's card entries: the cards table followed row by row, the notes
  // table followed for the notes that changed (their cards are looked up
  // again: a note moved to another deck or deleted moves its cards).
  const { version, touchees } = acces;
  const source = (table: string) => ({
    lignes: () => valeurs(table),
    taille: () => acces.count(table),
    ...(version && touchees
      ? {
          version: () => version.call(acces, table),
          touchees: (depuis: number) => touchees.call(acces, table, depuis),
          ligne: (id: string) => acces.getSync(table, id),
        }
      : {}),
  });
  const groupes = new CartesParDeck((noteId) => vive("notes", noteId));
  const cartesSuivies = new SuiviTable<EntreeCarte, Ligne>(
    source("cards"),
    (card) => lireEntreeCarte(card, vive("notes", card.note_id), 0),
    groupes,
    // An entry holds its card's note: slices read before a change of the notes are read again.
    version ? { cleDeLecture: () => version.call(acces, "notes") } : {},
  );
  const notesChangees = new Set<string>();
  let toutesLesNotes = false;
  const notesSuivies = new SuiviTable<string, Ligne>(source("notes"), (note) => note.id, {
    ajouter: (id) => notesChangees.add(id),
    retirer: (id) => notesChangees.add(id),
    reconstruire: () => {
      toutesLesNotes = true;
    },
  });
  let premiereVue = true;
  const suitChangements = acces.ecouterChangements !== undefined;
  // Inside this window's own writes of cards and logs, which the indexes take
  // in themselves: their change events mark nothing.
  let propres = 0;
  acces.ecouterChangements?.(() => {
    if (propres > 0) return;
    cartesSuivies.marquer();
    notesSuivies.marquer();
    journal.marquer();
  });
  if (suitChangements) journal.suivreLesChangements();

  /**
   * Writes whole card rows (and what `autres` writes with them, review logs
   * that the log index is told of) as this window's own: the card follower
   * takes the new rows in place of the old ones without walking the table.
   */
  function ecrireCartes<T>(cartes: readonly { id: string; colonnes: Colonnes }[], autres: () => T): { ecritures: unknown[]; resultat: T } {
    const avant = cartes.map(({ id }) => acces.getSync("cards", id));
    propres++;
    let ecritures: unknown[];
    let resultat: T;
    try {
      ecritures = cartes.map(({ id, colonnes }) => acces.localUpsert("cards", id, colonnes));
      resultat = journal.ecrituresPropres(autres);
    } finally {
      propres--;
    }
    cartes.forEach(({ id }, i) => {
      const ancienne = avant[i];
      const nouvelle = acces.getSync("cards", id);
      if (ancienne && nouvelle) cartesSuivies.remplacee(ancienne, nouvelle);
      else cartesSuivies.marquer();
    });
    return { ecritures, resultat };
  }

  /** The card entries by deck, up to date with the tables. */
  function vueDesCartes(): CartesParDeck {
    const debut = performance.now();
    try {
      return vueAJour();
    } finally {
      mesurer("vue des cartes", debut);
    }
  }

  function vueAJour(): CartesParDeck {
    if (!suitChangements) {
      cartesSuivies.marquer();
      notesSuivies.marquer();
    }
    const entrees = cartesSuivies.entrees();
    notesSuivies.aJour();
    // The first build read the notes as they are.
    if (premiereVue) premiereVue = false;
    else if (toutesLesNotes) groupes.toutesLesNotesChangees(entrees);
    else if (notesChangees.size > 0) groupes.notesChangees(notesChangees);
    toutesLesNotes = false;
    notesChangees.clear();
    return groupes;
  }

  // ---- Study settings ----

  function reglages(): TableDesReglages {
    return new TableDesReglages(valeurs("study_config"));
  }

  function globalStudyConfig(): StudySettings {
    return reglages().globales();
  }

  function studyConfigFor(deckId?: string | null): StudySettings {
    return reglages().pour(deckId ?? null);
  }

  function hasOwnStudyConfig(deckId: string): boolean {
    return reglages().aSesReglages(deckId);
  }

  async function saveStudyConfig(deckId: string | null, patch: Partial<StudySettings>): Promise<void> {
    const effectifs = deckId === null ? globalStudyConfig() : studyConfigFor(deckId);
    const apres = appliquerPatch(effectifs, patch);
    const row = ligneDeReglages(valeurs("study_config"), deckId);
    await acces.writeRow("study_config", row ? row.id : acces.nouvelId(), {
      deck_id: deckId,
      ...studySettingsToColumns(apres),
    });
  }

  async function ensureOwnStudyConfig(deckId: string): Promise<void> {
    if (!hasOwnStudyConfig(deckId)) await saveStudyConfig(deckId, {});
  }

  async function dropOwnStudyConfig(deckId: string): Promise<void> {
    const ids = [...valeurs("study_config")]
      .filter((row) => vivante(row) && row.deck_id !== null && row.deck_id !== undefined && String(row.deck_id) === deckId)
      .map((row) => row.id);
    for (const id of ids) await acces.removeRow("study_config", id);
  }

  // ---- Notes and cards ----

  /** Live cards of a note. */
  function cartesDeLaNote(noteId: string): Ligne[] {
    const out: Ligne[] = [];
    for (const card of valeurs("cards")) if (card.note_id === noteId && vivante(card)) out.push(card);
    return out;
  }

  /**
   * Writes a note; a note that did not exist gets one new card per template
   * index. An existing note is overwritten and its cards are left alone.
   * Answers the number of cards the note yields.
   */
  async function upsertFlashNote(
    noteId: string,
    deckId: string,
    type: string,
    fields: NoteFields,
    sourceDocumentId?: string | null,
  ): Promise<number> {
    if (!vive("decks", deckId)) throw new Error(traduire(ERREUR_DECK_DISPARU));
    const existait = acces.getSync("notes", noteId) !== undefined;
    await acces.writeRow("notes", noteId, {
      deck_id: deckId,
      type,
      fields,
      source_document_id: sourceDocumentId ?? null,
      source_chunk_id: null,
      notion_id: null,
      ai_generated: false,
    });
    const indexes = templateIndexes(type, fields);
    if (!existait) {
      const maintenant = iso(acces.maintenant());
      for (const i of indexes) {
        const id = acces.nouvelId();
        await acces.writeRow("cards", id, newCardRow(id, noteId, i, maintenant));
      }
    }
    return indexes.length;
  }

  /**
   * Saves an edit of a note's fields. The fields the note's editor does not
   * show are kept; then the cards follow the content they test (a removed
   * cloze number or mask loses its card, the others keep their schedule and
   * take their new index; a new one gets a new card).
   */
  async function updateFlashNoteFields(noteId: string, fields: NoteFields): Promise<void> {
    const note = acces.getSync("notes", noteId);
    if (!note) throw new Error(traduire(ERREUR_NOTE_INTROUVABLE));
    const avant = champsDe(note.fields);
    const apres = champsApresEdition(note.type, avant, fields);
    await acces.writeRow("notes", noteId, { fields: apres });

    const cartes = cartesDeLaNote(noteId).map((card) => ({ id: card.id, index: indexDeModele(card) }));
    const plan = planCartes(note.type, avant, apres, cartes);
    for (const { id, de, vers } of plan.gardees) if (de !== vers) await acces.writeRow("cards", id, { template_index: vers });
    for (const id of plan.supprimees) await acces.removeRow("cards", id);
    const maintenant = iso(acces.maintenant());
    for (const i of plan.nouvelles) {
      const id = acces.nouvelId();
      await acces.writeRow("cards", id, newCardRow(id, noteId, i, maintenant));
    }
  }

  /** Deletes a note and its cards; the note's deletion is logged with its deck. */
  async function removeFlashNote(noteId: string): Promise<void> {
    const note = acces.getSync("notes", noteId);
    const deckId = note ? texteOuNull(note.deck_id) : null;
    acces.noterSuppression("notes", noteId, deckId ?? undefined);
    await acces.removeRow("notes", noteId);
    const cartes = [...valeurs("cards")].filter((c) => c.note_id === noteId).map((c) => c.id);
    for (const id of cartes) await acces.removeRow("cards", id);
  }

  /** Deletes a deck, its notes and their cards. Review logs, settings and deadlines stay. */
  async function removeDeckCascade(deckId: string): Promise<void> {
    acces.noterSuppression("decks", deckId);
    await acces.removeRow("decks", deckId);
    const notes = [...valeurs("notes")].filter((n) => n.deck_id === deckId).map((n) => n.id);
    for (const id of notes) {
      acces.noterSuppression("notes", id, deckId);
      await acces.removeRow("notes", id);
    }
    const dansLeDeck = new Set(notes);
    const cartes = [...valeurs("cards")].filter((c) => typeof c.note_id === "string" && dansLeDeck.has(c.note_id));
    for (const c of cartes) await acces.removeRow("cards", c.id);
  }

  // ---- Grading ----

  const ensemble = <T>(fn: () => T): T => (acces.ensemble ? acces.ensemble(fn) : fn());

  function deckDeLaCarte(card: Ligne): string | null | undefined {
    const note = vive("notes", card.note_id);
    return note ? texteOuNull(note.deck_id) : undefined;
  }

  /** Grades a card (rating 1 to 4); nothing when the card does not exist. */
  async function reviewCardLocal(cardId: string, note: Note, dureeMs?: number | null): Promise<ReviewResult | null> {
    const card = acces.getSync("cards", cardId);
    if (!card) return null;
    const deckId = deckDeLaCarte(card);
    const maintenant = acces.maintenant();
    journal.synchroniser(maintenant);
    const logId = acces.nouvelId();
    const notation = noterCarte({
      carte: card,
      note,
      maintenant,
      reglages: studyConfigFor(deckId ?? null),
      dureeMs: typeof dureeMs === "number" && Number.isFinite(dureeMs) ? Math.round(dureeMs) : null,
      logId,
    });
    // The card and its review log go to the store in one transaction.
    const { ecritures, resultat: ecritureLog } = ensemble(() =>
      ecrireCartes([{ id: cardId, colonnes: notation.carte }], () => {
        const ecriture = acces.localUpsert("review_logs", logId, notation.log, { neuve: true });
        const ecrit = acces.getSync("review_logs", logId);
        if (ecrit) journal.apresAjout(ecrit as LigneRevision);
        return ecriture;
      }),
    );
    await Promise.all(ecritures);
    await ecritureLog;
    return notation.resultat;
  }

  /** Puts a card back as it was before a grade and removes that grade's log. */
  async function undoReviewLocal(undo: AnnulationNote): Promise<void> {
    const maintenant = acces.maintenant();
    journal.synchroniser(maintenant);
    const carte = acces.getSync("cards", undo.cardId) ? [{ id: undo.cardId, colonnes: { ...cardColumns(undo.before), id: undo.cardId } }] : [];
    const log = acces.getSync("review_logs", undo.logId);
    const { ecritures, resultat: suppression } = ensemble(() =>
      ecrireCartes(carte, () => {
        const attente = acces.localDelete("review_logs", undo.logId);
        if (log) journal.apresSuppression(log as LigneRevision);
        return attente;
      }),
    );
    await Promise.all(ecritures);
    await suppression;
  }

  // ---- Card tools ----

  async function ecrireCarte(card: Ligne, patch: Colonnes): Promise<void> {
    const { ecritures } = ecrireCartes([{ id: card.id, colonnes: cardColumns({ ...card, ...patch, id: card.id }) }], () => undefined);
    await Promise.all(ecritures);
  }

  /** Sets a card aside (or back); false when the card does not exist. */
  async function suspendCardLocal(cardId: string, suspendre: boolean): Promise<boolean> {
    const card = acces.getSync("cards", cardId);
    if (!card) return false;
    await ecrireCarte(card, { suspended: suspendre });
    return true;
  }

  /** Sets every live card of a note aside (or back); answers how many changed. */
  async function suspendNoteLocal(noteId: string, suspendre: boolean): Promise<number> {
    let n = 0;
    for (const card of cartesDeLaNote(noteId)) {
      if (vrai(card.suspended) === suspendre) continue;
      await ecrireCarte(card, { suspended: suspendre });
      n++;
    }
    return n;
  }

  // Burials of this window run one after another: without the database's
  // own read-modify-write, two quick burials would each read the old set.
  let chaineEnterrees: Promise<unknown> = Promise.resolve();

  function modifierEnterrees(calcul: (ids: Set<string>) => boolean): Promise<void> {
    const suite = chaineEnterrees.then(() => ecrireEnterrees(calcul));
    chaineEnterrees = suite.catch(() => undefined);
    return suite;
  }

  async function ecrireEnterrees(calcul: (ids: Set<string>) => boolean): Promise<void> {
    const jour = dateLocale(acces.maintenant());
    const appliquer = (ancien: unknown): { valeur: unknown } | null => {
      const ids = lireEnterrees(ancien, jour);
      return calcul(ids) ? { valeur: { jour, noteIds: [...ids] } satisfies Enterrees } : null;
    };
    if (acces.modifierMeta) {
      await acces.modifierMeta(CLE_ENTERREES, appliquer);
      return;
    }
    const nouveau = appliquer(await acces.getMeta(CLE_ENTERREES));
    if (nouveau) await acces.setMeta(CLE_ENTERREES, nouveau.valeur);
  }

  /** Buries a note until local midnight. */
  async function buryNote(noteId: string): Promise<void> {
    await modifierEnterrees((ids) => {
      ids.add(noteId);
      return true;
    });
  }

  /** Unburies a note; writes only when it was buried. */
  async function unburyNote(noteId: string): Promise<void> {
    await modifierEnterrees((ids) => ids.delete(noteId));
  }

  /** Note ids buried today. */
  async function notesEnterrees(): Promise<Set<string>> {
    return lireEnterrees(await acces.getMeta(CLE_ENTERREES), dateLocale(acces.maintenant()));
  }

  function predicatRetard(portee: PorteeRetard): (card: Ligne) => boolean {
    if (portee.deckId) return (card) => deckDeLaCarte(card) === portee.deckId;
    if (portee.subjectId) {
      const ctx = { deck: (id: string) => vive("decks", id), chapitre: (id: string) => vive("chapters", id) };
      return (card) => {
        const deck = deckDeLaCarte(card);
        return deck != null && sujetDuDeck(ctx, deck) === portee.subjectId;
      };
    }
    return () => true;
  }

  async function ecrireEcheances(plan: readonly { id: string; due: string }[]): Promise<void> {
    const ecrire = async (): Promise<void> => {
      for (const { id, due } of plan) {
        const card = acces.getSync("cards", id);
        if (card) await ecrireCarte(card, { due });
      }
    };
    if (plan.length > 1 && acces.withBulkWrites) {
      await acces.withBulkWrites(ecrire);
      acces.notifierChangement?.();
    } else {
      await ecrire();
    }
  }

  /** Moves the due dates of the reviewed cards of a scope by whole days; answers the count. */
  async function reporterEcheances(portee: PorteeRetard, jours: number): Promise<number> {
    const plan = planReporter(valeurs("cards"), predicatRetard(portee), jours);
    await ecrireEcheances(plan);
    return plan.length;
  }

  /** Spreads the overdue reviewed cards of a scope over a number of days; answers the count. */
  async function etalerLeRetard(portee: PorteeRetard, jours: number): Promise<number> {
    const plan = planEtaler(valeurs("cards"), predicatRetard(portee), jours, acces.maintenant());
    await ecrireEcheances(plan);
    return plan.length;
  }

  /** Puts a card back to new (its review logs stay); false when it does not exist. */
  async function repartirDeZero(cardId: string): Promise<boolean> {
    const card = acces.getSync("cards", cardId);
    if (!card) return false;
    await ecrireCarte(card, colonnesCarteNeuve(iso(acces.maintenant())));
    return true;
  }

  function nextDueLocal(deckId?: string | null): ProchaineEcheance {
    return prochaineEcheance(valeurs("cards"), deckDeLaCarte, deckId ?? null, acces.maintenant());
  }

  /** The review logs of a card, from the index. */
  function logsDeLaCarte(cardId: string): LigneRevision[] {
    return journal.deLaCarte(acces.maintenant(), cardId);
  }

  /** The recent history of one card, for its beads. */
  function historiqueDeCarte(cardId: string): HistoireCarte {
    const maintenant = acces.maintenant();
    const card = acces.getSync("cards", cardId);
    const revues = journal.deLaCarte(maintenant, cardId).map((l) => ({ reviewedAt: l.reviewed_at, rating: l.rating }));
    return cardHistory(revues, card?.due ?? null, maintenant);
  }

  function cartesMaudites(): CarteMaudite[] {
    const maintenant = acces.maintenant();
    return listerCartesMaudites({
      cartes: valeurs("cards"),
      note: (id) => vive("notes", id),
      deck: (id) => vive("decks", id),
      logsDe: journal.parCartes(maintenant),
      maintenant,
    });
  }

  // ---- The queue ----

  function contexte(maintenant: Instant, enterrees: ReadonlySet<string>): ContexteFile {
    const table = reglages();
    let logsDuJour: LigneRevision[] | null = null;
    return {
      maintenant,
      cartes: { [Symbol.iterator]: () => valeurs("cards")[Symbol.iterator]() },
      vue: vueDesCartes(),
      carte: (id) => acces.getSync("cards", id),
      note: (id) => vive("notes", id),
      deck: (id) => vive("decks", id),
      chapitre: (id) => vive("chapters", id),
      evenements: () => valeurs("calendar_events"),
      // Read only by the questions that need today's logs (not the band counts).
      get logsDuJour() {
        if (logsDuJour === null) {
          const debut = performance.now();
          logsDuJour = journal.duJour(maintenant);
          mesurer("revisions du jour", debut);
        }
        return logsDuJour;
      },
      enterrees,
      reglages: (deckId) => table.pour(deckId),
      hasard: acces.hasard,
    };
  }

  async function buildStudyQueue(options: QueueOptions = {}): Promise<StudyQueueItem[]> {
    const enterrees = options.sansEnterrement ? new Set<string>() : await notesEnterrees();
    const ctx = contexte(acces.maintenant(), enterrees);
    // Today's logs are read within (their own measure): the choice is the rest.
    const debut = performance.now();
    try {
      return construireFile(ctx, options);
    } finally {
      mesurer("choix de la file", debut);
    }
  }

  function comptesParTranche(portee: Portee = {}): ComptesParTranche {
    return compterParTranche(contexte(acces.maintenant(), new Set()), portee);
  }

  function plafondsDuJour(deckId?: string | null, instant?: Instant): PlafondsDuJour {
    return calculerPlafonds(contexte(instant ?? acces.maintenant(), new Set()), deckId ?? null);
  }

  /**
   * Builds the review-log index and the card entries ahead of the first
   * queue (the database has just loaded): a million logs take a tenth of a
   * second to index, a hundred thousand cards a few hundredths.
   */
  function prechauffer(): void {
    for (const etape of etapesDePrechauffage) while (etape() === false);
    while (!trierLesPaquets());
  }

  /**
   * The same, one step at a time: the page runs each call in a task of its
   * own, and calls a step again while it answers false. The review logs are
   * indexed a few milliseconds at a time (a million of them took 90–570 ms
   * in one task, which a click right after start waited for). The card entries are
   * read a slice of `CARTES_PAR_TRANCHE` at a time.
   */
  const etapesDePrechauffage: readonly (() => boolean | void)[] = [
    () => journal.preparer(acces.maintenant(), performance.now() + DUREE_TRANCHE_JOURNAL_MS, () => performance.now()),
    () => cartesSuivies.preparer(CARTES_PAR_TRANCHE),
  ];

  /**
   * Sorts the decks' card entries into queue order, whole decks of about
   * `CARTES_PAR_TRANCHE` entries a call; true once none is left. Until then a
   * queue reads an unsorted deck off a heap (see `CartesParDeck`), so the
   * page runs these in calm moments only.
   */
  function trierLesPaquets(): boolean {
    return vueDesCartes().trierEnAttente(CARTES_PAR_TRANCHE);
  }

  return {
    prechauffer,
    etapesDePrechauffage,
    trierLesPaquets,
    // settings
    globalStudyConfig,
    studyConfigFor,
    hasOwnStudyConfig,
    saveStudyConfig,
    ensureOwnStudyConfig,
    dropOwnStudyConfig,
    // notes and cards
    upsertFlashNote,
    updateFlashNoteFields,
    removeFlashNote,
    removeDeckCascade,
    // grading and card tools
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
    // queue
    buildStudyQueue,
    comptesParTranche,
    plafondsDuJour,
    /** The review-log index and the card follower, for tests and benchmarks. */
    journal,
    cartesSuivies,
  };
}

export type OperationsDecks = ReturnType<typeof creerOperationsDecks>;
