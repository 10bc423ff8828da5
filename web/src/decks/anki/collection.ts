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

/** The rows of one SELECT on `db`, as objects from column name to value. */
export function lignesDe(db: Database, sql: string): LigneAnki[] {
  if (!/^\s*(select|with)\b/i.test(sql)) throw new Error("only reads are allowed");
  const lignes: LigneAnki[] = [];
  const stmt = db.prepare(sql);
  try {
    // The names read once: `getAsObject` reads them from the engine again
    // for every row, most of a large query's time (300,000 review logs).
    const noms = stmt.getColumnNames();
    while (stmt.step()) {
      const valeurs = stmt.get();
      const ligne: LigneAnki = {};
      for (let i = 0; i < noms.length; i += 1) ligne[noms[i]!] = valeurs[i];
      lignes.push(ligne);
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
