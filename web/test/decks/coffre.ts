// A small vault of decks, notes, cards and review logs for the queue and
// operation tests, over the in-memory database.
import { creerOperationsDecks, type OperationsDecks } from "../../src/decks/operations";
import { memoire, type Memoire } from "./memoire";

export const MIN = 60_000;
export const HEURE = 3_600_000;
export const JOUR = 86_400_000;
export const isoDe = (ms: number): string => new Date(ms).toISOString();

export interface Coffre {
  m: Memoire;
  ops: OperationsDecks;
  deck(id: string, colonnes?: Record<string, unknown>): void;
  note(id: string, deck: string, colonnes?: Record<string, unknown>): void;
  /** A card; `due` as an offset from now in ms (negative: overdue). */
  carte(id: string, note: string, colonnes?: Record<string, unknown> & { dueDans?: number }): void;
  log(card: string, reviewedAt: number, colonnes?: Record<string, unknown>): void;
  reglages(deck: string | null, colonnes: Record<string, unknown>): void;
}

export function coffre(maintenant: number): Coffre {
  const m = memoire(maintenant);
  let logs = 0;
  let regs = 0;
  return {
    m,
    ops: creerOperationsDecks(m),
    deck(id, colonnes = {}) {
      m.semer("decks", { id, name: id, subject_id: null, chapter_id: null, badge: null, ...colonnes });
    },
    note(id, deck, colonnes = {}) {
      m.semer("notes", { id, deck_id: deck, type: "basic", fields: { front: id }, created_at: isoDe(maintenant), ...colonnes });
    },
    carte(id, note, colonnes = {}) {
      const { dueDans = 0, ...reste } = colonnes;
      m.semer("cards", {
        id,
        note_id: note,
        template_index: 0,
        state: "new",
        due: isoDe(maintenant + dueDans),
        stability: null,
        difficulty: null,
        elapsed_days: 0,
        scheduled_days: 0,
        reps: 0,
        lapses: 0,
        last_review: null,
        is_leech: false,
        suspended: false,
        ...reste,
      });
    },
    log(card, reviewedAt, colonnes = {}) {
      m.semer("review_logs", { id: `log-${++logs}`, card_id: card, rating: 3, state_before: "new", reviewed_at: isoDe(reviewedAt), ...colonnes });
    },
    reglages(deck, colonnes) {
      m.semer("study_config", {
        id: `cfg-${++regs}`,
        deck_id: deck,
        new_per_day: 20,
        reviews_per_day: 200,
        target_retention: 0.9,
        bury_siblings: true,
        leech_threshold: 8,
        leech_action: "suspendre",
        updated_at: isoDe(maintenant - JOUR + regs),
        ...colonnes,
      });
    },
  };
}

/** A reviewed card's columns: state "review", some memory, due `dueDans` from now. */
export function revue(dueDans: number, difficulty = 5): Record<string, unknown> & { dueDans: number } {
  return { state: "review", stability: 10, difficulty, reps: 4, scheduled_days: 10, dueDans };
}
