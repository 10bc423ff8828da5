// Row objects of the largest tables, written out as literals. A row made as
// a copy of a model (`{ ...modele }`) or filled key by key keeps its first
// few keys in the object and the others in a second allocation sized with
// room to grow; a literal reserves exactly one slot per key in the object
// itself. In the window's engine a card row then costs about 174 bytes
// instead of 240, a note 138 instead of 175: some ten megabytes held for as
// long as the vault is open on a large vault.
//
// The keys are those of a snapshot's rows (db/colonnes): every column of the
// catalogue, sorted by bytes. A row list whose names match none of these
// (another query, a table that gained a column) is made from its model, as
// every other table's: the same keys, only larger.
import type { LigneBrute } from "./catalogue";

const FORMES: readonly (() => LigneBrute)[] = [
  // cards
  () => ({
    created_at: null, deleted_at: null, difficulty: null, due: null, elapsed_days: null, id: null, is_leech: null,
    lapses: null, last_review: null, note_id: null, reps: null, row_version: null, scheduled_days: null,
    stability: null, state: null, suspended: null, template_index: null, updated_at: null,
  }),
  // review_logs (the rows made on demand from the column-wise table)
  () => ({
    card_id: null, deleted_at: null, difficulty: null, duration_ms: null, elapsed_days: null, id: null, rating: null,
    reviewed_at: null, row_version: null, scheduled_days: null, stability: null, state_before: null, updated_at: null,
  }),
  // notes
  () => ({
    ai_generated: null, created_at: null, deck_id: null, deleted_at: null, fields: null, id: null, notion_id: null,
    row_version: null, source_chunk_id: null, source_document_id: null, type: null, updated_at: null,
  }),
  // qcm_questions
  () => ({
    created_at: null, deleted_at: null, explanation: null, format: null, id: null, options: null, position: null,
    prompt: null, row_version: null, series_id: null, updated_at: null,
  }),
  // qcm_attempts
  () => ({
    chapter_id: null, correct_count: null, created_at: null, deleted_at: null, duration_ms: null, finished_at: null,
    id: null, max_score: null, mode: null, question_count: null, row_version: null, score: null, series_id: null,
    started_at: null, subject_id: null, title: null, updated_at: null,
  }),
  // calendar_events
  () => ({
    all_day: null, color: null, created_at: null, deleted_at: null, ends_at: null, google_id: null, id: null,
    is_exam: null, location: null, notes: null, row_version: null, starts_at: null, subject_id: null, title: null,
    type_id: null, updated_at: null,
  }),
  // qcm_answers (the rows made on demand from the column-wise table)
  () => ({
    attempt_id: null, created_at: null, deleted_at: null, duration_ms: null, id: null, is_correct: null,
    note_id: null, options: null, points: null, position: null, prompt: null, question_id: null, row_version: null,
    selected: null, updated_at: null,
  }),
];

// Names are joined with a character no column name holds.
const cleDe = (noms: readonly string[]): string => noms.join("\u0000");
const PAR_NOMS = new Map(FORMES.map((f) => [cleDe(Object.keys(f())), f]));

/** The literals' key lists, for the tests. */
export const NOMS_DES_FORMES: readonly (readonly string[])[] = FORMES.map((f) => Object.keys(f()));

/**
 * A maker of new rows holding every key of `noms` in that order, each null:
 * a literal when one has these names, else a copy of `modele`.
 */
export function fabriqueDeLignes(noms: readonly string[], modele: LigneBrute): () => LigneBrute {
  return PAR_NOMS.get(cleDe(noms)) ?? (() => ({ ...modele }));
}
