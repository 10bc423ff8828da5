// Names in and out of the archives: the pictures notes point to, the media
// type of an archived file, the archives' own file names, which picture keys
// from outside may be written, and the folder path a created deck goes to.
import { safeName } from "../../lib/chemins";

/** Extension → media type of a file carried in an archive. */
const TYPES_MEDIA: Readonly<Record<string, string>> = {
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp",
  svg: "image/svg+xml", avif: "image/avif", mp3: "audio/mpeg", ogg: "audio/ogg", wav: "audio/wav",
  m4a: "audio/mp4", mp4: "video/mp4", webm: "video/webm",
};

export function typeMedia(nom: string): string {
  const point = nom.lastIndexOf(".");
  return (point >= 0 && TYPES_MEDIA[nom.slice(point + 1).toLowerCase()]) || "application/octet-stream";
}

/** The picture keys of note fields: `data-mkey` values in texts and `imageKey` texts, at any depth. */
export function clesMedias(valeur: unknown, cles: Set<string> = new Set()): Set<string> {
  if (typeof valeur === "string") {
    for (const m of valeur.matchAll(/\sdata-mkey\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi)) {
      const cle = m[1] ?? m[2] ?? m[3] ?? "";
      if (cle !== "") cles.add(cle);
    }
  } else if (Array.isArray(valeur)) {
    for (const v of valeur) clesMedias(v, cles);
  } else if (valeur !== null && typeof valeur === "object") {
    for (const [k, v] of Object.entries(valeur)) {
      if (k === "imageKey" && typeof v === "string" && v !== "") cles.add(v);
      else clesMedias(v, cles);
    }
  }
  return cles;
}

/**
 * Whether a picture key from an archive may be written here: "img:" and one
 * plain file name, without a leading dot, at most 120 characters.
 */
export function cleMediaAcceptee(cle: string): boolean {
  return /^img:(?!\.)[A-Za-z0-9._-]{1,120}$/.test(cle);
}

/** A created deck's folder path from outside: at most four safe, non-empty segments. */
export function segmentsRangement(rangement: unknown): string[] {
  if (!Array.isArray(rangement)) return [];
  return rangement
    .filter((s): s is string => typeof s === "string" && s.replace(/^[\s.]+/, "").trim() !== "")
    .slice(0, 4)
    .map(safeName);
}

/** The file name of a share archive. */
export function nomPartage(nomDeck: string): string {
  return `${safeName(nomDeck)}.velunara.zip`;
}

/** The file name of a progression archive: a deck's name or "Tous les decks", and the UTC date. */
export function nomProgression(exportedAt: string, nomDeck: string | null): string {
  const nom = nomDeck === null ? "Tous les decks" : safeName(nomDeck || "Deck");
  return `${nom} - progression ${exportedAt.slice(0, 10)}.velunara.zip`;
}
