// The store under the in-memory database: the vault's SQLite database reached
// through the bridge's three database commands. The store knows the statements
// and the row encoding; it holds no rows and no order of its own (the local
// database chains every call on its one write queue).
//
// Schema creation adds what is missing and never drops or retypes: a column
// the database has and the catalogue lacks stays, comes back with `SELECT *`,
// and is never written (writes name catalogue columns only).
import type { Ligne, Stmt, ValeurJson } from "../lib/bridge";
import {
  SYNC_TABLES,
  SYNC_TABLE_DEFS,
  colonnesCompletes,
  estTableSync,
  type LigneBrute,
  type TableName,
} from "./catalogue";
import { decoderPartie, instantanesDuLot, lignesDePartie, type PartieColonnes } from "./colonnes";
import { mesurer } from "./mesures";
import { tourSuivant } from "../lib/tranches";

/** One store operation. `vu` is the deleted row's `updated_at`, read by the replication engine only. */
export type LocalOp =
  | { kind: "put"; table: TableName; row: LigneBrute }
  | { kind: "delete"; table: TableName; id: string; vu?: string };

/**
 * A put whose row came as the text of its values (`encoderLigne`'s array as
 * JSON), made where the row was read (the workers reading an import's review
 * logs): the store sends that text as it is, and the page never holds the
 * row. Whoever reads `row` (the replication journal, a reload replaying the
 * write, another window) gets it made from the text, as stored (id, clock,
 * deletion, then the catalogue's columns); from then on the store encodes
 * that row, which its reader may have stamped again. Only for tables whose
 * values are stored as given (no JSON nor 0/1 columns).
 */
export class PutTexte {
  readonly kind = "put" as const;
  private ligne: LigneBrute | null = null;

  constructor(
    readonly table: TableName,
    private readonly valeurs: string,
  ) {
    const { json, bools } = REQUETES[tableConnue(table)];
    if (json.length > 0 || bools.length > 0) throw new Error(`lignes en texte refusées : ${table}`);
  }

  get row(): LigneBrute {
    if (this.ligne === null) {
      const v = JSON.parse(this.valeurs) as ValeurJson[];
      const colonnes = colonnesCompletes(this.table);
      const l: LigneBrute = { id: v[0] ?? null, updated_at: v[colonnes.indexOf("updated_at")] ?? null, deleted_at: v[colonnes.indexOf("deleted_at")] ?? null };
      for (const col of SYNC_TABLE_DEFS[this.table].cols) l[col] = v[colonnes.indexOf(col)] ?? null;
      const version = v[colonnes.indexOf("row_version")];
      if (version != null) l.row_version = version;
      this.ligne = l;
    }
    return this.ligne;
  }

  /** The values' text, while no one has read the row; else null. */
  get texte(): string | null {
    return this.ligne === null ? this.valeurs : null;
  }
}

/** The store interface of the local database. */
export interface LocalDbBackend {
  readonly kind: string;
  /** Prepares the storage; may be called again and does its work once. */
  open(): Promise<void>;
  /**
   * Every catalogue table's rows, decoded. `parPartie`, when given, also
   * receives each part as soon as it is decoded (a table's parts in order,
   * rows in order; the small tables first when they are read several to a
   * request, then the large ones, then the others), so the caller can fill
   * memory while the next parts arrive; `derniere` tells that no other part
   * of that table follows. The tables of `enColonnes` come last, after
   * every other table's parts, and to `parPartie` as column parts when the
   * native side answers snapshots, and then only there (the answered map
   * holds no rows for them). With `seules`, only those tables are read (the
   * answered map holds no rows for the others), in smaller parts with fewer
   * asked ahead (LIGNES_PAR_RELECTURE): a read beside a window in use.
   */
  loadAll(
    parPartie?: (table: TableName, partie: readonly LigneBrute[] | PartieColonnes, derniere: boolean) => void,
    enColonnes?: ReadonlySet<TableName>,
    seules?: ReadonlySet<TableName>,
  ): Promise<Map<TableName, LigneBrute[]>>;
  /**
   * Applies the operations atomically (one transaction), with `avec` run in
   * the same transaction after them (what the replication journal records
   * of them).
   */
  write(ops: readonly LocalOp[], avec?: readonly Stmt[]): Promise<void>;
  /**
   * Applies the operations atomically as `write` does, however many: above
   * TRANCHE_EN_BLOC, as one transaction spanning several requests of that
   * many operations each (the native time limit counts per request), each
   * followed by `avec(debut, fin)` for its operations [debut, fin), and
   * `apres` at the end of the last. A failure anywhere leaves none of it.
   */
  writeEnBloc(ops: readonly LocalOp[], avec: (debut: number, fin: number) => readonly Stmt[], apres?: readonly Stmt[]): Promise<void>;
  /**
   * Applies the operations in chunks of `taille`, in order, each chunk with
   * `avec(debut, fin)` in one transaction of its own. The first chunk
   * refused stops the write: the chunks before it stay, none after it lands,
   * and its failure is thrown.
   */
  writeParLots(ops: readonly LocalOp[], taille: number, avec: (debut: number, fin: number) => readonly Stmt[]): Promise<void>;
  /**
   * An all-or-nothing write fed while its operations are made: one
   * transaction spanning several requests, opened with the first chunk; each
   * `envoyer` sends a chunk of operations with `avec` after them and settles
   * once the chunk has answered (a refusal is kept, not thrown);
   * `terminer` commits, or throws the first refusal with nothing stored;
   * `abandonner` rolls back. Absent without the commands of such writes.
   */
  ecritureProgressive?(): EcritureProgressive;
  /** The stored meta value, or undefined when missing or unreadable. */
  getMeta(cle: string): Promise<unknown>;
  /** Stores a meta value, with `avec` in the same transaction. */
  setMeta(cle: string, valeur: unknown, avec?: readonly Stmt[]): Promise<void>;
  /** The rows of a read of the store's own bookkeeping tables. */
  requete(sql: string, params?: readonly ValeurJson[]): Promise<Ligne[]>;
}

/** A write fed in chunks as its operations are made (`LocalDbBackend.ecritureProgressive`). */
export interface EcritureProgressive {
  envoyer(ops: readonly LocalOp[], avec: readonly Stmt[]): Promise<void>;
  /** True once a chunk was refused: the write is over, nothing of it stays. */
  readonly refusee: boolean;
  terminer(): Promise<void>;
  abandonner(): Promise<void>;
}

/** The three database commands the store needs (the bridge's, or a test's). */
export interface CommandesBase {
  dbExec(sql: string, params?: readonly ValeurJson[]): Promise<number>;
  dbQuery(sql: string, params?: readonly ValeurJson[]): Promise<Ligne[]>;
  dbBatch(stmts: readonly Stmt[]): Promise<number>;
  /** The rows of a query as a column snapshot (db/colonnes); tables load through it when present. */
  dbQueryColumns?(sql: string, params?: readonly ValeurJson[]): Promise<Uint8Array>;
  /** Several queries' snapshots in one body; with it, small tables load several to a read. */
  dbQueryColumnsMany?(queries: readonly { sql: string; params: readonly ValeurJson[] }[]): Promise<Uint8Array>;
  /** A write spanning several requests (lib/bridge); without them a large write goes as one batch. */
  dbWriteBegin?(): Promise<number>;
  dbWriteChunk?(ecriture: number, stmts: readonly Stmt[]): Promise<number>;
  dbWriteCommit?(ecriture: number): Promise<void>;
  dbWriteRollback?(ecriture: number): Promise<void>;
  /** A suite of batches (lib/bridge); without them a bulk write's chunks go one batch after the other, each awaited. */
  dbLotsBegin?(): Promise<number>;
  dbLotsChunk?(suite: number, stmts: readonly Stmt[]): Promise<number>;
  dbLotsEnd?(suite: number): Promise<void>;
}

/**
 * The native refusal of page SQL while a write spanning several requests
 * (another window's import) holds the vault's connection. The store waits it
 * out: nothing is lost, nothing lands inside the other write.
 */
export const ECRITURE_OCCUPEE = "la base est prise par une écriture en cours";
/** Operations per request of a write spanning several requests. */
export const TRANCHE_EN_BLOC = 10_000;
/**
 * Operations per request of a write fed while its section runs (an import
 * merged part by part): each request's statements and text are made in one
 * task of the page's thread, which ten thousand rows held for 50–400 ms at a
 * load of 20, the window frozen meanwhile, while the page also merges.
 */
export const TRANCHE_EN_FLUX = 2_500;
// The page's time making the requests of a write fed while its section runs, in one task.
const BUDGET_REQUETES_MS = 12;
// Chunks of a bulk write sent before the oldest one's answer: the page
// builds and sends the next while the native side runs the one before.
const LOTS_EN_AVANCE = 2;
// How long the store waits for another window's write before giving up
// with the refusal: that write ends with its window at the latest.
const ATTENTE_MAX_MS = 15 * 60_000;

function estOccupee(erreur: unknown): boolean {
  const texte = erreur instanceof Error ? erreur.message : typeof erreur === "string" ? erreur : "";
  return texte === ECRITURE_OCCUPEE;
}

/** Runs `appel` again while the vault is held by another write, pausing a little longer each time (up to 0.2 s). */
async function horsEcritureOuverte<T>(appel: () => Promise<T>): Promise<T> {
  const debut = Date.now();
  let pause = 5;
  for (;;) {
    try {
      return await appel();
    } catch (erreur) {
      if (!estOccupee(erreur) || Date.now() - debut > ATTENTE_MAX_MS) throw erreur;
    }
    await new Promise((fin) => setTimeout(fin, pause));
    pause = Math.min(pause * 2, 200);
  }
}

/** The commands with every statement outside a write spanning several requests waiting that write out. */
function patientes(c: CommandesBase): CommandesBase {
  const sortie: CommandesBase = {
    dbExec: (sql, params) => horsEcritureOuverte(() => c.dbExec(sql, params)),
    dbQuery: (sql, params) => horsEcritureOuverte(() => c.dbQuery(sql, params)),
    dbBatch: (stmts) => horsEcritureOuverte(() => c.dbBatch(stmts)),
  };
  if (c.dbQueryColumns) sortie.dbQueryColumns = (sql, params) => horsEcritureOuverte(() => c.dbQueryColumns!(sql, params));
  if (c.dbQueryColumnsMany) sortie.dbQueryColumnsMany = (q) => horsEcritureOuverte(() => c.dbQueryColumnsMany!(q));
  if (c.dbWriteBegin && c.dbWriteChunk && c.dbWriteCommit && c.dbWriteRollback) {
    sortie.dbWriteBegin = () => horsEcritureOuverte(() => c.dbWriteBegin!());
    sortie.dbWriteChunk = c.dbWriteChunk.bind(c);
    sortie.dbWriteCommit = c.dbWriteCommit.bind(c);
    sortie.dbWriteRollback = c.dbWriteRollback.bind(c);
  }
  // A chunk refused while another write holds the vault ends its suite: the
  // store sends that chunk again in a new suite, never alone (`writeParLots`).
  if (c.dbLotsBegin && c.dbLotsChunk && c.dbLotsEnd) {
    sortie.dbLotsBegin = c.dbLotsBegin.bind(c);
    sortie.dbLotsChunk = c.dbLotsChunk.bind(c);
    sortie.dbLotsEnd = c.dbLotsEnd.bind(c);
  }
  return sortie;
}

/** An identifier between double quotes, inner quotes doubled. */
export function identifiant(nom: string): string {
  return `"${nom.replaceAll('"', '""')}"`;
}

function tableConnue(table: string): TableName {
  if (!estTableSync(table)) throw new Error(`table sync inconnue : ${table}`);
  return table;
}

interface Requetes {
  readonly creation: string;
  readonly upsert: string;
  readonly suppression: string;
  readonly lecture: string;
  readonly json: readonly string[];
  readonly bools: readonly string[];
  readonly jsonPartage: boolean;
}

function preparer(table: TableName): Requetes {
  const t = identifiant(table);
  const cols = colonnesCompletes(table);
  const autres = cols.slice(1);
  const def = SYNC_TABLE_DEFS[table];
  return {
    creation: `CREATE TABLE IF NOT EXISTS ${t} ("id" TEXT PRIMARY KEY, ${autres.map(identifiant).join(", ")})`,
    upsert:
      `INSERT INTO ${t} (${cols.map(identifiant).join(", ")}) VALUES (${cols.map(() => "?").join(", ")})\n` +
      `            ON CONFLICT("id") DO UPDATE SET ${autres.map((c) => `${identifiant(c)} = excluded.${identifiant(c)}`).join(", ")}`,
    suppression: `DELETE FROM ${t} WHERE "id" = ?`,
    lecture: `SELECT * FROM ${t}`,
    json: def.json ?? [],
    bools: def.bools ?? [],
    jsonPartage: def.jsonPartage === true,
  };
}

const REQUETES = Object.fromEntries(SYNC_TABLES.map((d) => [d.table, preparer(d.table)])) as Record<TableName, Requetes>;

// Every table's columns, in their order.
const SQL_COLONNES_EXISTANTES =
  `SELECT m.name AS "t", p.name AS "c" FROM sqlite_master AS m, pragma_table_info(m.name) AS p ` +
  `WHERE m.type = 'table' ORDER BY m.name, p.cid`;

export const SQL_META_CREATION = `CREATE TABLE IF NOT EXISTS "_meta" ("k" TEXT PRIMARY KEY, "v" TEXT)`;
export const SQL_META_LECTURE = `SELECT "v" FROM "_meta" WHERE "k" = ?`;
export const SQL_META_ECRITURE = `INSERT INTO "_meta" ("k", "v") VALUES (?, ?) ON CONFLICT("k") DO UPDATE SET "v" = excluded."v"`;

/**
 * The replication journal's bookkeeping, kept in rows so that each change
 * is stored with the write it belongs to (never a whole buffer rewritten):
 * the pending operations of each window (`f`: "" for the main window, else
 * its suffix; `n` its recording order), each window's clock map, and the
 * other devices' files already applied.
 */
export const SQL_LIEN_CREATION: Readonly<Record<string, string>> = {
  _lien_attente: `CREATE TABLE IF NOT EXISTS "_lien_attente" ("f" TEXT NOT NULL, "n" INTEGER NOT NULL, "op" TEXT NOT NULL, PRIMARY KEY ("f", "n"))`,
  _lien_horloges: `CREATE TABLE IF NOT EXISTS "_lien_horloges" ("f" TEXT NOT NULL, "k" TEXT NOT NULL, "at" INTEGER NOT NULL, PRIMARY KEY ("f", "k"))`,
  _lien_lus: `CREATE TABLE IF NOT EXISTS "_lien_lus" ("appareil" TEXT NOT NULL, "nom" TEXT NOT NULL, PRIMARY KEY ("appareil", "nom"))`,
};

/** The upsert statement of a table (exact text, for tests and the benchmark generator). */
export function sqlUpsert(table: TableName): string {
  return REQUETES[tableConnue(table)].upsert;
}

/**
 * The upsert parameters of a row in full-column order: a missing column is
 * null, a JSON column holding an object or array goes as its JSON text, the
 * rest as it is (the native side stores booleans as 1/0).
 */
export function encoderLigne(table: TableName, ligne: LigneBrute): ValeurJson[] {
  const json = REQUETES[tableConnue(table)].json;
  const colonnes = colonnesCompletes(table);
  // A loop, not a map with a closure: a pull encodes a million rows.
  const valeurs = new Array<ValeurJson>(colonnes.length);
  for (let i = 0; i < colonnes.length; i++) {
    const col = colonnes[i] as string;
    const v = ligne[col];
    valeurs[i] = v === undefined ? null : v !== null && typeof v === "object" && json.includes(col) ? JSON.stringify(v) : (v as ValeurJson);
  }
  return valeurs;
}

/**
 * Decodes a loaded row in place (the reply's objects belong to nobody else):
 * JSON columns holding text are parsed (text that does not parse stays),
 * then 0/1 columns holding a number become booleans. Everything else stays
 * as the database gave it, unknown extra columns included.
 */
export function decoderLigne(table: TableName, ligne: LigneBrute): LigneBrute {
  const { json, bools } = REQUETES[tableConnue(table)];
  for (const col of json) {
    const v = ligne[col];
    if (typeof v !== "string") continue;
    try {
      ligne[col] = JSON.parse(v) as unknown;
    } catch {
      // Not JSON: kept as the text it is.
    }
  }
  for (const col of bools) {
    const v = ligne[col];
    if (typeof v === "number") ligne[col] = v !== 0;
  }
  return ligne;
}

/** The statement of one operation inside a batch. */
export function instructionDe(op: LocalOp): { sql: string; params: ValeurJson[] } {
  const r = REQUETES[tableConnue(op.table)];
  if (op.kind === "put") return { sql: r.upsert, params: encoderLigne(op.table, op.row) };
  return { sql: r.suppression, params: [op.id] };
}

/**
 * The statements of a write. Each run of operations with the same statement
 * (puts of one table, deletions from one table) goes as that statement once
 * with the parameters of every row (`rows`), which the native side runs row
 * by row in order, in the batch's one transaction; a run of one operation
 * goes as a plain statement. Repeating the upsert text per row would make an
 * ordinary chunk of 500 rows three times larger than its values, and an
 * import's single transaction (a million rows) a request of a gigabyte, more
 * than the page can build as one string.
 */
export function instructionsDe(ops: readonly LocalOp[]): Stmt[] {
  const sortie: Stmt[] = [];
  let sql = "";
  let rows: ValeurJson[][] = [];
  // A run holding rows given as texts (`PutTexte`) goes with every row as text.
  let textes: string[] | null = null;
  const fermer = () => {
    if (textes !== null) sortie.push({ sql, rowsTexte: textes });
    else if (rows.length === 1) sortie.push({ sql, params: rows[0]! });
    else if (rows.length > 1) sortie.push({ sql, rows });
  };
  for (const op of ops) {
    const valeurs = op instanceof PutTexte ? op.texte : null;
    const instruction = valeurs === null ? instructionDe(op) : null;
    const texte = instruction ? instruction.sql : REQUETES[op.table].upsert;
    if (texte !== sql) {
      fermer();
      sql = texte;
      rows = [];
      textes = null;
    }
    if (instruction === null) {
      textes ??= rows.map((r) => JSON.stringify(r));
      textes.push(valeurs!);
    } else if (textes !== null) textes.push(JSON.stringify(instruction.params));
    else rows.push(instruction.params);
  }
  fermer();
  return sortie;
}

/** Longest failure text a write passes on. */
const LONGUEUR_ECHEC = 600;

/**
 * A failure of the native side names the statement it failed on; a
 * multi-row statement is hundreds of kilobytes, which no one should be shown.
 */
function raccourcir(erreur: unknown): unknown {
  const texte = erreur instanceof Error ? erreur.message : typeof erreur === "string" ? erreur : null;
  if (texte === null || texte.length <= LONGUEUR_ECHEC) return erreur;
  const court = `${texte.slice(0, LONGUEUR_ECHEC)}…`;
  return erreur instanceof Error ? new Error(court) : court;
}

/** Rows read by one query when a table is read in parts. */
export const LIGNES_PAR_LECTURE = 50_000;
// Requests asked and not yet answered: twice the native side's snapshot
// threads (four to six), so that it has the next ones at hand while bodies
// come over and the page decodes (with as many, its threads waited on the page).
const LECTURES_EN_VOL = 12;
// Replies received and not yet decoded, on top of those in flight: while the
// page decodes a large part, the next requests are already asked.
const REPONSES_EN_RESERVE = 4;
const PARTS_MAX = 400;
// A read of a few tables while the window is in use (`seules`: memory
// reading back what an import sent to the store alone) goes in parts of
// this many rows, this many asked ahead. The engine hands the replies that
// have come in over to the page all in one go, copying them on the page's
// thread before any timer or frame runs: twelve replies of 50,000 review
// logs held it for 0.5–1.4 s at a time after a large import; three of
// 10,000 ahead made the read twice as long (bench/README.md).
const LIGNES_PAR_RELECTURE = 10_000;
const RELECTURES_EN_VOL = 6;
// Tables of at most this many rows (by their rowids) are read several to a
// request, up to LOT_MAX rows a request: a start-up's thirty tables of a few
// rows each cost a round trip apiece, which the page spent waiting.
const TABLE_DE_LOT = 1_000;
const LOT_MAX = 4_000;
// A table of more rows (by its rowids) is read before the other single ones.
const PETITE_TABLE = 5_000;

interface Lecture {
  readonly table: TableName;
  readonly sql: string;
  readonly params: ValeurJson[];
}

/** One request: a read alone, or the reads of several small tables answered in one body. */
type Demande = readonly Lecture[];

// Each bound in a subquery of its own: SQLite reads a lone min() or max() of
// the rowid from one end of the table, but both in one select walk the whole
// table (a tenth of a second on a million review logs, before any read starts).
const SQL_BORNES = SYNC_TABLES.map(({ table }) => {
  const t = identifiant(table);
  return `SELECT '${table}' AS "t", (SELECT min(rowid) FROM ${t}) AS "a", (SELECT max(rowid) FROM ${t}) AS "b"`;
}).join(" UNION ALL ");

/**
 * The requests reading every table: the small tables first, several to a
 * request when `enLots`, then the large tables, then the others, then the
 * tables of `enDernier`, so that everything else has arrived before their
 * first part (each group in catalogue order). The small tables' few requests
 * come back at once and are decoded while the large ones are built; the
 * large ones come before the rest (their bodies take longest to build and
 * come over), in catalogue order, which decodes the notes (fewer rows, but
 * JSON to parse) while the cards are still on their way: the cards first
 * made the bench vault's first tables about 0.3 s later. A table is read whole with `SELECT *`, except a
 * large one (a million review logs answer a few hundred megabytes of JSON):
 * that one is read in consecutive ranges of its rowids, which gives the same
 * rows in the same order, in replies small enough to decode one after
 * another. The last range is open, so a row added during the load is not
 * missed. Holes in the rowids only make some parts smaller; rowids too sparse
 * to cut (hand-made ones) are read whole. Without the bounds, every table is
 * read whole on its own, in catalogue order.
 */
async function planDeLecture(
  lignesBornes: Promise<Ligne[]>,
  enDernier: ReadonlySet<TableName> = new Set(),
  enLots = false,
  seules?: ReadonlySet<TableName>,
): Promise<Demande[]> {
  const parLecture = seules ? LIGNES_PAR_RELECTURE : LIGNES_PAR_LECTURE;
  const bornes = new Map<string, { a: unknown; b: unknown }>();
  try {
    for (const l of await lignesBornes) bornes.set(String(l.t), { a: l.a, b: l.b });
  } catch {
    // Without the bounds every table is read whole, as it always can be.
  }
  const lots: Lecture[][] = [];
  let lignesDuLot = 0;
  const autres: { etendue: number; lectures: Lecture[] }[] = [];
  const dernieres: Demande[] = [];
  for (const { table } of SYNC_TABLES) {
    if (seules && !seules.has(table)) continue;
    const { lecture } = REQUETES[table];
    const { a, b } = bornes.get(table) ?? {};
    const etendue = typeof a === "number" && typeof b === "number" ? b - a + 1 : 0;
    if (enLots && bornes.size > 0 && !enDernier.has(table) && etendue <= TABLE_DE_LOT) {
      if (lots.length === 0 || lignesDuLot + etendue > LOT_MAX) {
        lots.push([]);
        lignesDuLot = 0;
      }
      lots.at(-1)?.push({ table, sql: lecture, params: [] });
      lignesDuLot += etendue;
      continue;
    }
    const lectures: Lecture[] = [];
    const parts = Math.ceil(etendue / parLecture);
    if (parts <= 1 || parts > PARTS_MAX || typeof a !== "number") lectures.push({ table, sql: lecture, params: [] });
    else {
      for (let i = 0; i < parts; i += 1) {
        const debut = a + i * parLecture;
        lectures.push(
          i < parts - 1
            ? { table, sql: `${lecture} WHERE rowid BETWEEN ? AND ?`, params: [debut, debut + parLecture - 1] }
            : { table, sql: `${lecture} WHERE rowid >= ?`, params: [debut] },
        );
      }
    }
    if (enDernier.has(table)) for (const l of lectures) dernieres.push([l]);
    else autres.push({ etendue, lectures });
  }
  // Large tables first, each group in catalogue order (a stable sort).
  autres.sort((x, y) => Number(y.etendue > PETITE_TABLE) - Number(x.etendue > PETITE_TABLE));
  return [...lots, ...autres.flatMap(({ lectures }) => lectures.map((l) => [l])), ...dernieres];
}

/** The SQLite store of the vault, over the given database commands. */
export function createSqliteBackend(brutes: CommandesBase): LocalDbBackend {
  const commandes = patientes(brutes);
  let ouverture: Promise<void> | null = null;
  // The tables' bounds read beside the schema, for a load that comes next
  // (a start opens the store and loads at once); any other call drops them.
  let bornesDOuverture: Promise<Ligne[]> | null = null;

  // One read of every table's columns, then what is missing in one batch:
  // two calls where a call per table and per column cost a tenth of a second
  // at every start. The tables' bounds, which the first load needs next, are
  // asked at the same time (one round trip less before the first reads);
  // they count only when the schema was already whole (else they may have
  // failed on a missing table, and are asked again).
  async function creerSchema(): Promise<void> {
    const bornes = commandes.dbQuery(SQL_BORNES);
    bornes.catch(() => {}); // a failure is seen by the load that uses them
    const existantes = new Map<string, Set<string>>();
    for (const l of await commandes.dbQuery(SQL_COLONNES_EXISTANTES)) {
      // Table names are compared without case, as SQLite compares them.
      const table = String(l.t).toLowerCase();
      let cols = existantes.get(table);
      if (!cols) existantes.set(table, (cols = new Set()));
      cols.add(String(l.c));
    }
    const instructions: Stmt[] = [];
    for (const { table } of SYNC_TABLES) {
      const cols = existantes.get(table.toLowerCase());
      if (!cols) {
        instructions.push({ sql: REQUETES[table].creation, params: [] });
        continue;
      }
      for (const col of colonnesCompletes(table)) {
        if (!cols.has(col)) instructions.push({ sql: `ALTER TABLE ${identifiant(table)} ADD COLUMN ${identifiant(col)}`, params: [] });
      }
    }
    if (!existantes.has("_meta")) instructions.push({ sql: SQL_META_CREATION, params: [] });
    for (const [table, sql] of Object.entries(SQL_LIEN_CREATION)) if (!existantes.has(table)) instructions.push({ sql, params: [] });
    if (instructions.length > 0) await commandes.dbBatch(instructions);
    else bornesDOuverture = bornes;
  }

  async function ecrire(ops: readonly LocalOp[], avec: readonly Stmt[] = []): Promise<void> {
    bornesDOuverture = null;
    if (ops.length === 0 && avec.length === 0) return;
    try {
      await commandes.dbBatch(avec.length === 0 ? instructionsDe(ops) : [...instructionsDe(ops), ...avec]);
    } catch (erreur) {
      throw raccourcir(erreur);
    }
  }

  function ecritureProgressive({ dbWriteBegin, dbWriteChunk, dbWriteCommit, dbWriteRollback }: Required<CommandesBase>): EcritureProgressive {
    let numero: Promise<number> | null = null;
    let derniere: Promise<void> = Promise.resolve();
    let echec: { erreur: unknown } | null = null;
    // The chunks given and not yet made into requests, in the order given.
    const file: { ops: readonly LocalOp[]; avec: readonly Stmt[]; fait: (reponse: Promise<number>) => void }[] = [];
    let pompe = false;
    // Each chunk's statements and request text (some milliseconds for a
    // chunk) are made in tasks of their own, not in the one of the caller
    // that filled it (a part of an import being merged): a task makes the
    // chunks waiting, in order, for up to BUDGET_REQUETES_MS, so that a
    // burst of small chunks goes out with few returns to the event loop.
    // Each request is sent as soon as made (requests run in the order sent).
    const pomper = async (): Promise<void> => {
      try {
        const ecriture = await (numero as Promise<number>);
        for (;;) {
          await tourSuivant();
          const debut = performance.now();
          do {
            const { ops, avec, fait } = file.shift()!;
            if (echec) {
              fait(Promise.resolve(0));
              continue;
            }
            try {
              const stmts = instructionsDe(ops);
              for (const s of avec) stmts.push(s);
              fait(dbWriteChunk(ecriture, stmts));
            } catch (erreur) {
              fait(Promise.reject(erreur));
            }
          } while (file.length > 0 && performance.now() - debut < BUDGET_REQUETES_MS);
          if (file.length === 0) {
            pompe = false;
            return;
          }
        }
      } catch (erreur) {
        // The write could not be opened: every chunk waiting fails with it.
        pompe = false;
        for (const { fait } of file.splice(0)) fait(Promise.reject(erreur));
      }
    };
    const fermer = async (): Promise<void> => {
      const ecriture = numero ? await numero.catch(() => null) : null;
      if (ecriture !== null) await dbWriteRollback(ecriture).catch(() => undefined);
    };
    return {
      get refusee() {
        return echec !== null;
      },
      envoyer(ops, avec) {
        bornesDOuverture = null;
        if (echec) return Promise.resolve();
        numero ??= dbWriteBegin();
        const envoi = new Promise<number>((resoudre, rejeter) => {
          file.push({ ops, avec, fait: (reponse) => reponse.then(resoudre, rejeter) });
        });
        if (!pompe) {
          pompe = true;
          void pomper();
        }
        const reglee = envoi.then(
          () => undefined,
          (erreur: unknown) => {
            echec ??= { erreur };
          },
        );
        derniere = Promise.all([derniere, reglee]).then(() => undefined);
        return reglee;
      },
      async terminer() {
        await derniere;
        if (echec) {
          await fermer();
          throw raccourcir(echec.erreur);
        }
        if (!numero) return;
        try {
          await dbWriteCommit(await numero);
        } catch (erreur) {
          await fermer();
          throw raccourcir(erreur);
        }
      },
      async abandonner() {
        await derniere;
        await fermer();
      },
    };
  }

  return {
    kind: "sqlite",
    open() {
      // A failed creation may be tried again by the next call.
      ouverture ??= creerSchema().catch((erreur: unknown) => {
        ouverture = null;
        throw erreur;
      });
      return ouverture;
    },
    async loadAll(parPartie, enColonnes, seules) {
      const debut = performance.now();
      const tout = new Map<TableName, LigneBrute[]>(SYNC_TABLES.map((d) => [d.table, []]));
      const gardees = parPartie ? enColonnes : undefined;
      const colonnes = commandes.dbQueryColumns?.bind(commandes);
      const plusieurs = colonnes ? commandes.dbQueryColumnsMany?.bind(commandes) : undefined;
      // The bounds read at opening serve the load right after it only.
      const bornes = bornesDOuverture ?? commandes.dbQuery(SQL_BORNES);
      bornesDOuverture = null;
      const plan = await planDeLecture(bornes, enColonnes, plusieurs !== undefined, seules);
      const enVolMax = seules ? RELECTURES_EN_VOL : LECTURES_EN_VOL;
      // Each request's reply: a column snapshot when the native side offers
      // one (several in one body for several reads), else JSON rows.
      const demander = (demande: Demande): Promise<Uint8Array | LigneBrute[]> => {
        if (demande.length > 1 && plusieurs) return plusieurs(demande.map(({ sql, params }) => ({ sql, params })));
        const { sql, params } = demande[0] as Lecture;
        return colonnes ? colonnes(sql, params) : (commandes.dbQuery(sql, params) as Promise<LigneBrute[]>);
      };
      // A reply decoded: a snapshot's JSON and 0/1 columns column by column
      // (kept so for the tables asked column-wise), JSON rows one by one.
      const decoder = (table: TableName, reponse: Uint8Array | LigneBrute[]): LigneBrute[] | PartieColonnes => {
        const { json, bools, jsonPartage } = REQUETES[table];
        if (Array.isArray(reponse)) {
          if (json.length > 0 || bools.length > 0) for (const ligne of reponse) decoderLigne(table, ligne);
          return reponse;
        }
        const recu = performance.now();
        const partie = decoderPartie(reponse, { json, bools, jsonPartage });
        const sortie = gardees?.has(table) ? partie : lignesDePartie(partie);
        mesurer("decodage", recu);
        return sortie;
      };
      // A request's replies, one per read.
      const separer = (demande: Demande, reponse: Uint8Array | LigneBrute[]): (Uint8Array | LigneBrute[])[] => {
        if (demande.length === 1) return [reponse];
        const parties = instantanesDuLot(reponse as Uint8Array);
        if (parties.length !== demande.length) throw new Error("instantanés illisibles : nombre");
        return parties;
      };
      // Requests go out as soon as a reply comes back, before any decoding:
      // the native side prepares the next replies while the page decodes,
      // and memory holds only a few undecoded replies at a time.
      const derniereLecture = new Map<TableName, Lecture>(plan.flat().map((l) => [l.table, l]));
      const reponses: (Promise<Uint8Array | LigneBrute[]> | undefined)[] = [];
      let enVol = 0;
      let decodees = 0;
      let arret = false;
      // The tables of `enColonnes` (a million review logs are twenty bodies
      // of 4 MB) come last in the plan, so the native side, which answers in
      // the order asked, builds them once the others are built, while the
      // page decodes those and draws the first screen.
      const lancer = (): void => {
        while (
          !arret &&
          reponses.length < plan.length &&
          enVol < enVolMax &&
          reponses.length - decodees < enVolMax + REPONSES_EN_RESERVE
        ) {
          const demande = plan[reponses.length] as Demande;
          enVol += 1;
          const reponse = demander(demande);
          const rendue = (): void => {
            enVol -= 1;
            lancer();
          };
          reponse.then(rendue, rendue); // a failure is reported once, by the await below
          reponses.push(reponse);
        }
      };
      // A turn of the event loop before each decoding: the replies and bodies
      // that came in meanwhile are taken (and the next requests sent) before
      // the page's thread is held again. A message, not a timer, which the
      // engine may delay by a few milliseconds once timers nest.
      const canal = typeof MessageChannel === "function" ? new MessageChannel() : null;
      const tours: (() => void)[] = [];
      if (canal) canal.port1.onmessage = () => tours.shift()?.();
      const laisserPasser = (): Promise<void> =>
        new Promise((fait) => {
          if (!canal) return fait();
          tours.push(fait);
          canal.port2.postMessage(null);
        });
      try {
        for (const demande of plan) {
          lancer();
          const attente = performance.now();
          const reponse = (await reponses[decodees]) as Uint8Array | LigneBrute[];
          await laisserPasser();
          mesurer("attente", attente);
          reponses[decodees] = undefined; // the body can go once decoded
          const recues = separer(demande, reponse);
          decodees += 1;
          demande.forEach((lecture, i) => {
            const partie = decoder(lecture.table, recues[i] as Uint8Array | LigneBrute[]);
            parPartie?.(lecture.table, partie, derniereLecture.get(lecture.table) === lecture);
            if (!Array.isArray(partie) || gardees?.has(lecture.table)) return;
            const lignes = partie as LigneBrute[];
            const liste = tout.get(lecture.table) as LigneBrute[];
            if (liste.length === 0) tout.set(lecture.table, lignes);
            else for (const ligne of lignes) liste.push(ligne);
          });
        }
      } finally {
        arret = true;
        canal?.port1.close();
      }
      mesurer("lecture des tables", debut);
      return tout;
    },
    write: ecrire,
    async writeEnBloc(ops, avec, apres = []) {
      bornesDOuverture = null;
      const { dbWriteBegin, dbWriteChunk, dbWriteCommit, dbWriteRollback } = commandes;
      if (ops.length <= TRANCHE_EN_BLOC || !dbWriteBegin || !dbWriteChunk || !dbWriteCommit || !dbWriteRollback) {
        return ecrire(ops, [...avec(0, ops.length), ...apres]);
      }
      const ecriture = await dbWriteBegin();
      // One chunk is sent ahead: the page builds and sends the next request
      // while the native side runs the one before (they run in the order
      // sent). A chunk sent after one that failed is refused as unknown; the
      // first failure is the one thrown.
      let precedente: Promise<number> | null = null;
      // The page's own share of the write: building and sending the requests.
      const t0 = performance.now();
      let page = 0;
      try {
        for (let debut = 0; debut < ops.length; debut += TRANCHE_EN_BLOC) {
          const t = performance.now();
          const fin = Math.min(debut + TRANCHE_EN_BLOC, ops.length);
          const stmts = instructionsDe(ops.slice(debut, fin));
          for (const s of avec(debut, fin)) stmts.push(s);
          if (fin === ops.length) for (const s of apres) stmts.push(s);
          const envoi = dbWriteChunk(ecriture, stmts);
          page += performance.now() - t;
          envoi.catch(() => undefined); // awaited below, after the one before
          if (precedente) await precedente;
          precedente = envoi;
        }
        if (precedente) await precedente;
        const t = performance.now();
        await dbWriteCommit(ecriture);
        mesurer("écriture en bloc: commit", t);
        mesurer("écriture en bloc: part de la page", t0, t0 + page);
      } catch (erreur) {
        // A failed chunk has ended the write already; anything else (the
        // page's own failure between chunks) ends it here.
        await dbWriteRollback(ecriture).catch(() => undefined);
        throw raccourcir(erreur);
      }
    },
    async writeParLots(ops, taille, avec) {
      bornesDOuverture = null;
      const { dbLotsBegin, dbLotsChunk, dbLotsEnd } = commandes;
      if (ops.length <= taille || !dbLotsBegin || !dbLotsChunk || !dbLotsEnd) {
        for (let debut = 0; debut < ops.length; debut += taille) {
          const fin = Math.min(debut + taille, ops.length);
          await ecrire(ops.slice(debut, fin), avec(debut, fin));
        }
        return;
      }
      // Chunks are sent ahead in a suite, in which the native side runs none
      // after one that failed (db_lots_chunk). Each chunk's statements are
      // built once and kept until it has landed: a chunk refused because
      // another window's write holds the vault goes again, with those behind
      // it, in a new suite once that write is over.
      const construites = new Map<number, Stmt[]>();
      const instructions = (debut: number): Stmt[] => {
        let stmts = construites.get(debut);
        if (!stmts) {
          const fin = Math.min(debut + taille, ops.length);
          stmts = instructionsDe(ops.slice(debut, fin));
          for (const s of avec(debut, fin)) stmts.push(s);
          construites.set(debut, stmts);
        }
        return stmts;
      };
      const depart = Date.now();
      let pause = 5;
      let debut = 0;
      while (debut < ops.length) {
        let echec: { erreur: unknown } | null = null;
        const suite = await dbLotsBegin();
        const envoyes: { debut: number; reponse: Promise<number> }[] = [];
        try {
          let prochain = debut;
          while (prochain < ops.length || envoyes.length > 0) {
            while (prochain < ops.length && envoyes.length <= LOTS_EN_AVANCE) {
              const reponse = dbLotsChunk(suite, instructions(prochain));
              reponse.catch(() => undefined); // awaited below, in order
              envoyes.push({ debut: prochain, reponse });
              prochain += taille;
            }
            const plusAncien = envoyes.shift() as { debut: number; reponse: Promise<number> };
            try {
              await plusAncien.reponse;
            } catch (erreur) {
              echec = { erreur };
              break;
            }
            construites.delete(plusAncien.debut);
            debut = plusAncien.debut + taille;
          }
        } catch (erreur) {
          echec = { erreur };
        } finally {
          // What was sent behind a failure is refused unrun; its answers come
          // before anything else of this window's is sent.
          await Promise.allSettled(envoyes.map((e) => e.reponse));
          await dbLotsEnd(suite).catch(() => undefined);
        }
        if (!echec) return;
        if (!estOccupee(echec.erreur) || Date.now() - depart > ATTENTE_MAX_MS) throw raccourcir(echec.erreur);
        await new Promise((fin) => setTimeout(fin, pause));
        pause = Math.min(pause * 2, 200);
      }
    },
    ...(commandes.dbWriteBegin && commandes.dbWriteChunk && commandes.dbWriteCommit && commandes.dbWriteRollback
      ? { ecritureProgressive: () => ecritureProgressive(commandes as Required<CommandesBase>) }
      : {}),
    async getMeta(cle) {
      bornesDOuverture = null;
      const lignes = await commandes.dbQuery(SQL_META_LECTURE, [cle]);
      const v = lignes[0]?.v;
      if (typeof v !== "string") return undefined;
      try {
        return JSON.parse(v) as unknown;
      } catch {
        return undefined;
      }
    },
    async setMeta(cle, valeur, avec = []) {
      bornesDOuverture = null;
      const params = [cle, JSON.stringify(valeur ?? null)];
      if (avec.length === 0) await commandes.dbExec(SQL_META_ECRITURE, params);
      else await commandes.dbBatch([{ sql: SQL_META_ECRITURE, params }, ...avec]);
    },
    requete(sql, params = []) {
      bornesDOuverture = null;
      return commandes.dbQuery(sql, params);
    },
  };
}
