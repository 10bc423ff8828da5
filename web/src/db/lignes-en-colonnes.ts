// Rows made into a part held column by column (`PartieColonnes` of
// db/colonnes), the way back from decoding a snapshot: the review logs a
// first pull adds, a million objects of some 600 bytes each with their
// strings and map entries, are then held as typed arrays and one text per
// column (about 100 bytes a row), as a start holds them.
//
// What must stay true: a row made back from the part (each column's
// `valeurColonne`, keys in `noms` order) equals the row it came from, key
// for key and value for value, a number still a number and a text the
// same text. So a column takes a compact form only when every one of its
// values reads back exactly from it (a UUID only in its canonical lowercase
// text, an instant only in the text `toISOString` writes), and keeps its
// values as they are otherwise.
import type { LigneBrute } from "./catalogue";
import type { Colonne, PartieColonnes } from "./colonnes";

const ABSENT = 0xffffffff;

// Value of a lowercase hexadecimal digit's code, -1 for any other code.
const HEXA = new Int8Array(128).fill(-1);
for (let v = 0; v < 16; v++) HEXA["0123456789abcdef".charCodeAt(v)] = v;

/**
 * The 16 bytes of a UUID in the canonical text a UUID column answers
 * (lowercase, dashes at 8, 13, 18 and 23) into `octets` from `d`; false for
 * any other text, which no row held as UUID bytes can have there.
 */
export function lireUuid(texte: string, octets: Uint8Array, d = 0): boolean {
  if (texte.length !== 36) return false;
  let c = 0;
  for (let k = 0; k < 16; k++) {
    if (c === 8 || c === 13 || c === 18 || c === 23) {
      if (texte.charCodeAt(c) !== 45) return false;
      c++;
    }
    const a = texte.charCodeAt(c);
    const b = texte.charCodeAt(c + 1);
    const fort = a < 128 ? (HEXA[a] as number) : -1;
    const faible = b < 128 ? (HEXA[b] as number) : -1;
    if (fort < 0 || faible < 0) return false;
    octets[d + k] = (fort << 4) | faible;
    c += 2;
  }
  return true;
}

/** Whether the keys of `ligne`, in order, are exactly `noms`. */
export function memesCles(ligne: LigneBrute, noms: readonly string[]): boolean {
  let k = 0;
  for (const nom in ligne) {
    if (nom !== noms[k]) return false;
    k++;
  }
  return k === noms.length;
}

/** The milliseconds of `texte` when it is exactly what `toISOString` writes for them, else NaN. */
function instantCanonique(texte: string): number {
  // "YYYY-MM-DDTHH:MM:SS.sssZ": other lengths (years past 9999) read back as they are written, but rarely come.
  if (texte.length !== 24 || texte.charCodeAt(23) !== 90) return Number.NaN;
  const ms = Date.parse(texte);
  return Number.isNaN(ms) || new Date(ms).toISOString() !== texte ? Number.NaN : ms;
}

// A text column as a start's snapshot holds it: instants as milliseconds
// (the analysis reads them so), few distinct texts as a dictionary (a state,
// the card of a run of one card's logs: each string made once when read),
// UUIDs as bytes, any other text in one string cut by offsets.
function colonneDeTextes(valeurs: readonly (string | null)[], nuls: number): Colonne {
  const n = valeurs.length;
  const marques = nuls > 0 ? new Uint8Array(n) : null;
  if (marques) for (let i = 0; i < n; i++) if (valeurs[i] === null) marques[i] = 1;
  const ms = new Float64Array(n);
  let instants = true;
  for (let i = 0; i < n && instants; i++) {
    const v = valeurs[i];
    if (v === null || v === undefined) continue;
    const t = instantCanonique(v);
    if (Number.isNaN(t)) instants = false;
    else ms[i] = t;
  }
  if (instants) return { sorte: "instant", v: ms, nuls: marques };
  const entrees = new Map<string, number>();
  for (const v of valeurs) {
    if (v !== null && !entrees.has(v)) entrees.set(v, entrees.size);
    if (entrees.size > n / 4) break;
  }
  if (entrees.size <= n / 4) {
    const debuts = new Uint32Array(entrees.size + 1);
    const textes = [...entrees.keys()];
    for (let k = 0; k < textes.length; k++) debuts[k + 1] = (debuts[k] as number) + (textes[k] as string).length;
    const indices = new Uint32Array(n);
    for (let i = 0; i < n; i++) {
      const v = valeurs[i];
      indices[i] = v === null ? ABSENT : (entrees.get(v as string) as number);
    }
    return { sorte: "dico", texte: textes.join(""), debuts, indices };
  }
  const octets = new Uint8Array(16 * n);
  let uuids = true;
  for (let i = 0; i < n && uuids; i++) {
    const v = valeurs[i];
    if (v !== null && v !== undefined) uuids = lireUuid(v, octets, 16 * i);
  }
  if (uuids) return { sorte: "uuid", octets, nuls: marques };
  const debuts = new Uint32Array(n + 1);
  for (let i = 0; i < n; i++) debuts[i + 1] = (debuts[i] as number) + (valeurs[i]?.length ?? 0);
  return { sorte: "texte", texte: valeurs.map((v) => v ?? "").join(""), debuts, nuls: marques };
}

/** The column `nom` of `lignes`, in the least memory that reads back every value exactly. */
function colonneDe(lignes: readonly LigneBrute[], nom: string): Colonne {
  const n = lignes.length;
  let nuls = 0;
  let nombres = 0;
  let textes = 0;
  for (let i = 0; i < n; i++) {
    const v = (lignes[i] as LigneBrute)[nom];
    if (v === null) nuls++;
    else if (typeof v === "number") nombres++;
    else if (typeof v === "string") textes++;
  }
  if (nuls === n) return { sorte: "nul" };
  if (nombres + nuls === n) {
    const v = new Float64Array(n);
    const marques = nuls > 0 ? new Uint8Array(n) : null;
    for (let i = 0; i < n; i++) {
      const x = (lignes[i] as LigneBrute)[nom];
      if (x === null) (marques as Uint8Array)[i] = 1;
      else v[i] = x as number;
    }
    return { sorte: "nombres", v, nuls: marques, bool: false };
  }
  if (textes + nuls === n) return colonneDeTextes(lignes.map((l) => l[nom] as string | null), nuls);
  // Anything else (booleans, parsed JSON, mixed kinds) as the values themselves.
  return { sorte: "valeurs", v: lignes.map((l) => l[nom]) };
}

/** `lignes`, every one of whose keys are `noms` in that order (`memesCles`), as a part held column by column. */
export function partieDeLignes(lignes: readonly LigneBrute[], noms: readonly string[]): PartieColonnes {
  return { lignes: lignes.length, noms, colonnes: noms.map((nom) => colonneDe(lignes, nom)) };
}
