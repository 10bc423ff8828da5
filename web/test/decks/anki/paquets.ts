// Anki packages generated from the documented collection format, for the
// reader's tests and benchmarks: a schema 11 collection written with sql.js,
// zipped with its media map.
import { execFileSync } from "node:child_process";
import { strToU8, zipSync } from "fflate";
import initSqlJs, { type SqlJsStatic } from "sql.js";

let moteur: Promise<SqlJsStatic> | null = null;
export const sqlJs = (): Promise<SqlJsStatic> => (moteur ??= initSqlJs());

export interface NoteAnki {
  id: number;
  mid: number;
  flds: string[];
  tags?: string;
}
export interface CarteAnki {
  id: number;
  nid: number;
  ord: number;
  type?: number;
  queue?: number;
  due?: number;
  ivl?: number;
  factor?: number;
  reps?: number;
  lapses?: number;
  data?: string;
}
export interface RevlogAnki {
  id: number;
  cid: number;
  ease: number;
  type: number;
  time?: number;
}
export interface Collection {
  crt?: number;
  conf?: object;
  models?: object;
  decks?: object;
  notes?: NoteAnki[];
  cartes?: CarteAnki[];
  revlog?: RevlogAnki[];
}

export const MODELE_BASIQUE = { 1: { id: 1, name: "Basic", flds: [{ name: "Front", ord: 0 }, { name: "Back", ord: 1 }, { name: "Source", ord: 2 }] } };

export async function collection(c: Collection): Promise<Uint8Array> {
  const SQL = await sqlJs();
  const db = new SQL.Database();
  db.run(`CREATE TABLE col (id integer primary key, crt integer, mod integer, scm integer, ver integer, dty integer, usn integer, ls integer, conf text, models text, decks text, dconf text, tags text);
    CREATE TABLE notes (id integer primary key, guid text, mid integer, mod integer, usn integer, tags text, flds text, sfld integer, csum integer, flags integer, data text);
    CREATE TABLE cards (id integer primary key, nid integer, did integer, ord integer, mod integer, usn integer, type integer, queue integer, due integer, ivl integer, factor integer, reps integer, lapses integer, left integer, odue integer, odid integer, flags integer, data text);
    CREATE TABLE revlog (id integer primary key, cid integer, usn integer, ease integer, ivl integer, lastIvl integer, factor integer, time integer, type integer);`);
  db.run("INSERT INTO col VALUES (1, ?, 0, 0, 11, 0, 0, 0, ?, ?, ?, '{}', '{}')", [
    c.crt ?? 0,
    JSON.stringify(c.conf ?? { schedVer: 2 }),
    JSON.stringify(c.models ?? MODELE_BASIQUE),
    JSON.stringify(c.decks ?? { 1: { id: 1, name: "Default" } }),
  ]);
  for (const n of c.notes ?? []) db.run("INSERT INTO notes VALUES (?, ?, ?, 0, 0, ?, ?, 0, 0, 0, '')", [n.id, `g${n.id}`, n.mid, n.tags ?? "", n.flds.join("\u001f")]);
  for (const k of c.cartes ?? []) {
    db.run("INSERT INTO cards VALUES (?, ?, 1, ?, 0, 0, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, 0, ?)", [
      k.id, k.nid, k.ord, k.type ?? 0, k.queue ?? 0, k.due ?? 1, k.ivl ?? 0, k.factor ?? 0, k.reps ?? 0, k.lapses ?? 0, k.data ?? "",
    ]);
  }
  for (const r of c.revlog ?? []) db.run("INSERT INTO revlog VALUES (?, ?, 0, ?, 0, 0, 0, ?, ?)", [r.id, r.cid, r.ease, r.time ?? 0, r.type]);
  const octets = db.export();
  db.close();
  return octets;
}

/** Compressed with Debian's zstd command. */
export function zstd(octets: Uint8Array): Uint8Array {
  return new Uint8Array(execFileSync("zstd", ["-q", "-c"], { input: octets, maxBuffer: 1 << 30 }));
}

export function paquet(entrees: Record<string, Uint8Array | string>): Uint8Array {
  return zipSync(Object.fromEntries(Object.entries(entrees).map(([n, v]) => [n, typeof v === "string" ? strToU8(v) : v])));
}

/** A protobuf media map: repeated field 1 of entries whose field 1 is the file name. */
export function carteProtobuf(noms: string[]): Uint8Array {
  const octets: number[] = [];
  for (const nom of noms) {
    const n = [...strToU8(nom)];
    const entree = [0x0a, n.length, ...n, 0x10, 0x05]; // field 1 (name), then a varint field 2
    octets.push(0x0a, entree.length, ...entree);
  }
  return new Uint8Array(octets);
}
