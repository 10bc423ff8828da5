// What both progression merges share: row shapes, instants, folded texts,
// the content key of a note, and the removal of device-local picture
// sources from note fields. Pure: no store, no bridge, no clock.
import { remplacerBalisesImg } from "../../lib/texte-html";

/** A row as the merges see it: column name → value. */
export type Ligne = Record<string, unknown>;

/** One row to write. */
export interface Ecriture {
  table: string;
  ligne: Ligne;
}

/** The instant of a value: a text parsed as a date, a date's time, else 0. */
export function instant(valeur: unknown, textesSeulement = false): number {
  let t = Number.NaN;
  if (typeof valeur === "string") t = Date.parse(valeur);
  else if (!textesSeulement && valeur instanceof Date) t = valeur.getTime();
  return Number.isFinite(t) ? t : 0;
}

/** The folded form: no accents, lower case, one space per run of white space, trimmed. */
export function plie(texte: unknown): string {
  const s = String(texte ?? "");
  return plieLatin(s) ?? plieComplet(s);
}

function plieComplet(s: string): string {
  return s
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/\s+/g, " ")
    .trim();
}

// Below U+0250 (Latin letters), a text with no combining mark decomposes
// character by character, each decomposition led by a base letter, and
// lower case needs no context: each character is folded on its own, by a
// table made with the full folding. A note's content key folds every text
// of every note (a hundred thousand notes when two vaults are linked).
const FIN_LATIN = 0x250;
const SANS_ACCENT: readonly string[] = Array.from({ length: FIN_LATIN - 0x80 }, (_, i) =>
  String.fromCharCode(0x80 + i)
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, ""),
);

/** `plieComplet` of a text of Latin letters; null for any other text. */
function plieLatin(s: string): string | null {
  let sansAccent = "";
  let debut = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) continue;
    if (c >= FIN_LATIN) return null;
    sansAccent += s.slice(debut, i) + (SANS_ACCENT[c - 0x80] as string);
    debut = i + 1;
  }
  const minuscule = (debut === 0 ? s : sansAccent + s.slice(debut)).toLowerCase();
  // White space as `\s` reads it below U+0250: tabs to carriage returns, space, no-break space.
  for (let i = 0; i < minuscule.length; i++) {
    const c = minuscule.charCodeAt(i);
    if (c === 0x20 ? i === 0 || i === minuscule.length - 1 || minuscule.charCodeAt(i - 1) === 0x20 : c === 0xa0 || (c >= 0x09 && c <= 0x0d)) {
      return minuscule.replace(/\s+/g, " ").trim();
    }
  }
  return minuscule;
}

export const vivante = (l: Ligne): boolean => l.deleted_at === null || l.deleted_at === undefined;

export function idDe(l: Ligne): string {
  return typeof l.id === "string" ? l.id : String(l.id ?? "");
}

// A picture source that only means something on the device that wrote it:
// the vault's asset scheme, a file, or an absolute path.
const SOURCE_LOCALE = /^\s*["']?\s*(?:asset:|file:|velunara-asset:|\/)/i;
// Only at the start of a run of white space: trying every place of a long
// run made the pattern quadratic in its length.
const ATTRIBUT_SRC = /(?<!\s)\s+src\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'>]+)/gi;

function sansSourcesLocales(texte: string): string {
  if (!texte.includes("<")) return texte;
  return remplacerBalisesImg(texte, (balise) => {
    const cle = /\sdata-mkey\s*=/i.test(balise);
    const src = /\ssrc\s*=\s*((?:"[^"]*"|'[^']*'|[^\s"'>]+))/i.exec(balise);
    const locale = src !== null && SOURCE_LOCALE.test(src[1]);
    return cle || locale ? balise.replace(ATTRIBUT_SRC, "") : balise;
  });
}

/**
 * A copy of note fields whose picture tags lose their device-local sources
 * (a tag with `data-mkey`, or a source on the asset scheme, a file or an
 * absolute path). Only texts change; the markup is matched, never parsed
 * into a document.
 */
export function retirerSourcesLocales<T>(valeur: T): T {
  if (typeof valeur === "string") return sansSourcesLocales(valeur) as T;
  if (Array.isArray(valeur)) return valeur.map((v) => retirerSourcesLocales(v)) as T;
  if (valeur !== null && typeof valeur === "object" && !(valeur instanceof Date)) {
    const copie: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(valeur)) copie[k] = retirerSourcesLocales(v);
    return copie as T;
  }
  return valeur;
}

/**
 * The content key of a note: equal for two notes of one type whose fields
 * differ only in case, accents, spacing, key order, tags or device-local
 * picture sources.
 */
export function cleDeContenu(type: unknown, fields: unknown): string {
  return `${String(type)}|${textesCanoniques(fields) ?? JSON.stringify(canoniqueSansSources(fields ?? {}, true))}`;
}

/**
 * The JSON of `canoniqueSansSources` for fields that are texts under
 * names (most notes), written without the copy; null for other fields.
 * A name led by a digit may be an index, which an object puts first, and
 * `__proto__` is no name of the copy: both take the general way.
 */
function textesCanoniques(fields: unknown): string | null {
  if (fields === null || typeof fields !== "object" || Array.isArray(fields)) return null;
  const noms = Object.keys(fields);
  for (const nom of noms) {
    const c = nom.charCodeAt(0);
    if ((c >= 0x30 && c <= 0x39) || nom === "__proto__" || (nom !== "tags" && typeof (fields as Record<string, unknown>)[nom] !== "string")) return null;
  }
  noms.sort();
  let sortie = "{";
  for (const nom of noms) {
    if (nom === "tags") continue;
    if (sortie.length > 1) sortie += ",";
    sortie += `${JSON.stringify(nom)}:${JSON.stringify(plie(sansSourcesLocales((fields as Record<string, string>)[nom] as string)))}`;
  }
  return `${sortie}}`;
}

/**
 * `retirerSourcesLocales(valeur)` with every text folded and the names of
 * each object in order, in one walk; at the top, without `tags`.
 */
function canoniqueSansSources(valeur: unknown, haut = false): unknown {
  if (typeof valeur === "string") return plie(sansSourcesLocales(valeur));
  if (Array.isArray(valeur)) return valeur.map((v) => canoniqueSansSources(v));
  if (valeur !== null && typeof valeur === "object") {
    const copie: Record<string, unknown> = {};
    for (const k of Object.keys(valeur).sort()) {
      if (!(haut && k === "tags")) copie[k] = canoniqueSansSources((valeur as Record<string, unknown>)[k]);
    }
    return copie;
  }
  return valeur;
}

/** A random id, the default of `nouvelId`. */
export const uuid = (): string => crypto.randomUUID();
