// The worker that holds an Anki collection in the page's SQLite engine. It
// answers one message at a time: open the bytes, run a query, read the
// notes with their histories replayed (sent in parts, each a sign of life
// for the window's watchdog), close; or compute the notes' checksums, write a
// prepared collection and answer its bytes, deflated where the engine can.
import initSqlJs, { type Database } from "sql.js";
import urlWasm from "sql.js/dist/sql-wasm-browser.wasm?url";
import { lignesDe, lignesOuRien, ouvrirBase } from "./collection";
import { notesDeLaCollection, type ContexteNotes } from "./notes-collection";
import { ecrireCollection, sommesDeControle, type PreparationEnvoyee } from "./ecriture";
import { deflater } from "../../lib/zip";

type Message = { id: number; ouvrir: Uint8Array } | { id: number; sql: string } | { id: number; notes: ContexteNotes } | { id: number; ecrire: PreparationEnvoyee } | { id: number; sommes: string[] } | { id: number; fermer: true };

const moteur = initSqlJs({ locateFile: () => urlWasm });
let db: Database | null = null;
/**
 * The checksums' batches, computed one after the other as they come: all in
 * flight at once, their digests took longer in all (see `SOMMES_A_LA_FOIS`).
 */
let sommesEnCours: Promise<unknown> = Promise.resolve();

self.onmessage = async (e: MessageEvent<Message>) => {
  const m = e.data;
  try {
    if ("ouvrir" in m) {
      db?.close();
      db = ouvrirBase(await moteur, m.ouvrir);
      self.postMessage({ id: m.id, lignes: [] });
    } else if ("ecrire" in m) {
      const SQL = await moteur;
      const t0 = performance.now();
      const octets = ecrireCollection(SQL, m.ecrire);
      const t1 = performance.now();
      // Deflated here too, while the window reads the pictures.
      const deflatee = await deflater(octets);
      // Each step's span, for the window's benchmark.
      const durees = { ecriture: t1 - t0, deflate: performance.now() - t1 };
      if (deflatee) self.postMessage({ id: m.id, deflatee, durees }, { transfer: [deflatee.octets.buffer] });
      else self.postMessage({ id: m.id, octets, durees }, { transfer: [octets.buffer] });
    } else if ("sommes" in m) {
      const lot = sommesEnCours.then(() => sommesDeControle(m.sommes));
      sommesEnCours = lot.catch(() => undefined);
      self.postMessage({ id: m.id, sommes: await lot });
    } else if ("notes" in m) {
      const ouverte = db;
      if (!ouverte) throw new Error("collection fermée");
      await notesDeLaCollection(async (sql) => lignesOuRien(ouverte, sql), m.notes, (tranche) => self.postMessage({ id: m.id, tranche }));
      self.postMessage({ id: m.id, lignes: [] });
    } else if ("sql" in m) {
      if (!db) throw new Error("collection fermée");
      self.postMessage({ id: m.id, lignes: lignesDe(db, m.sql) });
    } else {
      db?.close();
      db = null;
      self.postMessage({ id: m.id, lignes: [] });
    }
  } catch (erreur) {
    self.postMessage({ id: m.id, erreur: erreur instanceof Error ? erreur.message : String(erreur) });
  }
};
