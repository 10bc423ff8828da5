// An Anki collection opened for reading. The collection is a file from
// outside: it is opened in the page's own SQLite engine (sql.js), never by
// the process that holds the vault database, with the file's schema
// distrusted (`trusted_schema` off) and only SELECT statements run. In the
// window the engine lives in a worker that a watchdog ends when a query runs
// away (a looping view): see `ouvrirCollectionDansWorker`.
import type { Database, SqlJsStatic } from "sql.js";
import type { ParsedNote } from "../importation/ecrivain";
import { notesDeLaCollection, type ContexteNotes, type LigneAnki } from "./notes-collection";

export type { LigneAnki };

export interface CollectionAnki {
  /** The rows of one query; throws on a failing query. */
  requete(sql: string): Promise<LigneAnki[]>;
  /**
   * The collection's notes read and their histories replayed where the
   * collection is held (`notesDeLaCollection`); without it the reader runs
   * that over `requete`.
   */
  notes?(contexte: ContexteNotes): Promise<ParsedNote[]>;
  fermer(): void;
}

/** A query that ran past the watchdog: the read stops there. */
export class RequeteTropLongue extends Error {}

/**
 * The engine's own entry points that sql.js exposes beside its classes:
 * a row read through them skips the wrappers `Statement.get` calls for
 * every column (300,000 review logs read column by column).
 */
interface LectureMoteur {
  _sqlite3_step(stmt: number): number;
  _sqlite3_column_count(stmt: number): number;
  _sqlite3_column_type(stmt: number, i: number): number;
  _sqlite3_column_double(stmt: number, i: number): number;
  _sqlite3_column_text(stmt: number, i: number): number;
  _sqlite3_column_bytes(stmt: number, i: number): number;
  _sqlite3_sql(stmt: number): number;
  _sqlite3_errmsg(db: number): number;
  UTF8ToString(p: number, octets?: number, avecNul?: boolean): string;
}

const APPELS_LECTURE = ["_sqlite3_step", "_sqlite3_column_count", "_sqlite3_column_type", "_sqlite3_column_double", "_sqlite3_column_text", "_sqlite3_column_bytes", "_sqlite3_sql", "_sqlite3_errmsg", "UTF8ToString"] as const;

/** The engine of each database opened by `ouvrirBase`, for its rows read through the engine's calls. */
const moteurs = new WeakMap<Database, LectureMoteur>();

/** `active` false reads every row through sql.js's own `Statement.get` (tests compare both). */
export const lectureDirecte = { active: true };

const SQLITE_ROW = 100;
const SQLITE_DONE = 101;

/**
 * The engine's handle of `stmt`: one of the statement's own fields, checked
 * by asking the engine for that statement's text; 0 when none is.
 */
function handleDe(m: LectureMoteur, stmt: object, sql: string): number {
  for (const v of Object.values(stmt)) {
    if (typeof v !== "number" || !Number.isInteger(v) || v <= 0) continue;
    const texte = m._sqlite3_sql(v);
    if (texte !== 0 && m.UTF8ToString(texte) === sql) return v;
  }
  return 0;
}

/** The rows of one SELECT on `db`, as objects from column name to value. */
export function lignesDe(db: Database, sql: string): LigneAnki[] {
  if (!/^\s*(select|with)\b/i.test(sql)) throw new Error("only reads are allowed");
  const lignes: LigneAnki[] = [];
  const stmt = db.prepare(sql);
  try {
    // The names read once: `getAsObject` reads them from the engine again
    // for every row, most of a large query's time (300,000 review logs).
    const noms = stmt.getColumnNames();
    const m = lectureDirecte.active ? moteurs.get(db) : undefined;
    const p = m ? handleDe(m, stmt, sql) : 0;
    if (m && p !== 0) {
      // Taken off the engine's module once: that object holds hundreds of
      // properties, and a lookup on it at every column may take the
      // engine's slow path.
      const { _sqlite3_step: pas, _sqlite3_column_type: type, _sqlite3_column_double: nombre, _sqlite3_column_text: texte, _sqlite3_column_bytes: octets, UTF8ToString: lireUtf8 } = m;
      const n = m._sqlite3_column_count(p);
      for (;;) {
        const rc = pas(p);
        if (rc === SQLITE_DONE) break;
        if (rc !== SQLITE_ROW) {
          const base = (db as unknown as { db?: unknown }).db;
          throw new Error(typeof base === "number" ? m.UTF8ToString(m._sqlite3_errmsg(base)) : `lecture interrompue (code ${rc})`);
        }
        const ligne: LigneAnki = {};
        for (let i = 0; i < n; i += 1) {
          const t = type(p, i);
          if (t === 1 || t === 2) ligne[noms[i]!] = nombre(p, i);
          else if (t === 3) {
            const debut = texte(p, i);
            ligne[noms[i]!] = lireUtf8(debut, octets(p, i), true);
          } else if (t === 5) ligne[noms[i]!] = null;
          else {
            // A blob's bytes are copied by sql.js, which reads this same row.
            const valeurs = stmt.get();
            for (let k = 0; k < n; k += 1) ligne[noms[k]!] = valeurs[k];
            break;
          }
        }
        lignes.push(ligne);
      }
    } else {
      while (stmt.step()) {
        const valeurs = stmt.get();
        const ligne: LigneAnki = {};
        for (let i = 0; i < noms.length; i += 1) ligne[noms[i]!] = valeurs[i];
        lignes.push(ligne);
      }
    }
  } finally {
    stmt.free();
  }
  return lignes;
}

/** The rows of a query, none when it fails (an odd collection's table or column). */
export function lignesOuRien(db: Database, sql: string): LigneAnki[] {
  try {
    return lignesDe(db, sql);
  } catch {
    return [];
  }
}

/** Opens `octets` as a database in the engine given, its schema not trusted. */
export function ouvrirBase(SQL: SqlJsStatic, octets: Uint8Array): Database {
  const db = new SQL.Database(octets);
  db.run("PRAGMA trusted_schema = OFF");
  const m = SQL as unknown as Partial<LectureMoteur>;
  if (APPELS_LECTURE.every((n) => typeof m[n] === "function")) moteurs.set(db, m as LectureMoteur);
  return db;
}

/** A collection over an engine running in this thread (tests, benchmarks). */
export function collectionSqlJs(SQL: SqlJsStatic, octets: Uint8Array): CollectionAnki {
  const db = ouvrirBase(SQL, octets);
  return {
    requete: async (sql) => lignesDe(db, sql),
    notes: (contexte) => notesDeLaCollection(async (sql) => lignesOuRien(db, sql), contexte),
    fermer: () => db.close(),
  };
}
