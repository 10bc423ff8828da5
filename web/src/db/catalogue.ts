// The table catalogue: the one list of the 29 synchronised tables, their
// columns, which columns hold JSON and which hold booleans (stored as 0/1),
// and the defaults that `writeRow` puts under a patch. The store, the memory,
// the row writer and the replication engine take tables and columns from here
// and from nowhere else; the row types below are derived from it.
//
// Every table's full column list is `id`, then `cols` in order, then
// `updated_at`, `deleted_at`, `row_version`. The order of the list is the
// order of schema creation and of loading; `order` is only read by the link
// plan that walks the tables when a device joins a shared vault, so it is
// deliberately not sorted here.

/** One catalogue entry. */
export interface DefinitionTable {
  readonly table: string;
  readonly order: number;
  readonly cols: readonly string[];
  readonly json?: readonly string[];
  readonly bools?: readonly string[];
  /** Values put under a patch by `writeRow`; a table without defaults gets only `created_at`. */
  readonly defaults?: Readonly<Record<string, unknown>>;
  readonly appendOnly?: true;
  /**
   * Rows written once and never changed in place: at load, rows holding the
   * same JSON text share one parsed value (see `DecodageColonnes`).
   */
  readonly jsonPartage?: true;
}

export const SYNC_TABLES = [
  {
    table: "academic_years",
    order: 1,
    cols: ["label", "start_date", "end_date", "position", "created_at"],
    defaults: { label: "", start_date: null, end_date: null, position: 0 },
  },
  {
    table: "semesters",
    order: 2,
    cols: ["year_id", "label", "start_date", "end_date", "position"],
    defaults: { year_id: null, label: "", start_date: null, end_date: null, position: 0 },
  },
  {
    table: "subjects",
    order: 3,
    cols: ["semester_id", "name", "color", "position"],
    defaults: { semester_id: null, name: "", color: null, position: 0 },
  },
  {
    table: "chapters",
    order: 4,
    cols: ["subject_id", "name", "position", "status", "created_at"],
    defaults: { subject_id: null, name: "", position: 0, status: "in_progress" },
  },
  {
    table: "doc_groups",
    order: 4.5,
    cols: ["chapter_id", "name", "session_date", "position", "collapsed", "created_at"],
    bools: ["collapsed"],
    defaults: { chapter_id: null, name: "", session_date: null, position: 0, collapsed: false },
  },
  {
    table: "documents",
    order: 5,
    cols: [
      "chapter_id", "subject_id", "group_id", "title", "kind", "r2_key", "mime", "size_bytes",
      "original_filename", "page_count", "ocr", "position", "course_date", "imported_at",
    ],
    defaults: {
      chapter_id: null, subject_id: null, group_id: null, title: "", kind: "pdf", r2_key: null, mime: null,
      size_bytes: null, original_filename: null, page_count: null, ocr: "none", position: 0, course_date: null,
      imported_at: null,
    },
  },
  {
    table: "doc_passes",
    order: 5.5,
    cols: ["document_id", "rank", "done_at", "minutes", "created_at"],
    defaults: { document_id: null, rank: 1, done_at: null },
  },
  {
    table: "doc_annotations",
    order: 6,
    cols: ["document_id", "page", "kind", "geometry", "color", "body", "intent", "created_at"],
    json: ["geometry"],
    defaults: { document_id: null, page: 1, kind: "surlignage", geometry: null, color: "#FDE68A", body: null, intent: null },
  },
  {
    table: "mistakes",
    order: 7,
    cols: [
      "document_id", "subject_id", "chapter_id", "page", "title", "body", "excerpt", "status", "has_image",
      "image_r2_key", "created_at",
    ],
    bools: ["has_image"],
    defaults: {
      document_id: null, subject_id: null, chapter_id: null, page: null, title: "", body: null, excerpt: null,
      status: "a_voir", has_image: false, image_r2_key: null,
    },
  },
  {
    table: "doc_attachments",
    order: 8,
    cols: ["document_id", "subject_id", "chapter_id", "kind", "label", "url", "r2_key", "mime", "size_bytes", "created_at"],
    defaults: {
      document_id: null, subject_id: null, chapter_id: null, kind: "file", label: "Sans nom", url: null, r2_key: null,
      mime: null, size_bytes: null,
    },
  },
  {
    table: "decks",
    order: 9,
    cols: ["chapter_id", "subject_id", "name", "badge", "badge_couleur", "is_dynamic", "filter", "position", "created_at"],
    json: ["filter"],
    bools: ["is_dynamic"],
    defaults: { name: "", chapter_id: null, subject_id: null, is_dynamic: false, filter: null, position: 0 },
  },
  {
    table: "deck_deadlines",
    order: 9.6,
    cols: ["deck_id", "due_on", "cible_kind", "cible_id", "created_at"],
    defaults: { deck_id: null, due_on: null, cible_kind: null, cible_id: null },
  },
  {
    table: "study_config",
    order: 9.5,
    cols: [
      "deck_id", "new_per_day", "reviews_per_day", "target_retention", "bury_siblings", "leech_threshold",
      "leech_action", "session_order", "created_at",
    ],
    bools: ["bury_siblings"],
    defaults: {
      deck_id: null, new_per_day: null, reviews_per_day: null, target_retention: null, bury_siblings: true,
      leech_threshold: 8, leech_action: "suspendre",
    },
  },
  {
    table: "notes",
    order: 10,
    cols: ["deck_id", "type", "fields", "source_document_id", "source_chunk_id", "notion_id", "ai_generated", "created_at"],
    json: ["fields"],
    bools: ["ai_generated"],
  },
  {
    table: "cards",
    order: 11,
    cols: [
      "note_id", "template_index", "state", "due", "stability", "difficulty", "elapsed_days", "scheduled_days", "reps",
      "lapses", "last_review", "is_leech", "suspended", "created_at",
    ],
    bools: ["is_leech", "suspended"],
    // A new card: what creating, importing and resetting a card write (with `due` now).
    defaults: {
      state: "new", stability: null, difficulty: null, elapsed_days: 0, scheduled_days: 0, reps: 0, lapses: 0,
      last_review: null, is_leech: false, suspended: false,
    },
  },
  {
    table: "exams",
    order: 12,
    cols: ["subject_id", "title", "exam_date", "created_at"],
  },
  {
    table: "qcm_series",
    order: 12.4,
    cols: ["subject_id", "chapter_id", "title", "bareme", "feedback", "timer_sec", "position", "created_at"],
    json: ["bareme"],
  },
  {
    table: "qcm_questions",
    order: 12.5,
    cols: ["series_id", "prompt", "options", "explanation", "format", "position", "created_at"],
    json: ["options"],
  },
  {
    table: "qcm_attempts",
    order: 12.6,
    cols: [
      "series_id", "subject_id", "chapter_id", "mode", "title", "started_at", "finished_at", "score", "max_score",
      "correct_count", "question_count", "duration_ms", "created_at",
    ],
    defaults: {
      series_id: null, subject_id: null, chapter_id: null, mode: "serie", title: "", started_at: null,
      finished_at: null, score: 0, max_score: 0, correct_count: 0, question_count: 0, duration_ms: null,
    },
  },
  {
    table: "qcm_answers",
    order: 12.7,
    cols: [
      "attempt_id", "question_id", "note_id", "position", "prompt", "options", "selected", "is_correct", "points",
      "duration_ms", "created_at",
    ],
    json: ["options", "selected"],
    bools: ["is_correct"],
    defaults: {
      attempt_id: null, question_id: null, note_id: null, position: 0, prompt: "", options: [], selected: [],
      is_correct: false, points: 0, duration_ms: null,
    },
    jsonPartage: true,
  },
  {
    table: "event_types",
    order: 13,
    cols: ["name", "color", "position", "created_at"],
    defaults: { name: "", color: "#3f51b5", position: 0 },
  },
  {
    table: "calendar_events",
    order: 14,
    cols: [
      "title", "starts_at", "ends_at", "all_day", "is_exam", "subject_id", "type_id", "color", "location", "notes",
      "google_id", "created_at",
    ],
    bools: ["all_day", "is_exam"],
    defaults: {
      title: "", starts_at: null, ends_at: null, all_day: false, is_exam: false, subject_id: null, type_id: null,
      color: null, location: null, notes: null,
    },
  },
  {
    table: "study_plan_items",
    order: 14.5,
    cols: [
      "day", "start_min", "chapter_id", "subject_id", "title", "kind", "reason", "priority", "estimated_min", "status",
      "done_at", "pinned", "j_ref", "created_at",
    ],
    bools: ["pinned"],
    defaults: {
      day: null, start_min: null, chapter_id: null, subject_id: null, title: "", kind: "revision", reason: null,
      priority: 0, estimated_min: 15, status: "todo", done_at: null, pinned: false,
    },
  },
  {
    table: "j_suivis",
    order: 14.7,
    cols: ["cible_kind", "cible_id", "label", "subject_id", "sequence", "created_at"],
    json: ["sequence"],
  },
  {
    table: "j_passages",
    order: 14.8,
    cols: ["suivi_id", "rank", "done_on", "ressenti", "created_at"],
  },
  {
    table: "j_reglages",
    order: 14.9,
    cols: ["sequence", "fusion", "created_at"],
    json: ["sequence"],
    bools: ["fusion"],
  },
  {
    table: "revision_windows",
    order: 14.6,
    cols: ["dow", "day", "start_min", "end_min", "closed", "created_at"],
    bools: ["closed"],
    defaults: { dow: null, day: null, start_min: null, end_min: null, closed: false },
  },
  {
    table: "autotests",
    order: 15.5,
    cols: ["decks", "started_at", "finished_at", "total", "justes", "duration_ms", "created_at"],
    json: ["decks"],
  },
  {
    table: "review_logs",
    order: 15,
    cols: [
      "card_id", "rating", "state_before", "stability", "difficulty", "elapsed_days", "scheduled_days", "duration_ms",
      "reviewed_at",
    ],
    appendOnly: true,
  },
] as const satisfies readonly DefinitionTable[];

type Entree = (typeof SYNC_TABLES)[number];

/** The name of a synchronised table. */
export type TableName = Entree["table"];

// Per table: its columns, its JSON columns and its 0/1 columns, as types.
type Formes = {
  [E in Entree as E["table"]]: {
    cols: E["cols"][number];
    json: E extends { json: readonly (infer J)[] } ? J : never;
    bools: E extends { bools: readonly (infer B)[] } ? B : never;
  };
};

/** The columns of a table after `id` (the catalogue's `cols`). */
export type ColonneDe<T extends TableName> = Formes[T]["cols"];

/** What a column holds: JSON columns any JSON value, 0/1 columns booleans, others text or numbers. */
export type ValeurColonne<T extends TableName, C extends string> = C extends Formes[T]["bools"]
  ? boolean | null
  : C extends Formes[T]["json"]
    ? unknown
    : string | number | null;

/** The catalogue columns of a row of `T`. */
export type ColonnesDe<T extends TableName> = { [C in ColonneDe<T>]: ValeurColonne<T, C> };

/** A row of `T` as memory holds it. */
export type Row<T extends TableName> = {
  id: string;
  updated_at: string | null;
  deleted_at: string | null;
  row_version?: unknown;
} & ColonnesDe<T>;

/** A patch for `writeRow`: any catalogue columns; a key given with `undefined` clears the column. */
export type Patch<T extends TableName> = { [C in ColonneDe<T>]?: ValeurColonne<T, C> | undefined };

/** A row whose table is not known statically (replication, imports). */
export type LigneBrute = Record<string, unknown>;

/** The table names in catalogue order. */
export const SYNC_TABLE_NAMES: readonly TableName[] = SYNC_TABLES.map((d) => d.table);

/** Table name → catalogue entry. */
export const SYNC_TABLE_DEFS: Readonly<Record<TableName, DefinitionTable>> = Object.fromEntries(
  SYNC_TABLES.map((d): [string, DefinitionTable] => [d.table, d]),
) as Record<TableName, DefinitionTable>;

const NOMS = new Set<string>(SYNC_TABLE_NAMES);
const CANONIQUES = new Map<string, TableName>(SYNC_TABLE_NAMES.map((nom) => [nom, nom]));

/**
 * The catalogue's own string for a synchronised table's name, or undefined.
 * A name read from a file is a new string per row (a journal's million rows):
 * each set, map and property lookup by it pays to hash or intern it again,
 * where the catalogue's string has that done once.
 */
export function tableCanonique(nom: unknown): TableName | undefined {
  return typeof nom === "string" ? CANONIQUES.get(nom) : undefined;
}

/** True when `nom` is a synchronised table. */
export function estTableSync(nom: unknown): nom is TableName {
  return typeof nom === "string" && NOMS.has(nom);
}

/** `id`, the catalogue columns, then `updated_at`, `deleted_at`, `row_version`. */
export function colonnesCompletes(table: TableName): readonly string[] {
  return COMPLETES[table];
}

const COMPLETES = Object.fromEntries(
  SYNC_TABLES.map((d) => [d.table, Object.freeze(["id", ...d.cols, "updated_at", "deleted_at", "row_version"])]),
) as unknown as Record<TableName, readonly string[]>;

/**
 * The writer defaults of a table, as a new object each time: JSON defaults
 * such as `[]` must never be shared between two rows.
 */
export function defautsDe(table: TableName): Record<string, unknown> {
  const defauts = SYNC_TABLE_DEFS[table].defaults;
  const copie: Record<string, unknown> = {};
  if (!defauts) return copie;
  for (const [cle, valeur] of Object.entries(defauts)) {
    copie[cle] = valeur !== null && typeof valeur === "object" ? structuredClone(valeur) : valeur;
  }
  return copie;
}
