// Shapes of the rows that the deck modules read, and tolerant readers for
// their columns. Rows come from the local database as they were stored, by
// this program or by an import, another device or an older version: any
// column may be missing or hold a value of the wrong kind. The readers here
// turn such values into the neutral reading the deck rules give them
// (a missing index is 0, an unparseable due date is "always due"…), so the
// rules themselves never meet an `unknown`.

/** A row as the local database holds it: `id` first, any other columns. */
export type Ligne = Readonly<Record<string, unknown>> & { readonly id: string };

/** A row being written: plain column values. */
export type Colonnes = Record<string, unknown>;

/** The columns of `cards` after `id`, in catalogue order. */
export const CARD_COLUMNS = [
  "note_id",
  "template_index",
  "state",
  "due",
  "stability",
  "difficulty",
  "elapsed_days",
  "scheduled_days",
  "reps",
  "lapses",
  "last_review",
  "is_leech",
  "suspended",
  "created_at",
] as const;

/** The columns of `review_logs` after `id`, in catalogue order. */
export const REVIEW_LOG_COLUMNS = [
  "card_id",
  "rating",
  "state_before",
  "stability",
  "difficulty",
  "elapsed_days",
  "scheduled_days",
  "duration_ms",
  "reviewed_at",
] as const;

/** `row` restricted to the card columns (with `id`), missing ones as null. */
export function cardColumns(row: Readonly<Record<string, unknown>>): Colonnes {
  const out: Colonnes = { id: row.id ?? null };
  for (const c of CARD_COLUMNS) out[c] = row[c] ?? null;
  return out;
}

/** A live row: `deleted_at` null or absent. */
export function vivante(row: Readonly<Record<string, unknown>> | undefined | null): boolean {
  return row != null && (row.deleted_at === null || row.deleted_at === undefined);
}

/** A text, or null for anything else. */
export function texteOuNull(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

/** A finite number, else `defaut`. */
export function nombreOu(v: unknown, defaut: number): number {
  return typeof v === "number" && Number.isFinite(v) ? v : defaut;
}

/** A stored boolean: true, 1 or "1" (and "true") are true. */
export function vrai(v: unknown): boolean {
  return v === true || v === 1 || v === "1" || v === "true";
}

/** `template_index` read as a number; missing or not a number is 0. */
export function indexDeModele(card: Readonly<Record<string, unknown>>): number {
  return nombreOu(card.template_index, 0);
}
