// A card's recent history (the beads of the leech list), the plain-text
// preview of a note, and the leech list itself.
import { nombreOu, texteOuNull, vivante, vrai, type Ligne } from "./lignes";
import { texteDeHtml } from "../lib/texte-html";
import { champsDe } from "./notes";
import { clozeToPlain } from "./rendu/cloze";
import { lireInstant, numeroJourLocal, type Instant } from "./temps";

/** One review as the history reads it. */
export interface Passage {
  reviewedAt: unknown;
  rating: unknown;
}

export interface PassageAffiche {
  /** Stable key: the instant, "#", the position in the full list. */
  cle: string;
  le: string;
  note: number;
  /** Whole local days since the previous review; null for the very first. */
  ecartJours: number | null;
}

export interface HistoireCarte {
  passages: PassageAffiche[];
  /** Earlier reviews left out. */
  coupes: number;
  /** Local days from today to the due day; null without a due instant. */
  prochainJours: number | null;
  total: number;
}

const GARDES = 8;

/** The last eight reviews of a card, with the gaps between them. */
export function cardHistory(reviews: readonly Passage[], due: unknown, maintenant: Instant): HistoireCarte {
  const lues = reviews
    .map((r) => ({ r, ms: lireInstant(r.reviewedAt) }))
    .filter((x): x is { r: Passage; ms: number } => x.ms !== null)
    .sort((a, b) => a.ms - b.ms);
  const coupes = Math.max(0, lues.length - GARDES);
  const passages: PassageAffiche[] = [];
  for (let i = coupes; i < lues.length; i++) {
    const { r, ms } = lues[i]!;
    const le = String(r.reviewedAt);
    const precedent = i > 0 ? lues[i - 1]!.ms : null;
    passages.push({
      cle: `${le}#${i}`,
      le,
      note: typeof r.rating === "number" ? r.rating : 0,
      ecartJours: precedent === null ? null : Math.max(0, numeroJourLocal(ms) - numeroJourLocal(precedent)),
    });
  }
  const dueMs = lireInstant(due);
  return {
    passages,
    coupes,
    prochainJours: dueMs === null ? null : numeroJourLocal(dueMs) - numeroJourLocal(maintenant),
    total: lues.length,
  };
}

export const APERCU_VIDE = "(carte sans texte)";
export const DECK_SUPPRIME = "(deck supprimé)";

/** The preview text of a note: its first non-empty side as plain text, 140 characters. */
export function apercuNote(fields: unknown): string {
  const f = champsDe(fields);
  for (const cle of ["front", "text", "latex", "back"] as const) {
    const v = f[cle];
    if (typeof v !== "string") continue;
    const brut = texteDeHtml(clozeToPlain(v));
    if (brut !== "") return brut.slice(0, 140);
  }
  return APERCU_VIDE;
}

export interface CarteMaudite {
  cardId: string;
  noteId: string;
  deckId: string | null;
  deckNom: string;
  apercu: string;
  oublis: number;
  enPause: boolean;
  vie: HistoireCarte;
}

/** The leeches of live notes, most lapses first, then by preview in French collation. */
export function listerCartesMaudites(entree: {
  cartes: Iterable<Ligne>;
  /** Live rows by id (undefined for a missing or deleted one). */
  note: (id: string) => Ligne | undefined;
  deck: (id: string) => Ligne | undefined;
  logsDe: (cardId: string) => readonly Ligne[];
  maintenant: Instant;
}): CarteMaudite[] {
  const out: CarteMaudite[] = [];
  for (const card of entree.cartes) {
    if (!vivante(card) || !vrai(card.is_leech)) continue;
    const note = typeof card.note_id === "string" ? entree.note(card.note_id) : undefined;
    if (!note) continue;
    const deckId = texteOuNull(note.deck_id);
    const deck = deckId !== null ? entree.deck(deckId) : undefined;
    out.push({
      cardId: card.id,
      noteId: note.id,
      deckId,
      deckNom: deck ? String(deck.name ?? "") : DECK_SUPPRIME,
      apercu: apercuNote(note.fields),
      oublis: nombreOu(card.lapses, 0),
      enPause: vrai(card.suspended),
      vie: cardHistory(
        entree.logsDe(card.id).map((l) => ({ reviewedAt: l.reviewed_at, rating: l.rating })),
        card.due,
        entree.maintenant,
      ),
    });
  }
  const collation = new Intl.Collator("fr");
  return out.sort((a, b) => b.oublis - a.oublis || collation.compare(a.apercu, b.apercu));
}
