// Decoding of a column snapshot (the native side's `db_query_columns`): the
// rows of a query written column by column in one binary body. Loading a
// whole table this way avoids both moving hundreds of megabytes of row-object
// JSON into the page and parsing it: numbers are read in place as typed
// arrays, each text column is decoded once and cut into its strings, and a
// dictionary column (a card id repeated in every review log) yields one shared
// string per distinct value. A snapshot decodes to a part held column by
// column (`decoderPartie`, which the review logs' table keeps as it is), from
// which rows are made (`decoderColonnes`).
//
// The rows are exactly db_query's: same order, same keys in the same order
// (column names sorted by bytes), same values. Layout, little-endian, every
// section on an 8-byte boundary:
//
//   header    u32 magic "VLC1", u32 rows, u32 columns, u32 0
//   names     per column: u32 byte length, UTF-8 name; pad
//   columns   per column: u32 kind, u32 has_nulls, then by kind:
//     0 null    nothing
//     1 f64     f64[rows]; if has_nulls u8[rows] (1 = null); pad
//     2 i32     i32[rows]; if has_nulls u8[rows]; pad
//     3 text    u32[rows] UTF-16 lengths (0xFFFFFFFF = null), u32 byte count, UTF-8; pad
//     4 dict    u32 entries, u32[entries] UTF-16 lengths, u32[rows] entry (0xFFFFFFFF = null),
//               u32 byte count, UTF-8 of the entries; pad
//     5 json    u32 byte count, JSON array of the column's values; pad
//     6 instant f64[rows] milliseconds; if has_nulls u8[rows]; pad (canonical
//               "YYYY-MM-DDTHH:MM:SS.sssZ" texts, written back by toISOString)
//     7 uuid    u8[16 * rows]; if has_nulls u8[rows]; pad (lowercase canonical UUIDs)
//
// Several snapshots in one body (`db_query_columns_many`): u32 magic "VLCN",
// u32 count, u32[count] byte length of each; pad; then each snapshot in
// order, each starting on an 8-byte boundary (`instantanesDuLot`).
import type { LigneBrute } from "./catalogue";
import { fabriqueDeLignes } from "./formes";

const MAGIE = 0x31434c56; // "VLC1"
const MAGIE_LOT = 0x4e434c56; // "VLCN"
const ABSENT = 0xffffffff;

/** Column transformations applied while decoding, as `decoderLigne` applies them row by row. */
export interface DecodageColonnes {
  /** Columns whose text holds JSON: parsed, text that does not parse stays. */
  readonly json?: readonly string[];
  /** 0/1 columns: numbers become booleans. */
  readonly bools?: readonly string[];
  /**
   * Rows that share a JSON text share its parsed value (parsed once), for a
   * table whose rows are never changed in place: 400,000 stored answers
   * repeat the options of 25,000 questions.
   */
  readonly jsonPartage?: boolean;
}

// One decoder for the whole page; the BOM is kept, as JSON keeps it.
const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

class Lecteur {
  private readonly vue: DataView;
  position = 0;
  constructor(readonly octets: Uint8Array) {
    this.vue = new DataView(octets.buffer, octets.byteOffset, octets.byteLength);
  }
  u32(): number {
    if (this.position + 4 > this.octets.byteLength) throw new Error("instantané tronqué");
    const v = this.vue.getUint32(this.position, true);
    this.position += 4;
    return v;
  }
  tranche(longueur: number): Uint8Array {
    if (this.position + longueur > this.octets.byteLength) throw new Error("instantané tronqué");
    const t = this.octets.subarray(this.position, this.position + longueur);
    this.position += longueur;
    return t;
  }
  /** A typed view in place when aligned, a copy otherwise. */
  nombres<T extends Int32Array | Float64Array | Uint32Array>(
    Type: { new (b: ArrayBuffer, o: number, n: number): T; new (n: number): T; BYTES_PER_ELEMENT: number },
    n: number,
  ): T {
    const taille = n * Type.BYTES_PER_ELEMENT;
    const t = this.tranche(taille);
    if ((t.byteOffset & (Type.BYTES_PER_ELEMENT - 1)) === 0) return new Type(t.buffer as ArrayBuffer, t.byteOffset, n);
    const copie = new Type(n);
    new Uint8Array(copie.buffer).set(t);
    return copie;
  }
  aligner(): void {
    this.position += (8 - (this.position % 8)) % 8;
  }
}

/**
 * One column of a decoded part, in the least memory that answers its values:
 * numbers in typed arrays, a text column as one string cut by offsets, a
 * dictionary column as its entries and one index per row.
 */
export type Colonne =
  | { readonly sorte: "nul" }
  | { readonly sorte: "valeurs"; readonly v: readonly unknown[] }
  | {
      readonly sorte: "nombres";
      readonly v: Int32Array | Float64Array;
      readonly nuls: Uint8Array | null;
      readonly bool: boolean;
    }
  | { readonly sorte: "texte"; readonly texte: string; readonly debuts: Uint32Array; readonly nuls: Uint8Array | null }
  | { readonly sorte: "dico"; readonly texte: string; readonly debuts: Uint32Array; readonly indices: Uint32Array }
  | { readonly sorte: "instant"; readonly v: Float64Array; readonly nuls: Uint8Array | null }
  | { readonly sorte: "uuid"; readonly octets: Uint8Array; readonly nuls: Uint8Array | null };

/** The rows of a snapshot held column by column: `lignes` rows, one column per name. */
export interface PartieColonnes {
  readonly lignes: number;
  readonly noms: readonly string[];
  readonly colonnes: readonly Colonne[];
}

/** The value of row `i` of a column, as the row holds it. */
export function valeurColonne(c: Colonne, i: number): unknown {
  switch (c.sorte) {
    case "nul":
      return null;
    case "valeurs":
      return c.v[i];
    case "nombres": {
      if (c.nuls !== null && c.nuls[i] !== 0) return null;
      const n = c.v[i] as number;
      return c.bool ? n !== 0 : n;
    }
    case "texte":
      if (c.nuls !== null && c.nuls[i] !== 0) return null;
      return c.texte.slice(c.debuts[i], c.debuts[i + 1]);
    case "dico": {
      const k = c.indices[i] as number;
      return k === ABSENT ? null : c.texte.slice(c.debuts[k], c.debuts[k + 1]);
    }
    case "instant":
      if (c.nuls !== null && c.nuls[i] !== 0) return null;
      return new Date(c.v[i] as number).toISOString();
    case "uuid":
      if (c.nuls !== null && c.nuls[i] !== 0) return null;
      return uuid(c.octets, i * 16);
  }
}

const HEX = Array.from({ length: 256 }, (_, b) => b.toString(16).padStart(2, "0"));

function uuid(o: Uint8Array, d: number): string {
  const h = (k: number): string => HEX[o[d + k] as number] as string;
  return `${h(0)}${h(1)}${h(2)}${h(3)}-${h(4)}${h(5)}-${h(6)}${h(7)}-${h(8)}${h(9)}-${h(10)}${h(11)}${h(12)}${h(13)}${h(14)}${h(15)}`;
}

function colonneTexte(longueurs: Uint32Array, texte: string): Extract<Colonne, { sorte: "texte" }> {
  const debuts = new Uint32Array(longueurs.length + 1);
  let nuls: Uint8Array | null = null;
  let position = 0;
  for (let i = 0; i < longueurs.length; i += 1) {
    debuts[i] = position;
    const n = longueurs[i] as number;
    if (n === ABSENT) (nuls ??= new Uint8Array(longueurs.length))[i] = 1;
    else position += n;
  }
  debuts[longueurs.length] = position;
  if (position > texte.length) throw new Error("instantané illisible : texte");
  return { sorte: "texte", texte, debuts, nuls };
}

function appliquerJson(valeurs: unknown[]): void {
  for (let i = 0; i < valeurs.length; i += 1) {
    const v = valeurs[i];
    if (typeof v !== "string") continue;
    try {
      valeurs[i] = JSON.parse(v) as unknown;
    } catch {
      // Not JSON: kept as the text it is.
    }
  }
}

/** A dictionary column's values, each entry's JSON parsed once and shared by its rows. */
function jsonPartageDe(c: Extract<Colonne, { sorte: "dico" }>, lignes: number): unknown[] {
  const lues = new Array<unknown>(c.debuts.length - 1);
  const faites = new Uint8Array(c.debuts.length - 1);
  const v = new Array<unknown>(lignes);
  for (let i = 0; i < lignes; i += 1) {
    const k = c.indices[i] as number;
    if (k === ABSENT) {
      v[i] = null;
      continue;
    }
    if (faites[k] === 0) {
      const texte = c.texte.slice(c.debuts[k], c.debuts[k + 1]);
      try {
        lues[k] = JSON.parse(texte) as unknown;
      } catch {
        lues[k] = texte;
      }
      faites[k] = 1;
    }
    v[i] = lues[k];
  }
  return v;
}

function enValeurs(c: Colonne, lignes: number): unknown[] {
  if (c.sorte === "valeurs") return c.v as unknown[];
  const v = new Array<unknown>(lignes);
  for (let i = 0; i < lignes; i += 1) v[i] = valeurColonne(c, i);
  return v;
}

// Reads one column; its numbers and bytes are views of the body (see
// `detacher` for when they are copied out).
function colonne(l: Lecteur, lignes: number, bool: boolean): Colonne {
  const sorte = l.u32();
  const avecNuls = l.u32() !== 0;
  switch (sorte) {
    case 0:
      return { sorte: "nul" };
    case 1:
    case 2: {
      const v = sorte === 1 ? l.nombres(Float64Array, lignes) : l.nombres(Int32Array, lignes);
      const nuls = avecNuls ? l.tranche(lignes) : null;
      return { sorte: "nombres", v, nuls, bool };
    }
    case 3: {
      const longueurs = l.nombres(Uint32Array, lignes);
      return colonneTexte(longueurs, utf8.decode(l.tranche(l.u32())));
    }
    case 4: {
      // The entries stay one string, cut when a row is read: a part of a
      // million review logs holds tens of thousands of card ids.
      const entrees = l.u32();
      const longueurs = l.nombres(Uint32Array, entrees);
      const indices = l.nombres(Uint32Array, lignes);
      const { texte, debuts, nuls } = colonneTexte(longueurs, utf8.decode(l.tranche(l.u32())));
      for (let i = 0; i < lignes; i += 1) {
        const k = indices[i] as number;
        if (k !== ABSENT && (k >= entrees || (nuls !== null && nuls[k] !== 0))) throw new Error("instantané illisible : dictionnaire");
      }
      return { sorte: "dico", texte, debuts, indices };
    }
    case 6: {
      const v = l.nombres(Float64Array, lignes);
      const nuls = avecNuls ? l.tranche(lignes) : null;
      return { sorte: "instant", v, nuls };
    }
    case 7: {
      const octets = l.tranche(16 * lignes);
      const nuls = avecNuls ? l.tranche(lignes) : null;
      return { sorte: "uuid", octets, nuls };
    }
    case 5: {
      const liste = JSON.parse(utf8.decode(l.tranche(l.u32()))) as unknown;
      if (!Array.isArray(liste) || liste.length !== lignes) throw new Error("instantané illisible : colonne JSON");
      if (bool) for (let i = 0; i < lignes; i += 1) if (typeof liste[i] === "number") liste[i] = liste[i] !== 0;
      return { sorte: "valeurs", v: liste as unknown[] };
    }
    default:
      throw new Error(`instantané illisible : sorte de colonne ${sorte}`);
  }
}

/**
 * The snapshots of a body of several (views of it, in order), each then read
 * by `decoderPartie`. Throws on a body that is not whole.
 */
export function instantanesDuLot(corps: Uint8Array): Uint8Array[] {
  const l = new Lecteur(corps);
  if (l.u32() !== MAGIE_LOT) throw new Error("instantanés illisibles : en-tête");
  const n = l.u32();
  const longueurs: number[] = [];
  for (let i = 0; i < n; i += 1) longueurs.push(l.u32());
  l.aligner();
  const parties: Uint8Array[] = [];
  for (const longueur of longueurs) {
    if (longueur % 8 !== 0) throw new Error("instantanés illisibles : longueur");
    parties.push(l.tranche(longueur));
  }
  if (l.position !== corps.byteLength) throw new Error("instantanés illisibles : longueur");
  return parties;
}

/**
 * A column snapshot held column by column (then decoded as `decodage` says).
 * Throws on a body that is not a whole snapshot.
 */
export function decoderPartie(corps: ArrayBuffer | Uint8Array, decodage: DecodageColonnes = {}): PartieColonnes {
  const l = new Lecteur(corps instanceof Uint8Array ? corps : new Uint8Array(corps));
  if (l.u32() !== MAGIE) throw new Error("instantané illisible : en-tête");
  const lignes = l.u32();
  const nbColonnes = l.u32();
  l.u32();
  const noms: string[] = [];
  for (let c = 0; c < nbColonnes; c += 1) noms.push(utf8.decode(l.tranche(l.u32())));
  l.aligner();
  const json = new Set(decodage.json ?? []);
  const bools = new Set(decodage.bools ?? []);
  const colonnes: Colonne[] = [];
  for (const nom of noms) {
    let c = colonne(l, lignes, bools.has(nom));
    l.aligner();
    if (json.has(nom)) {
      // Parsed JSON values are objects of their own: held as they are.
      let valeurs: unknown[];
      if (decodage.jsonPartage === true && c.sorte === "dico") valeurs = jsonPartageDe(c, lignes);
      else {
        valeurs = enValeurs(c, lignes);
        appliquerJson(valeurs);
      }
      if (bools.has(nom)) for (let i = 0; i < lignes; i += 1) if (typeof valeurs[i] === "number") valeurs[i] = valeurs[i] !== 0;
      c = { sorte: "valeurs", v: valeurs };
    }
    colonnes.push(c);
  }
  if (l.position !== l.octets.byteLength) throw new Error("instantané illisible : longueur");
  return { lignes, noms, colonnes: detacher(colonnes, l.octets) };
}

type Vue = Uint8Array | Int32Array | Uint32Array | Float64Array;

/**
 * The columns as they are when their views hold most of the body (a part of
 * review logs is numbers and UUID bytes: copying them out would only leave
 * the body behind as garbage, twice the memory until it is collected), else
 * with their views copied out, so that a body mostly made of text (its
 * strings are decoded) can go once decoded.
 */
function detacher(colonnes: Colonne[], corps: Uint8Array): Colonne[] {
  const dans = (v: Vue | null): v is Vue => v !== null && v.buffer === corps.buffer;
  const vues = (c: Colonne): (Vue | null)[] => {
    switch (c.sorte) {
      case "nombres":
      case "instant":
        return [c.v, c.nuls];
      case "dico":
        return [c.indices];
      case "uuid":
        return [c.octets, c.nuls];
      default:
        return [];
    }
  };
  let gardes = 0;
  for (const c of colonnes) for (const v of vues(c)) if (dans(v)) gardes += v.byteLength;
  if (4 * gardes >= 3 * corps.buffer.byteLength) return colonnes;
  const copie = <T extends Vue | null>(v: T): T => (dans(v) ? (v.slice() as T) : v);
  return colonnes.map((c): Colonne => {
    switch (c.sorte) {
      case "nombres":
        return { ...c, v: copie(c.v), nuls: copie(c.nuls) };
      case "instant":
        return { ...c, v: copie(c.v), nuls: copie(c.nuls) };
      case "dico":
        return { ...c, indices: copie(c.indices) };
      case "uuid":
        return { ...c, octets: copie(c.octets), nuls: copie(c.nuls) };
      default:
        return c;
    }
  });
}

// Each row starts holding every key, so that filling it column by column
// adds none: keys added one by one to an empty object take more room (about
// 50 MB more for a million review logs). The largest tables' rows are made
// from literals, which hold every key in the object itself (db/formes); the
// others are copies of a model. Keys defined by the model are own data keys,
// so "__proto__" stays a key as JSON makes it, never the prototype.
/** The model a part's rows are copied from (every key, in the rows' order). */
export function modeleDeLigne(noms: readonly string[]): LigneBrute {
  return Object.fromEntries(noms.map((nom) => [nom, null])) as LigneBrute;
}

// Strings made a column at a time: the characters of every value written
// into one buffer, decoded once, each row's value cut from it. One string per
// row built from parts would stay a tree of pieces until first read (an id
// then costs its flattening when it goes into an index).
const HEX_OCTETS = new Uint8Array(512);
for (let b = 0; b < 256; b += 1) {
  HEX_OCTETS[2 * b] = (HEX[b] as string).charCodeAt(0);
  HEX_OCTETS[2 * b + 1] = (HEX[b] as string).charCodeAt(1);
}

/** Every row's UUID of a column, 36 characters each, one after another. */
function textesUuid(octets: Uint8Array, lignes: number): string {
  const sortie = new Uint8Array(36 * lignes);
  let p = 0;
  for (let d = 0; d < 16 * lignes; d += 16) {
    for (let k = 0; k < 16; k += 1) {
      if (k === 4 || k === 6 || k === 8 || k === 10) sortie[p++] = 45; // "-"
      const b = 2 * (octets[d + k] as number);
      sortie[p++] = HEX_OCTETS[b] as number;
      sortie[p++] = HEX_OCTETS[b + 1] as number;
    }
  }
  return utf8.decode(sortie);
}

const MS_JOUR = 86_400_000;
// Instants from 0000-01-01 to 9999-12-31, which toISOString writes with four-digit years.
const INSTANT_MIN = -62_167_219_200_000;
const INSTANT_MAX = 253_402_300_799_999;

// "00" to "99" as character codes, two per number.
const DEUX_CHIFFRES = new Uint8Array(200);
for (let n = 0; n < 100; n += 1) {
  DEUX_CHIFFRES[2 * n] = 48 + Math.floor(n / 10);
  DEUX_CHIFFRES[2 * n + 1] = 48 + (n % 10);
}

function deuxChiffres(sortie: Uint8Array, p: number, n: number): void {
  sortie[p] = DEUX_CHIFFRES[2 * n] as number;
  sortie[p + 1] = DEUX_CHIFFRES[2 * n + 1] as number;
}

/**
 * Writes the ISO text of `ms` (an integral instant between INSTANT_MIN and
 * INSTANT_MAX) at `p`: "YYYY-MM-DDTHH:MM:SS.sssZ", as toISOString writes it.
 * Every quantity but `ms` fits 32-bit integers.
 */
function ecrireInstant(sortie: Uint8Array, p: number, ms: number): void {
  const jours = Math.floor(ms / MS_JOUR);
  let reste = (ms - jours * MS_JOUR) | 0;
  // Days to a civil date (proleptic Gregorian, years counted from March).
  const z = jours + 719_468;
  const ere = Math.floor(z / 146_097);
  const jourEre = z - ere * 146_097;
  const anEre = ((jourEre - ((jourEre / 1460) | 0) + ((jourEre / 36_524) | 0) - ((jourEre / 146_096) | 0)) / 365) | 0;
  const jourAn = jourEre - (365 * anEre + ((anEre / 4) | 0) - ((anEre / 100) | 0));
  const mp = ((5 * jourAn + 2) / 153) | 0;
  const jour = jourAn - (((153 * mp + 2) / 5) | 0) + 1;
  const mois = mp < 10 ? mp + 3 : mp - 9;
  const an = anEre + ere * 400 + (mois <= 2 ? 1 : 0);
  const heure = (reste / 3_600_000) | 0;
  reste -= heure * 3_600_000;
  const minute = (reste / 60_000) | 0;
  reste -= minute * 60_000;
  const seconde = (reste / 1000) | 0;
  reste -= seconde * 1000;
  const siecle = (an / 100) | 0;
  const centaines = (reste / 100) | 0;
  deuxChiffres(sortie, p, siecle);
  deuxChiffres(sortie, p + 2, an - siecle * 100);
  sortie[p + 4] = 45; // "-"
  deuxChiffres(sortie, p + 5, mois);
  sortie[p + 7] = 45;
  deuxChiffres(sortie, p + 8, jour);
  sortie[p + 10] = 84; // "T"
  deuxChiffres(sortie, p + 11, heure);
  sortie[p + 13] = 58; // ":"
  deuxChiffres(sortie, p + 14, minute);
  sortie[p + 16] = 58;
  deuxChiffres(sortie, p + 17, seconde);
  sortie[p + 19] = 46; // "."
  sortie[p + 20] = 48 + centaines;
  deuxChiffres(sortie, p + 21, reste - centaines * 100);
  sortie[p + 23] = 90; // "Z"
}

/**
 * Every row's ISO text of an instant column, 24 characters each, one after
 * another; `autres` holds the rows outside the years 0000 to 9999 (or not
 * integral), written by toISOString.
 */
function textesInstants(v: Float64Array, lignes: number): { texte: string; autres: Map<number, string> | null } {
  const sortie = new Uint8Array(24 * lignes);
  let autres: Map<number, string> | null = null;
  for (let i = 0; i < lignes; i += 1) {
    const ms = v[i] as number;
    if (Number.isInteger(ms) && ms >= INSTANT_MIN && ms <= INSTANT_MAX) ecrireInstant(sortie, 24 * i, ms);
    else (autres ??= new Map()).set(i, new Date(ms).toISOString());
  }
  return { texte: utf8.decode(sortie), autres };
}

/** Sets column `nom` of every row to its value in `c`. */
function remplirColonne(lignes: LigneBrute[], nom: string, c: Colonne): void {
  const n = lignes.length;
  switch (c.sorte) {
    case "nul":
      return; // the model's null
    case "valeurs":
      for (let i = 0; i < n; i += 1) (lignes[i] as LigneBrute)[nom] = c.v[i];
      return;
    case "nombres": {
      const { v, nuls, bool } = c;
      for (let i = 0; i < n; i += 1) {
        if (nuls !== null && nuls[i] !== 0) continue;
        (lignes[i] as LigneBrute)[nom] = bool ? v[i] !== 0 : v[i];
      }
      return;
    }
    case "texte": {
      const { texte, debuts, nuls } = c;
      for (let i = 0; i < n; i += 1) {
        if (nuls !== null && nuls[i] !== 0) continue;
        (lignes[i] as LigneBrute)[nom] = texte.slice(debuts[i], debuts[i + 1]);
      }
      return;
    }
    case "dico": {
      // Each entry cut once; its rows share the string.
      const { texte, debuts, indices } = c;
      const entrees = new Array<string | undefined>(debuts.length - 1);
      for (let i = 0; i < n; i += 1) {
        const k = indices[i] as number;
        if (k === ABSENT) continue;
        (lignes[i] as LigneBrute)[nom] = entrees[k] ??= texte.slice(debuts[k], debuts[k + 1]);
      }
      return;
    }
    case "instant": {
      const { v, nuls } = c;
      const { texte, autres } = textesInstants(v, n);
      let avant = Number.NaN;
      let valeur = "";
      for (let i = 0; i < n; i += 1) {
        if (nuls !== null && nuls[i] !== 0) continue;
        if (v[i] !== avant) {
          avant = v[i] as number;
          valeur = autres?.get(i) ?? texte.slice(24 * i, 24 * i + 24);
        }
        (lignes[i] as LigneBrute)[nom] = valeur;
      }
      return;
    }
    case "uuid": {
      const { octets, nuls } = c;
      const texte = textesUuid(octets, n);
      for (let i = 0; i < n; i += 1) {
        if (nuls !== null && nuls[i] !== 0) continue;
        (lignes[i] as LigneBrute)[nom] = texte.slice(36 * i, 36 * i + 36);
      }
      return;
    }
  }
}

/**
 * The rows of a part, as db_query would give them: every row a copy of the
 * model (nulls), then filled a column at a time (one kind of value per loop).
 */
export function lignesDePartie(partie: PartieColonnes): LigneBrute[] {
  const sortie = new Array<LigneBrute>(partie.lignes);
  const nouvelle = fabriqueDeLignes(partie.noms, modeleDeLigne(partie.noms));
  for (let i = 0; i < partie.lignes; i += 1) sortie[i] = nouvelle();
  // Names are unique (the snapshot keeps a repeated name's later column only).
  for (let c = 0; c < partie.noms.length; c += 1) remplirColonne(sortie, partie.noms[c] as string, partie.colonnes[c] as Colonne);
  return sortie;
}

/**
 * The rows of a column snapshot, as db_query would give them (then decoded
 * as `decodage` says). Throws on a body that is not a whole snapshot.
 */
export function decoderColonnes(corps: ArrayBuffer | Uint8Array, decodage: DecodageColonnes = {}): LigneBrute[] {
  return lignesDePartie(decoderPartie(corps, decodage));
}
