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
  return String(texte ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/\s+/g, " ")
    .trim();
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

function canonique(valeur: unknown): unknown {
  if (typeof valeur === "string") return plie(valeur);
  if (Array.isArray(valeur)) return valeur.map(canonique);
  if (valeur !== null && typeof valeur === "object") {
    const copie: Record<string, unknown> = {};
    for (const k of Object.keys(valeur).sort()) copie[k] = canonique((valeur as Record<string, unknown>)[k]);
    return copie;
  }
  return valeur;
}

/**
 * The content key of a note: equal for two notes of one type whose fields
 * differ only in case, accents, spacing, key order, tags or device-local
 * picture sources.
 */
export function cleDeContenu(type: unknown, fields: unknown): string {
  let copie: unknown = retirerSourcesLocales(fields ?? {});
  if (copie !== null && typeof copie === "object" && !Array.isArray(copie)) {
    const { tags: _tags, ...reste } = copie as Record<string, unknown>;
    copie = reste;
  }
  return `${String(type)}|${JSON.stringify(canonique(copie))}`;
}

/** A random id, the default of `nouvelId`. */
export const uuid = (): string => crypto.randomUUID();
