// The rules behind the notebook and attachment screens, kept apart from the
// components so that they can be tested on their own: the review queue, the
// labels and extensions of attached files, pictures and voice memos, and the
// addresses a link may keep. Pure: time comes in as an argument.
import type { Erreur } from "../annotations";

/** At most this many mistakes wait in the review queue. */
export const REPRISE_MAX = 30;
/** A voice recording of this many bytes or fewer is too short to keep. */
export const MEMO_OCTETS_MIN = 2048;

/** The review queue: mistakes not archived, oldest first (by creation), at most 30. */
export function fileDeReprise(erreurs: readonly Erreur[]): Erreur[] {
  return erreurs
    .filter((e) => e.statut !== "archive")
    .sort((a, b) => (a.creeLe < b.creeLe ? -1 : a.creeLe > b.creeLe ? 1 : 0))
    .slice(0, REPRISE_MAX);
}

/**
 * A chosen file's label and extension: the name without its extension (the
 * whole name when its only dot is the first character), and the part after
 * the last dot in lower case, or "bin".
 */
export function libelleEtExtension(nom: string): { libelle: string; ext: string } {
  const point = nom.lastIndexOf(".");
  if (point <= 0) return { libelle: nom, ext: "bin" };
  const ext = nom.slice(point + 1).toLowerCase();
  return { libelle: nom.slice(0, point), ext: ext === "" ? "bin" : ext };
}

/** The extension a picture is stored under, by its media type. */
export function extensionImage(mime: string): string {
  const t = mime.toLowerCase();
  if (t === "image/jpeg" || t === "image/jpg") return "jpg";
  if (t === "image/gif") return "gif";
  if (t === "image/webp") return "webp";
  if (t === "image/heic") return "heic";
  return "png";
}

const deux = (n: number): string => String(n).padStart(2, "0");

/** The label of a pasted picture: "Photo du 03/10 14:05" (French form, the local time of `quand`). */
export function libellePhotoCollee(quand: Date): string {
  return `Photo du ${deux(quand.getDate())}/${deux(quand.getMonth() + 1)} ${deux(quand.getHours())}:${deux(quand.getMinutes())}`;
}

/** The extension of a voice memo by its media type (none counts as WebM). */
export function extensionMemo(mime: string): string {
  const t = (mime === "" ? "audio/webm" : mime).toLowerCase();
  if (t.includes("mp4") || t.includes("aac") || t.includes("m4a")) return "m4a";
  if (t.includes("ogg")) return "ogg";
  if (t.includes("wav")) return "wav";
  return "webm";
}

/** A voice memo to keep, or null when the recording is too short. */
export function memoAGarder(
  enregistrement: Blob,
  secondes: number,
  titre: string,
): { libelle: string; ext: string; mime: string } | null {
  if (enregistrement.size <= MEMO_OCTETS_MIN) return null;
  const t = titre.trim();
  const mime = enregistrement.type === "" ? "audio/webm" : enregistrement.type;
  return { libelle: t !== "" ? t : `Mémo ${Math.round(secondes)} s`, ext: extensionMemo(mime), mime };
}

/**
 * The address a link attachment may keep: a web address (http or https), as
 * `URL` reads it; null for anything else (javascript:, file:, smb:…). The
 * screens check it again before opening, as another device may have written
 * the row.
 */
export function adresseWeb(adresse: unknown): string | null {
  if (typeof adresse !== "string") return null;
  try {
    const u = new URL(adresse.trim());
    return u.protocol === "http:" || u.protocol === "https:" ? u.href : null;
  } catch {
    return null;
  }
}
