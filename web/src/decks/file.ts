// The study queue and the daily caps.
//
// `buildStudyQueue` decides which cards a session serves and in which order:
// due cards of one deck, of several decks or of all decks, filtered by
// difficulty band, with buried notes and same-day siblings held back, cut by
// the daily caps (and, for one deck of a subject with a dated exam, by the
// exam cap), then ordered by the session order. Everything it reads comes in
// through `ContexteFile`, including the instant and the random source, so the
// rules can be checked at any time of any day.
//
// The cards are read as entries (`EntreeCarte`: the due date as a sortable
// text, the flags, the band, the live note and its deck), grouped by deck
// (`VueCartes`). The page keeps that view per change (index-cartes.ts), so a
// fetch for one deck reads that deck's cards only and no fetch reads a card
// row again; without it, the view is made from the rows in one pass.
import type { FSRS } from "ts-fsrs";
import { indexDeModele, texteOuNull, vivante, vrai, type Ligne } from "./lignes";
import { champsDe, type NoteFields } from "./notes";
import { CARD_STATES, previewDues, schedulerForRetention } from "./planificateur";
import type { StudySettings } from "./reglages";
import { JOUR_MS, estIsoCanonique, iso, lireInstant, type Instant } from "./temps";

/** Difficulty bands, in their fixed order. */
export const BANDS = ["nouvelle", "facile", "moyenne", "difficile", "tres_difficile"] as const;
export type Band = (typeof BANDS)[number];

export const BAND_LABELS: Readonly<Record<Band, string>> = {
  nouvelle: "Nouvelles",
  facile: "Faciles",
  moyenne: "Moyennes",
  difficile: "Difficiles",
  tres_difficile: "Très difficiles",
};

export type BandCounts = Record<Band, number>;

export function emptyBandCounts(): BandCounts {
  return { nouvelle: 0, facile: 0, moyenne: 0, difficile: 0, tres_difficile: 0 };
}

/** The band of a card: new (or never reviewed), else by difficulty. */
export function bandOfCard(card: Readonly<Record<string, unknown>>): Band {
  const reps = card.reps;
  if (card.state === "new" || typeof reps !== "number" || Number.isNaN(reps) || reps === 0) return "nouvelle";
  const d = typeof card.difficulty === "number" && Number.isFinite(card.difficulty) ? card.difficulty : 0;
  if (d >= 8) return "tres_difficile";
  if (d >= 6) return "difficile";
  if (d >= 4) return "moyenne";
  return "facile";
}

/**
 * Reads a band filter ("facile,difficile"): known names in the fixed order;
 * an empty result or all five bands mean no filter (null).
 */
export function parseBandFilter(texte: string | null | undefined): Set<Band> | null {
  if (!texte) return null;
  const noms = new Set(texte.split(",").map((s) => s.trim()));
  const bandes = BANDS.filter((b) => noms.has(b));
  return bandes.length === 0 || bandes.length === BANDS.length ? null : new Set(bandes);
}

/** Writes a band filter: its bands in the fixed order, joined by ",". */
export function writeBandFilter(bandes: Iterable<Band>): string {
  const set = new Set(bandes);
  return BANDS.filter((b) => set.has(b)).join(",");
}

/** A card counts as new when its state is "new" or not one of the four states. */
export function estNouvelle(card: Readonly<Record<string, unknown>>): boolean {
  return card.state === "new" || !(CARD_STATES as readonly unknown[]).includes(card.state);
}

/** The due instant of a card; a due that is not a readable text is the epoch (always due). */
export function dueDe(card: Readonly<Record<string, unknown>>): Instant {
  return typeof card.due === "string" ? (lireInstant(card.due) ?? 0) : 0;
}

const EPOQUE = "1970-01-01T00:00:00.000Z";
const PLUS_TOT = "0000-01-01T00:00:00.000Z";
const PLUS_TARD = "9999-12-31T23:59:59.999Z";

/**
 * The due date of a card as a text that sorts like the instant: the stored
 * text itself when it has the canonical form (as every date this program
 * writes), else the canonical form of what it reads as. The queue compares
 * and sorts these instead of parsing a date per card and per fetch.
 */
export function cleDeDue(card: Readonly<Record<string, unknown>>): string {
  const d = card.due;
  if (typeof d !== "string") return EPOQUE;
  if (estIsoCanonique(d)) return d;
  const ms = lireInstant(d);
  if (ms === null) return EPOQUE;
  const texte = iso(Math.max(-62167219200000, Math.min(253402300799999, ms)));
  return texte.length === 24 ? texte : ms < 0 ? PLUS_TOT : PLUS_TARD;
}

export interface QueueOptions {
  deckId?: string | null;
  deckIds?: readonly string[] | null;
  /** Default 50, at most 500; 0 means an empty queue. */
  limit?: number | null;
  cram?: boolean;
  shuffle?: boolean;
  tranches?: ReadonlySet<Band> | readonly Band[] | null;
  sansEnterrement?: boolean;
}

export interface StudyQueueItem {
  cardId: string;
  templateIndex: number;
  noteId: string;
  noteType: string;
  fields: NoteFields;
  preview: Record<"1" | "2" | "3" | "4", string>;
  badge?: string;
  badgeCouleur?: string | null;
}

/**
 * A card as the queue reads it. `note` and `deck` are the card's live note
 * and that note's deck when the entry was made (or the notes last changed).
 */
export interface EntreeCarte {
  readonly card: Ligne;
  /** `cleDeDue` of the card. */
  readonly due: string;
  readonly vive: boolean;
  /** Live and not set aside: a card the queue may serve. */
  readonly servable: boolean;
  /** The state is exactly "new" (the exam cap and the end-of-session caps). */
  readonly etatNew: boolean;
  /** Counts as new for the queue's caps (`estNouvelle`). */
  readonly nouvelle: boolean;
  readonly bande: Band;
  note: Ligne | undefined;
  deck: string | null;
  /** Place in the table's order: equal due dates keep it. */
  rang: number;
}

/** The entry of a card row with its live note (or none), at a place in table order. */
export function lireEntreeCarte(card: Ligne, note: Ligne | undefined, rang: number): EntreeCarte {
  const vive = vivante(card);
  return {
    card,
    due: cleDeDue(card),
    vive,
    servable: vive && !vrai(card.suspended),
    etatNew: card.state === "new",
    nouvelle: estNouvelle(card),
    bande: bandOfCard(card),
    note,
    deck: note ? deckDeNote(note) : null,
    rang,
  };
}

/** Queue order of two entries: by due date, then by place in the table. */
export function avantDansLaFile(a: EntreeCarte, b: EntreeCarte): number {
  return a.due < b.due ? -1 : a.due > b.due ? 1 : a.rang - b.rang;
}

/**
 * The card entries grouped by the deck of their live note. Only entries with
 * a live note are in a view; `decks` null means every deck (and cards of
 * notes without a deck).
 */
export interface VueCartes {
  /** Visits the entries of the decks, in any order. */
  parcourir(decks: ReadonlySet<string> | null, visite: (e: EntreeCarte) => void): void;
  /** The entries of the decks counted as new (`nouvelle`) or the others, in queue order. */
  enOrdre(decks: ReadonlySet<string> | null, nouvelles: boolean): Iterable<EntreeCarte>;
  /** The entries of a note (in a view, its note is live). */
  deLaNote(noteId: string): Iterable<EntreeCarte>;
  /** Per band, the servable entries of the decks, and those due at `maintenantIso` or earlier. */
  comptes(decks: ReadonlySet<string> | null, maintenantIso: string): ComptesParTranche;
  /** The live entries in the state "new" of the decks, set aside ones included. */
  neuvesVives(decks: ReadonlySet<string> | null): number;
  /** The decks that have entries. */
  decks(): Iterable<string>;
}

/** A view made from the rows at once (when the caller keeps none). */
export function vueDesLignes(cartes: Iterable<Ligne>, note: (id: string) => Ligne | undefined): VueCartes {
  const groupes = new Map<string | null, EntreeCarte[]>();
  const parNote = new Map<string, EntreeCarte[]>();
  let rang = 0;
  for (const card of cartes) {
    const noteId = card.note_id;
    const n = typeof noteId === "string" ? note(noteId) : undefined;
    const e = lireEntreeCarte(card, n, rang++);
    if (!n) continue;
    const groupe = groupes.get(e.deck);
    if (groupe) groupe.push(e);
    else groupes.set(e.deck, [e]);
    const soeurs = parNote.get(n.id);
    if (soeurs) soeurs.push(e);
    else parNote.set(n.id, [e]);
  }
  const parcourir = (decks: ReadonlySet<string> | null, visite: (e: EntreeCarte) => void): void => {
    if (decks === null) for (const groupe of groupes.values()) groupe.forEach((e) => visite(e));
    else for (const d of decks) groupes.get(d)?.forEach((e) => visite(e));
  };
  return {
    parcourir,
    enOrdre(decks, nouvelles) {
      const liste: EntreeCarte[] = [];
      parcourir(decks, (e) => {
        if (e.nouvelle === nouvelles) liste.push(e);
      });
      return liste.sort(avantDansLaFile);
    },
    deLaNote: (noteId) => parNote.get(noteId) ?? [],
    comptes(decks, maintenantIso) {
      const parTranche = emptyBandCounts();
      const parTrancheDues = emptyBandCounts();
      parcourir(decks, (e) => {
        if (!e.servable) return;
        parTranche[e.bande]++;
        if (e.due <= maintenantIso) parTrancheDues[e.bande]++;
      });
      return { parTranche, parTrancheDues };
    },
    neuvesVives(decks) {
      let n = 0;
      parcourir(decks, (e) => {
        if (e.vive && e.etatNew) n++;
      });
      return n;
    },
    *decks() {
      for (const d of groupes.keys()) if (d !== null) yield d;
    },
  };
}

/** What the queue reads, gathered by the caller. */
export interface ContexteFile {
  maintenant: Instant;
  /** Every card row. */
  cartes: Iterable<Ligne>;
  /** The cards as entries, kept by the caller; made from `cartes` when absent. */
  vue?: VueCartes;
  carte(id: string): Ligne | undefined;
  /** Live rows by id (undefined for a missing or deleted one). */
  note(id: string): Ligne | undefined;
  deck(id: string): Ligne | undefined;
  chapitre(id: string): Ligne | undefined;
  /** Calendar events (any; the exam cap picks its own). */
  evenements(): Iterable<Ligne>;
  /** Review logs reviewed at or after today's local midnight. */
  logsDuJour: readonly Ligne[];
  /** Note ids buried today. */
  enterrees: ReadonlySet<string>;
  /** Settings of a deck (null: the global settings). */
  reglages(deckId: string | null): StudySettings;
  /** Uniform random numbers in [0, 1). */
  hasard(): number;
}

/** Scope of a question: one deck, several decks, or every deck. */
export interface Portee {
  deckId?: string | null;
  deckIds?: readonly string[] | null;
}

function deckIdsDe(portee: Portee): Set<string> | null {
  if (portee.deckId) return new Set([portee.deckId]);
  const ids = (portee.deckIds ?? []).filter((d) => typeof d === "string" && d !== "");
  return ids.length > 0 ? new Set(ids) : null;
}

/** The live note of a card, or undefined when the note is missing or deleted. */
function noteDe(ctx: ContexteFile, card: Ligne): Ligne | undefined {
  const noteId = card.note_id;
  return typeof noteId === "string" ? ctx.note(noteId) : undefined;
}

function deckDeNote(note: Ligne): string | null {
  return texteOuNull(note.deck_id);
}

/** The subject of a deck: its own, else its chapter's, else none. */
export function sujetDuDeck(ctx: Pick<ContexteFile, "deck" | "chapitre">, deckId: string | null): string | null {
  if (deckId === null) return null;
  const deck = ctx.deck(deckId);
  if (!deck) return null;
  const propre = texteOuNull(deck.subject_id);
  if (propre) return propre;
  const chapitreId = texteOuNull(deck.chapter_id);
  const chapitre = chapitreId ? ctx.chapitre(chapitreId) : undefined;
  return chapitre ? texteOuNull(chapitre.subject_id) : null;
}

function vueDe(ctx: ContexteFile): VueCartes {
  return ctx.vue ?? vueDesLignes(ctx.cartes, (id) => ctx.note(id));
}

/** A test of whether a card is in scope (its note live, its deck in the scope). */
function dansLaPortee(ctx: ContexteFile, portee: Portee): (card: Ligne) => boolean {
  const decks = deckIdsDe(portee);
  return (card) => {
    const note = noteDe(ctx, card);
    if (!note) return false;
    if (decks === null) return true;
    const deck = deckDeNote(note);
    return deck !== null && decks.has(deck);
  };
}

interface Restes {
  nouvelles: number | null;
  revisions: number | null;
}

/** What the daily caps leave for today, from today's logs of cards in scope. */
function plafondsRestants(ctx: ContexteFile, reglages: StudySettings, dedans: (card: Ligne) => boolean): Restes {
  const capN = reglages.nouvellesParJour;
  const capR = reglages.revisionsParJour;
  if (capN === null && capR === null) return { nouvelles: null, revisions: null };
  let n = 0;
  let r = 0;
  for (const log of ctx.logsDuJour) {
    const cardId = log.card_id;
    const card = typeof cardId === "string" ? ctx.carte(cardId) : undefined;
    if (!card || !vivante(card) || !dedans(card)) continue;
    if (log.state_before === "new") n++;
    else r++;
  }
  return {
    nouvelles: capN === null ? null : Math.max(0, capN - n),
    revisions: capR === null ? null : Math.max(0, capR - r),
  };
}

/** Note ids with a review log today. */
function notesVuesAujourdhui(ctx: ContexteFile): Set<string> {
  const notes = new Set<string>();
  for (const log of ctx.logsDuJour) {
    const cardId = log.card_id;
    const card = typeof cardId === "string" ? ctx.carte(cardId) : undefined;
    const noteId = card?.note_id;
    if (typeof noteId === "string") notes.add(noteId);
  }
  return notes;
}

/**
 * The next exam of a deck's subject (an exam event not over yet, the
 * earliest to start): the subject and the days left, at least 1. The exam
 * cap of the deck spreads the new cards of the subject over those days,
 * minus the new cards done today.
 */
interface Examen {
  sujet: string;
  jours: number;
  /** The decks of the subject among those that have cards. */
  decks: Set<string>;
  /** Whether a card's note belongs to a deck of the subject (memoised per deck). */
  duSujet(note: Ligne | undefined): boolean;
}

function examenDuDeck(ctx: ContexteFile, vue: VueCartes, deckId: string): Examen | null {
  const sujet = sujetDuDeck(ctx, deckId);
  if (sujet === null) return null;
  const maintenant = ctx.maintenant;
  let debut: Instant | null = null;
  for (const ev of ctx.evenements()) {
    if (!vivante(ev) || !vrai(ev.is_exam) || ev.subject_id !== sujet) continue;
    if (typeof ev.starts_at !== "string") continue;
    const start = lireInstant(ev.starts_at);
    if (start === null) continue;
    const fin = (typeof ev.ends_at === "string" ? lireInstant(ev.ends_at) : null) ?? start;
    if (fin < maintenant) continue;
    if (debut === null || start < debut) debut = start;
  }
  if (debut === null) return null;
  const sujets = new Map<string | null, string | null>();
  const decks = new Set<string>();
  for (const d of vue.decks()) if (sujetDuDeck(ctx, d) === sujet) decks.add(d);
  return {
    sujet,
    jours: Math.max(1, Math.ceil((debut - maintenant) / JOUR_MS)),
    decks,
    duSujet(note) {
      if (note === undefined) return false;
      const deck = deckDeNote(note);
      let s = sujets.get(deck);
      if (s === undefined) {
        s = sujetDuDeck(ctx, deck);
        sujets.set(deck, s);
      }
      return s === sujet;
    },
  };
}

/** The exam cap from the new cards of the subject (suspended ones included). */
function capDExamen(ctx: ContexteFile, examen: Examen, neuves: number): number {
  const parJour = Math.ceil(neuves / examen.jours);
  let faites = 0;
  for (const log of ctx.logsDuJour) {
    if (log.state_before !== "new") continue;
    const card = typeof log.card_id === "string" ? ctx.carte(log.card_id) : undefined;
    if (card && examen.duSujet(noteDe(ctx, card))) faites++;
  }
  return Math.max(0, parJour - faites);
}

/** `limit` read: a finite number (0 included) floored and cut to 500, else 50. */
export function limiteDe(limit: number | null | undefined): number {
  const l = limit ?? 50;
  return Number.isFinite(l) ? Math.min(Math.max(0, Math.floor(l)), 500) : 50;
}

function melanger<T>(liste: T[], hasard: () => number): T[] {
  for (let i = liste.length - 1; i > 0; i--) {
    const j = Math.floor(hasard() * (i + 1));
    [liste[i], liste[j]] = [liste[j]!, liste[i]!];
  }
  return liste;
}

interface Candidate {
  card: Ligne;
  note: Ligne;
}

export function buildStudyQueue(ctx: ContexteFile, options: QueueOptions = {}): StudyQueueItem[] {
  const maintenant = ctx.maintenant;
  const limite = limiteDe(options.limit);
  if (limite === 0) return [];
  const portee: Portee = { deckId: options.deckId ?? null, deckIds: options.deckIds ?? null };
  const reglages = ctx.reglages(options.deckId ?? null);
  const dedans = dansLaPortee(ctx, portee);
  const tranches = options.tranches ? new Set(options.tranches) : null;
  const filtreTranches = tranches && tranches.size > 0 && tranches.size < BANDS.length ? tranches : null;
  const enterrement = !options.sansEnterrement;
  const soeurs = enterrement && reglages.enterrerLesSoeurs;
  const vues = soeurs ? notesVuesAujourdhui(ctx) : null;
  const vue = vueDe(ctx);

  // Caps first: the selection below keeps only what they let through.
  let maxRevisions = limite;
  let maxNouvelles = limite;
  const plafonne = !options.cram && !options.shuffle;
  const examen = plafonne && options.deckId ? examenDuDeck(ctx, vue, options.deckId) : null;
  if (plafonne) {
    const restes = plafondsRestants(ctx, reglages, dedans);
    maxRevisions = Math.min(limite, restes.revisions ?? limite);
    maxNouvelles = Math.min(limite, restes.nouvelles ?? limite);
  }

  // A card in an unknown state counts as new on both sides: it is capped
  // with the new cards rather than dropped. Due dates are compared as texts
  // (see cleDeDue), never parsed.
  const maintenantIso = iso(maintenant);
  const decks = deckIdsDe(portee);
  const candidate = (e: EntreeCarte): boolean => {
    if (!e.servable || !e.note) return false;
    if (!options.cram && e.due > maintenantIso) return false;
    if (filtreTranches && !filtreTranches.has(e.bande)) return false;
    if (enterrement && ctx.enterrees.has(e.note.id)) return false;
    return !vues?.has(e.note.id);
  };

  let retenues: EntreeCarte[];
  if (options.shuffle) {
    // Every candidate of the scope, the most overdue card of each note with
    // siblings buried; then a uniform random pick of `limite`, in random order.
    const tous: EntreeCarte[] = [];
    const parNote = soeurs ? new Map<string, EntreeCarte>() : null;
    vue.parcourir(decks, (e) => {
      if (!candidate(e)) return;
      if (!parNote) tous.push(e);
      else {
        const deja = parNote.get(e.note!.id);
        if (deja === undefined || avantDansLaFile(e, deja) < 0) parNote.set(e.note!.id, e);
      }
    });
    if (parNote) tous.push(...parNote.values());
    // Table order first, so that a given random source picks the same cards.
    tous.sort((a, b) => a.rang - b.rang);
    const n = Math.min(limite, tous.length);
    for (let i = 0; i < n; i++) {
      const j = i + Math.floor(ctx.hasard() * (tous.length - i));
      [tous[i], tous[j]] = [tous[j]!, tous[i]!];
    }
    retenues = tous.slice(0, n);
  } else {
    // The reviews cut to their cap and the new cards cut to theirs, each by
    // queue order, joined, sorted and cut to the limit. Each list is read in
    // queue order and only as far as it is kept. With siblings buried, a card
    // is kept only when it is the most overdue candidate of its note, that is
    // the first one met when both lists are read side by side in queue order:
    // so they are, a list already full read on beside the other for the notes
    // it holds back there. (Asking each kept card for its siblings instead
    // needed an index of every card by note: a tenth of a second on the first
    // queue of a large vault.)
    const capExamen = examen ? capDExamen(ctx, examen, vue.neuvesVives(examen.decks)) : maxNouvelles;
    const caps = [maxRevisions, Math.min(maxNouvelles, capExamen)] as const;
    const gardees: [EntreeCarte[], EntreeCarte[]] = [[], []];
    const aRemplir = (i: 0 | 1): boolean => gardees[i].length < caps[i];
    if (aRemplir(0) || aRemplir(1)) {
      // The reviews' list (0) and the new cards' (1); a list nobody reads is never asked for.
      const suites = ([0, 1] as const).map((i) => (soeurs || aRemplir(i) ? vue.enOrdre(decks, i === 1)[Symbol.iterator]() : null));
      const suivante = (i: 0 | 1): EntreeCarte | null => {
        const r = suites[i]?.next();
        if (r === undefined || r.done || (!options.cram && r.value.due > maintenantIso)) {
          suites[i] = null;
          return null;
        }
        return r.value;
      };
      const tetes = [suivante(0), suivante(1)];
      const notesPassees = soeurs ? new Set<string>() : null;
      while ((tetes[0] !== null && aRemplir(0)) || (tetes[1] !== null && aRemplir(1))) {
        const [a, b] = tetes;
        const i: 0 | 1 = b === null || (a !== null && avantDansLaFile(a, b) < 0) ? 0 : 1;
        const e = (i === 0 ? a : b)!;
        tetes[i] = suivante(i);
        if (!candidate(e)) continue;
        if (notesPassees !== null) {
          const noteId = e.note!.id;
          if (notesPassees.has(noteId)) continue;
          notesPassees.add(noteId);
        }
        if (!aRemplir(i)) continue;
        gardees[i].push(e);
        // Without siblings to hold back, a full list is read no further.
        if (notesPassees === null && !aRemplir(i)) tetes[i] = null;
      }
    }
    retenues = [...gardees[0], ...gardees[1]].sort(avantDansLaFile).slice(0, limite);
  }
  const choisies: Candidate[] = retenues.map((e) => ({ card: e.card, note: e.note! }));
  if (!options.shuffle) {
    if (reglages.ordreSeance === "redaction") choisies.sort(ordreDeRedaction);
    else melanger(choisies, ctx.hasard);
  }

  const schedulers = new Map<string | null, FSRS>();
  const schedulerDe = (deckId: string | null): FSRS => {
    let s = schedulers.get(deckId);
    if (!s) {
      s = schedulerForRetention(ctx.reglages(deckId).exigence);
      schedulers.set(deckId, s);
    }
    return s;
  };

  return choisies.map(({ card, note }) => {
    const deckId = deckDeNote(note);
    const item: StudyQueueItem = {
      cardId: card.id,
      templateIndex: typeof card.template_index === "number" ? card.template_index : 0,
      noteId: note.id,
      noteType: typeof note.type === "string" ? note.type : "",
      fields: champsDe(note.fields),
      preview: previewDues(card, maintenant, schedulerDe(deckId)),
    };
    const deck = deckId !== null ? ctx.deck(deckId) : undefined;
    const badge = typeof deck?.badge === "string" ? deck.badge.trim() : "";
    if (deck && badge !== "") {
      item.badge = badge;
      item.badgeCouleur = texteOuNull(deck.badge_couleur);
    }
    return item;
  });
}

/** Writing order: the note's creation (else the card's), the note id, the template index. */
function ordreDeRedaction(a: Candidate, b: Candidate): number {
  const ca = texteOuNull(a.note.created_at) ?? texteOuNull(a.card.created_at) ?? "";
  const cb = texteOuNull(b.note.created_at) ?? texteOuNull(b.card.created_at) ?? "";
  if (ca !== cb) return ca < cb ? -1 : 1;
  if (a.note.id !== b.note.id) return a.note.id < b.note.id ? -1 : 1;
  return indexDeModele(a.card) - indexDeModele(b.card);
}

export interface ComptesParTranche {
  parTranche: BandCounts;
  parTrancheDues: BandCounts;
}

/** Per band: the live unsuspended cards in scope, and those due now or earlier. */
export function comptesParTranche(ctx: ContexteFile, portee: Portee = {}): ComptesParTranche {
  return vueDe(ctx).comptes(deckIdsDe(portee), iso(ctx.maintenant));
}

export interface PlafondsDuJour {
  atteint: boolean;
  nouvellesRetenues: number;
  revisionsRetenues: number;
  soeursEnterrees: number;
  reglages: StudySettings;
}

/** What the caps and the burying hold back today, for the end of a session. */
export function plafondsDuJour(ctx: ContexteFile, deckId: string | null): PlafondsDuJour {
  const reglages = ctx.reglages(deckId);
  const dedans = dansLaPortee(ctx, { deckId });
  let nouvellesDues = 0;
  let revisionsDues = 0;
  const duesParNote = new Map<string, number>();
  const maintenantIso = iso(ctx.maintenant);
  vueDe(ctx).parcourir(deckId ? new Set([deckId]) : null, (e) => {
    if (!e.servable || e.due > maintenantIso || !e.note) return;
    if (e.etatNew) nouvellesDues++;
    else revisionsDues++;
    const noteId = e.note.id;
    duesParNote.set(noteId, (duesParNote.get(noteId) ?? 0) + 1);
  });
  const restes = plafondsRestants(ctx, reglages, dedans);
  const nouvellesRetenues = restes.nouvelles === null ? 0 : Math.max(0, nouvellesDues - restes.nouvelles);
  const revisionsRetenues = restes.revisions === null ? 0 : Math.max(0, revisionsDues - restes.revisions);
  let soeursEnterrees = 0;
  if (reglages.enterrerLesSoeurs) {
    const vues = notesVuesAujourdhui(ctx);
    for (const [noteId, dues] of duesParNote) soeursEnterrees += vues.has(noteId) ? dues : dues - 1;
  }
  return {
    atteint: nouvellesRetenues + revisionsRetenues > 0,
    nouvellesRetenues,
    revisionsRetenues,
    soeursEnterrees,
    reglages,
  };
}
