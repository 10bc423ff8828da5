// Pure. A batch's statements as bytes, for a chunk of a write spanning
// several requests sent as base64 inside its request (`db_write_chunk_octets`, read by
// native/src/app/batch_reader.cpp, which describes the layout). A first pull
// stores a million rows: as JSON text, the page's thread spent seconds making
// the requests (each number written out as digits, each row an array) and
// handing the text over, and the shell seconds more copying and converting
// it. As bytes, numbers go as they are held and texts as their UTF-8 bytes.
//
// The native side must build from these bytes exactly the batch it builds
// from the statements' JSON text, so anything whose JSON it would read in
// another way is not written here (`lotEnOctets` answers null, and the
// chunk goes as JSON text as before): a statement as a tuple, both `params`
// and `rows`, a value that is an object, an array or a bigint, an integer
// beyond 2^53 (JSON writes it with the fewest digits that read back to the
// same double, 2^62 as 4611686018427388000, which the native side reads as
// that integer), a text that is not well-formed UTF-16 (JSON escapes a lone
// surrogate, which the native side refuses; UTF-8 would turn it into U+FFFD
// and store it).
import type { Stmt, ValeurJson } from "./bridge";

const NUL = 0;
const ENTIER = 1;
const REEL = 2;
const TEXTE = 3;
// Integers JSON writes digit for digit; beyond, the chunk goes as JSON.
const ENTIER_MAX = 2 ** 53;

const encodeur = new TextEncoder();

/** A text of well-formed UTF-16 (no lone surrogate). */
function bienForme(texte: string): boolean {
  const natif = (texte as { isWellFormed?: () => boolean }).isWellFormed;
  if (natif) return natif.call(texte);
  for (let i = 0; i < texte.length; i += 1) {
    const c = texte.charCodeAt(i);
    if (c < 0xd800 || c > 0xdfff) continue;
    const d = texte.charCodeAt(i + 1);
    if (c > 0xdbff || !(d >= 0xdc00 && d <= 0xdfff)) return false;
    i += 1;
  }
  return true;
}

class Ecrivain {
  octets: Uint8Array;
  vue: DataView;
  pos = 0;

  constructor(taille: number) {
    this.octets = new Uint8Array(taille);
    this.vue = new DataView(this.octets.buffer);
  }

  reserver(n: number): void {
    if (this.pos + n <= this.octets.length) return;
    let taille = this.octets.length * 2;
    while (taille < this.pos + n) taille *= 2;
    const plus = new Uint8Array(taille);
    plus.set(this.octets.subarray(0, this.pos));
    this.octets = plus;
    this.vue = new DataView(plus.buffer);
  }

  u32(v: number): void {
    this.reserver(4);
    this.vue.setUint32(this.pos, v, true);
    this.pos += 4;
  }

  /** Its length, then its UTF-8 bytes; false for a text the native side would refuse as JSON. */
  texte(t: string): boolean {
    const n = t.length;
    this.reserver(4 + 3 * n);
    const o = this.octets;
    const debut = this.pos + 4;
    let p = debut;
    let i = 0;
    // Ids, instants and states are ASCII: written a character at a time.
    for (; i < n; i += 1) {
      const c = t.charCodeAt(i);
      if (c >= 0x80) break;
      o[p++] = c;
    }
    if (i < n) {
      if (!bienForme(t)) return false;
      p += encodeur.encodeInto(t.slice(i), o.subarray(p)).written;
    }
    this.vue.setUint32(this.pos, p - debut, true);
    this.pos = p;
    return true;
  }

  /** One value; false for one that goes as JSON text only. */
  valeur(v: ValeurJson | undefined): boolean {
    if (v === null || v === undefined) {
      this.reserver(1);
      this.octets[this.pos++] = NUL;
      return true;
    }
    if (typeof v === "string") {
      this.reserver(1);
      this.octets[this.pos++] = TEXTE;
      return this.texte(v);
    }
    if (typeof v === "number") {
      this.reserver(9);
      // JSON writes NaN and the infinities as null.
      if (!Number.isFinite(v)) {
        this.octets[this.pos++] = NUL;
        return true;
      }
      const entier = Number.isInteger(v);
      if (entier && (v > ENTIER_MAX || v < -ENTIER_MAX)) return false;
      this.octets[this.pos] = entier ? ENTIER : REEL;
      this.vue.setFloat64(this.pos + 1, v, true);
      this.pos += 9;
      return true;
    }
    if (typeof v === "boolean") {
      // The native side binds a JSON boolean as 1 or 0.
      this.reserver(9);
      this.octets[this.pos] = ENTIER;
      this.vue.setFloat64(this.pos + 1, v ? 1 : 0, true);
      this.pos += 9;
      return true;
    }
    return false;
  }
}

/**
 * The statements as the bytes of one batch, or null when some statement or
 * value must go as JSON text (see the head of this file).
 */
export function lotEnOctets(stmts: readonly Stmt[]): Uint8Array | null {
  let estimation = 64;
  for (const s of stmts) {
    if (Array.isArray(s)) return null;
    const { rows, params } = s as { rows?: readonly (readonly ValeurJson[])[]; params?: readonly ValeurJson[] };
    const premiere = rows?.[0] ?? params;
    // About forty bytes a value (a row of ids and instants), grown if short.
    estimation += (rows?.length ?? 1) * ((premiere?.length ?? 0) * 40 + 4) + 64;
  }
  const e = new Ecrivain(estimation);
  e.u32(stmts.length);
  for (const s of stmts) {
    const { sql, rows, params } = s as { sql: unknown; rows?: unknown; params?: unknown };
    if (typeof sql !== "string" || !e.texte(sql)) return null;
    if (rows !== undefined && params !== undefined) return null;
    const lignes = rows !== undefined ? rows : [params ?? []];
    if (!Array.isArray(lignes)) return null;
    e.u32(lignes.length);
    for (const ligne of lignes as unknown[]) {
      if (!Array.isArray(ligne)) return null;
      const valeurs = ligne as (ValeurJson | undefined)[];
      e.u32(valeurs.length);
      for (let i = 0; i < valeurs.length; i += 1) if (!e.valeur(valeurs[i])) return null;
    }
  }
  return e.octets.subarray(0, e.pos);
}

type AvecBase64 = Uint8Array & { toBase64?: () => string };

/** `lotEnOctets` in base64 (natively where the engine has it), or null. */
export function lotEnBase64(stmts: readonly Stmt[]): string | null {
  const octets = lotEnOctets(stmts) as AvecBase64 | null;
  if (!octets) return null;
  if (octets.toBase64) return octets.toBase64();
  let binaire = "";
  for (let i = 0; i < octets.length; i += 0x8000) binaire += String.fromCharCode(...octets.subarray(i, i + 0x8000));
  return btoa(binaire);
}
