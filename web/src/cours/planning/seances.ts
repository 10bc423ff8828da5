// Plan items (`study_plan_items`) as the planner shows them, and the cards to
// do per chapter beside each. Pure: rows and the current time come in.
import { jourDe, type Jour } from "./dates";

type Ligne = Readonly<Record<string, unknown>>;

export interface Seance {
  readonly id: string;
  readonly jour: Jour;
  readonly debut: number | null;
  readonly epinglee: boolean;
  readonly cartes: number | null;
  readonly chapterId: string | null;
  readonly subjectId: string | null;
  readonly titre: string;
  readonly genre: string;
  readonly raison: string | null;
  readonly minutes: number;
  readonly fait: boolean;
  readonly faitLe: string | null;
  readonly jRef: string | null;
  readonly couleur: string | null;
}

const texteOuNull = (v: unknown): string | null => (typeof v === "string" ? v : v == null ? null : String(v));
const vrai = (v: unknown): boolean => v === true || v === 1 || v === "1" || v === "true";
const vivante = (r: Ligne | undefined): r is Ligne => r !== undefined && (r.deleted_at === null || r.deleted_at === undefined);

/** A `day` that is not text is read as the local date of the instant it holds. */
export function jourDeLigne(v: unknown): Jour {
  if (typeof v === "string") return v.slice(0, 10);
  const d = new Date(v as number);
  return Number.isNaN(d.getTime()) ? "" : jourDe(d);
}

// "2025-03-10T12:00:00.000Z": instants written by this program compare as text.
const ISO_UTC = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

/** Whether a due instant is now or earlier; an unreadable one is not. */
function echue(due: unknown, maintenant: number, maintenantIso: string): boolean {
  if (typeof due !== "string") return false;
  if (due.length === 24 && ISO_UTC.test(due)) return due <= maintenantIso;
  return Date.parse(due) <= maintenant;
}

export interface TablesCartes {
  readonly cards: Iterable<Ligne>;
  readonly notes: ReadonlyMap<string, Ligne> | { get(id: string): Ligne | undefined };
  readonly decks: { get(id: string): Ligne | undefined };
  readonly documents: { get(id: string): Ligne | undefined };
}

/**
 * Chapter id → live, unsuspended cards that are new or due by `maintenant`.
 * A card's chapter is its note's deck's chapter, else that of the note's
 * source document.
 */
export function cartesParChapitre(t: TablesCartes, maintenant: number): Map<string, number> {
  return comptesParChapitre(t, maintenant).compte;
}

/**
 * The counts of `cartesParChapitre`, and until when they hold with the same
 * rows: the earliest due instant after `maintenant` of a card not counted yet
 * (Infinity when none), so that a caller can keep them until then.
 */
export function comptesParChapitre(t: TablesCartes, maintenant: number): { compte: Map<string, number>; jusqua: number } {
  const maintenantIso = new Date(maintenant).toISOString();
  const compte = new Map<string, number>();
  const chapitreDeNote = new Map<string, string | null>();
  // The next due instant, kept as text while every due is in this program's
  // form (they compare as text), so that only the earliest is parsed.
  let prochainIso: string | null = null;
  let prochain = Infinity;
  for (const carte of t.cards) {
    if (!vivante(carte) || vrai(carte.suspended)) continue;
    const neuve = carte.state === "new" || !(Number(carte.reps) > 0);
    if (!neuve && !echue(carte.due, maintenant, maintenantIso)) {
      const due = carte.due;
      if (typeof due === "string") {
        if (due.length === 24 && ISO_UTC.test(due)) {
          if (prochainIso === null || due < prochainIso) prochainIso = due;
        } else {
          const ms = Date.parse(due);
          if (ms < prochain) prochain = ms;
        }
      }
      continue;
    }
    const noteId = String(carte.note_id ?? "");
    let chapitre = chapitreDeNote.get(noteId);
    if (chapitre === undefined) {
      chapitre = null;
      const note = t.notes.get(noteId);
      if (vivante(note)) {
        const deck = note.deck_id == null ? undefined : t.decks.get(String(note.deck_id));
        if (vivante(deck) && deck.chapter_id != null) chapitre = String(deck.chapter_id);
        else if (note.source_document_id != null) {
          const doc = t.documents.get(String(note.source_document_id));
          if (vivante(doc) && doc.chapter_id != null) chapitre = String(doc.chapter_id);
        }
      }
      chapitreDeNote.set(noteId, chapitre);
    }
    if (chapitre !== null) compte.set(chapitre, (compte.get(chapitre) ?? 0) + 1);
  }
  if (prochainIso !== null) prochain = Math.min(prochain, Date.parse(prochainIso));
  return { compte, jusqua: prochain };
}

export function seanceDe(r: Ligne, cartes: ReadonlyMap<string, number> | null, couleurs: ReadonlyMap<string, string>): Seance {
  const chapterId = texteOuNull(r.chapter_id);
  const subjectId = texteOuNull(r.subject_id);
  const debut = typeof r.start_min === "number" && Number.isFinite(r.start_min) ? r.start_min : null;
  const minutes = Number(r.estimated_min);
  return {
    id: String(r.id),
    jour: jourDeLigne(r.day),
    debut,
    epinglee: vrai(r.pinned),
    cartes: cartes && chapterId !== null ? (cartes.get(chapterId) ?? 0) : null,
    chapterId,
    subjectId,
    titre: texteOuNull(r.title) ?? "",
    genre: typeof r.kind === "string" && r.kind !== "" ? r.kind : "revision",
    raison: texteOuNull(r.reason),
    minutes: Number.isFinite(minutes) ? minutes : 0,
    fait: r.status === "done",
    faitLe: texteOuNull(r.done_at),
    jRef: texteOuNull(r.j_ref),
    couleur: subjectId !== null ? (couleurs.get(subjectId) ?? null) : null,
  };
}

// The counts of a range whose items name no chapter: none is asked.
const VIDE: ReadonlyMap<string, number> = new Map();

// Made on first use: an Intl object costs milliseconds to make, at start-up too.
let collateur: Intl.Collator | null = null;
const collation = (): Intl.Collator => (collateur ??= new Intl.Collator("fr"));

/**
 * The items whose day lies in [de, a], sorted by day, start (untimed last),
 * title. `cartes` may be a function: it is called once, and only when an item
 * of the range names a chapter (the counts walk every card).
 */
export function lireSeancesDe(
  lignes: Iterable<Ligne>,
  de: Jour,
  a: Jour,
  cartes: ReadonlyMap<string, number> | null | (() => ReadonlyMap<string, number>),
  couleurs: ReadonlyMap<string, string> = new Map(),
): Seance[] {
  const liste: Seance[] = [];
  let comptes = typeof cartes === "function" ? null : cartes;
  for (const r of lignes) {
    if (!vivante(r)) continue;
    const jour = jourDeLigne(r.day);
    if (jour < de || jour > a) continue;
    if (typeof cartes === "function" && comptes === null && r.chapter_id != null) comptes = cartes();
    liste.push(seanceDe(r, comptes ?? (typeof cartes === "function" ? VIDE : null), couleurs));
  }
  return liste.sort(
    (x, y) =>
      (x.jour < y.jour ? -1 : x.jour > y.jour ? 1 : 0) ||
      (x.debut ?? 1441) - (y.debut ?? 1441) ||
      collation().compare(x.titre, y.titre),
  );
}

/** A "j" item's title: the step name (before the first " · ") and the rest. */
export function titreEnDeux(titre: string): { etape: string; reste: string } {
  const i = titre.indexOf(" · ");
  return i < 0 ? { etape: titre, reste: "" } : { etape: titre.slice(0, i), reste: titre.slice(i) };
}
