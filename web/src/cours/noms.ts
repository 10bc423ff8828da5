// Names and paths of the course folder, as pure text rules: no command, no
// database, no clock.
//
// Every course path is vault-relative, "/"-separated, in Unicode NFC, and
// begins with "Cours/". Paths that arrive from elsewhere (the meta store, a
// journal written by another device) are checked here before anything acts on
// them: `cheminDeCours` and `cheminDeCarnet` answer null for a path this page
// must not touch, whatever its origin says.
import { safeName } from "../lib/chemins";

/** The course folder at the root of the vault. */
export const COURSES_DIR = "Cours";
/** Folder of documents without subject; this literal on every device, never translated. */
export const DOSSIER_SANS_MATIERE = "Sans matière";
/** Name of a notebook folder inside a course folder. */
export const DOSSIER_CARNET = "_Carnet";
/** Prefix of the annotated copy: "Annoté — " + title + ".pdf". */
export const PREFIXE_ANNOTE = "Annoté — ";
/** Older name of the annotated copy: title + " — annoté.pdf". */
export const SUFFIXE_ANNOTE_ANCIEN = " — annoté.pdf";
/** The work bundle: title + " — notes et erreurs.zip". */
export const SUFFIXE_PAQUET = " — notes et erreurs.zip";
/** Older name of the course folder, read as "Cours". */
const DOSSIER_ANCIEN = "Documents";

export type Kind = "pdf" | "docx" | "image" | "text" | "other";

// ---- Path pieces ----

/** The last segment of a path. */
export function nomDe(chemin: string): string {
  const i = chemin.lastIndexOf("/");
  return i < 0 ? chemin : chemin.slice(i + 1);
}

/** The path without its last segment ("" for a single segment). */
export function dossierDe(chemin: string): string {
  const i = chemin.lastIndexOf("/");
  return i < 0 ? "" : chemin.slice(0, i);
}

/** A file name without its extension; a leading dot does not start an extension. */
export function sansExtension(nom: string): string {
  const i = nom.lastIndexOf(".");
  return i > 0 ? nom.slice(0, i) : nom;
}

/** The extension of a file name without its dot, or "" (a leading dot does not start one). */
export function extensionDe(nom: string): string {
  const i = nom.lastIndexOf(".");
  return i > 0 ? nom.slice(i + 1) : "";
}

/**
 * An extension as it may appear in a name we build: letters and digits only.
 * Anything else is dropped, so the result can be empty.
 */
export function extensionSure(ext: string): string {
  return ext.normalize("NFC").replace(/[^\p{L}\p{N}]/gu, "");
}

/** "name" + "." + ext, or the name alone when the extension is empty. */
export function avecExtension(nom: string, ext: string): string {
  return ext === "" ? nom : `${nom}.${ext}`;
}

/**
 * True when `stem` is `base`, or `base` followed by "-" and a number of 2 or
 * more: the names a free-name search gives to a second file of one title.
 */
export function memeNomAuSuffixePres(stem: string, base: string): boolean {
  if (stem === base) return true;
  if (!stem.startsWith(`${base}-`)) return false;
  const reste = stem.slice(base.length + 1);
  return /^[0-9]+$/.test(reste) && Number(reste) >= 2;
}

/**
 * True when the file at `courant` stands where `cible` says, or beside it
 * under a free name of the same title (Cours/A/T/T-2.pdf for Cours/A/T/T.pdf):
 * two documents of one title must not swap names on every pass.
 */
export function estEnPlace(courant: string, cible: string): boolean {
  if (courant === cible) return true;
  if (dossierDe(courant) !== dossierDe(cible)) return false;
  const a = nomDe(courant);
  const b = nomDe(cible);
  if (extensionDe(a) !== extensionDe(b)) return false;
  return memeNomAuSuffixePres(sansExtension(a), sansExtension(b));
}

// ---- Comparison form ----

/**
 * The comparison form of a name: NFD, diacritics removed, lower case, runs of
 * white space made one space, trimmed, and one final "s" removed.
 */
export function formeComparable(texte: string): string {
  return texte
    .normalize("NFD")
    .replace(/\p{Diacritic}/gu, "")
    .toLowerCase()
    .replace(/\s+/gu, " ")
    .trim()
    .replace(/s$/, "");
}

/**
 * True when `dossier` (a folder name) is the title folder of a file whose
 * name without extension is `stem`: the same in comparison form, the stem
 * possibly carrying a free-name suffix ("T" for "T-2").
 */
export function estDossierDeTitre(dossier: string, stem: string): boolean {
  const d = formeComparable(dossier);
  const s = formeComparable(stem);
  if (d === s) return true;
  const m = /^(.*)-([0-9]+)$/.exec(stem);
  return m !== null && Number(m[2]) >= 2 && formeComparable(m[1] ?? "") === d;
}

// ---- Work files ----

/**
 * Files written beside a document that are never course documents: the work
 * bundle, the annotated copy (both names), and anything inside or named with
 * a leading "_" (notebook folders, folders the user keeps for himself).
 */
export function estFichierDeTravail(chemin: string): boolean {
  const p = chemin.normalize("NFC");
  if (p.endsWith(SUFFIXE_PAQUET)) return true;
  const nom = nomDe(p);
  if (nom.startsWith(PREFIXE_ANNOTE) && nom.toLowerCase().endsWith(".pdf")) return true;
  if (nom.endsWith(SUFFIXE_ANNOTE_ANCIEN)) return true;
  return p.split("/").some((segment) => segment.startsWith("_"));
}

// ---- Types of files ----

export function kindFromMime(mime: string): Kind {
  if (mime === "application/pdf") return "pdf";
  if (mime.includes("wordprocessingml") || mime === "application/msword") return "docx";
  if (mime.startsWith("image/")) return "image";
  if (mime.startsWith("text/")) return "text";
  return "other";
}

const TYPES: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  doc: "application/msword",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  avif: "image/avif",
  heic: "image/heic",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  rtf: "text/rtf",
};

export function mimeFromName(nom: string): string {
  const ext = nom.slice(nom.lastIndexOf(".") + 1).toLowerCase();
  return Object.hasOwn(TYPES, ext) ? (TYPES[ext] as string) : "application/octet-stream";
}

/**
 * The extension an imported file gets: its own when it has one of at most 5
 * letters and digits (lower-cased); otherwise "pdf" for a PDF, the subtype of
 * an image type ("img" when nothing of it is usable), else "bin".
 */
export function extensionDImport(nom: string, mime: string): string {
  const point = nom.lastIndexOf(".");
  if (point >= 0) {
    const ext = nom.slice(point + 1).toLowerCase();
    if (ext !== "" && ext.length <= 5 && extensionSure(ext) === ext) return ext;
  }
  if (mime === "application/pdf") return "pdf";
  if (mime.startsWith("image/")) return extensionSure(mime.slice("image/".length).toLowerCase()) || "img";
  return "bin";
}

// ---- Paths from elsewhere ----

function segmentsSains(chemin: string): boolean {
  if (chemin.includes("\0")) return false;
  return chemin.split("/").every((s) => s !== "" && s !== "." && s !== "..");
}

/**
 * A stored course path in its current form (older "Documents/" prefix read as
 * "Cours/", NFC), or null when it does not name a file below "Cours": outside
 * the course folder, the folder itself, or with empty, "." or ".." steps.
 */
export function cheminDeCours(valeur: unknown): string | null {
  if (typeof valeur !== "string") return null;
  let p = valeur.normalize("NFC");
  if (p.startsWith(`${DOSSIER_ANCIEN}/`)) p = `${COURSES_DIR}/${p.slice(DOSSIER_ANCIEN.length + 1)}`;
  if (!p.startsWith(`${COURSES_DIR}/`) || !segmentsSains(p)) return null;
  return p;
}

/** A stored notebook path when it names a file directly inside a "_Carnet" folder of the course folder, else null. */
export function cheminDeCarnet(valeur: unknown): string | null {
  const p = cheminDeCours(valeur);
  if (p === null) return null;
  const segments = p.split("/");
  return segments.length >= 3 && segments[segments.length - 2] === DOSSIER_CARNET ? p : null;
}

/**
 * The folders of a course path between "Cours" and the file name, without the
 * title folder (the last folder when it bears the file's name, a free-name
 * suffix such as "-2" aside).
 */
export function segmentsDeRangement(chemin: string): string[] {
  const segments = chemin.split("/");
  const dossiers = segments.slice(1, -1);
  const nom = segments[segments.length - 1] ?? "";
  const dernier = dossiers[dossiers.length - 1];
  if (dernier !== undefined && estDossierDeTitre(dernier, sansExtension(nom))) dossiers.pop();
  return dossiers;
}

/** The name of a document's title folder and file: `safeName` of the title, "document" when it has none. */
export function nomDeTitre(titre: unknown): string {
  const t = typeof titre === "string" ? titre.trim() : "";
  return safeName(t === "" ? "document" : t);
}
