// The one reader of zip archives that come from outside (progression and
// share archives, decks of other programs, card lists).
//
// An archive is hostile until read: its declared sizes may lie and a few
// kilobytes may inflate to gigabytes. So entries are inflated as a stream
// and the bytes actually produced are counted against caps on the number
// of entries, one entry, the total, and the ratio of the total to the
// archive's size once past a floor. Crossing any of them refuses the whole
// archive. Entry names are only lookup keys: nothing here or in a caller
// turns one into a path, and names that would mean something as a path
// ("..", a leading "/", "\", NUL) are left out.
import { Unzip, UnzipInflate } from "fflate";
import { traduire } from "./i18n";

/** Refusal of an archive that inflates past a cap. */
export const ERREUR_ZIP_TROP_GRAND = "archive refusée : contenu décompressé trop grand";
/** Refusal of bytes that are not a readable zip archive. */
export const ERREUR_ZIP_ILLISIBLE = "archive illisible : ce n'est pas un fichier zip valide";

export interface LimitesZip {
  entrees: number;
  parEntree: number;
  total: number;
  /** Inflated bytes per archive byte allowed once the total passes `seuilRatio`. */
  ratio: number;
  seuilRatio: number;
}

const MIO = 1024 * 1024;
export const LIMITES_ZIP: Readonly<LimitesZip> = {
  entrees: 100_000,
  parEntree: 512 * MIO,
  total: 1024 * MIO,
  ratio: 100,
  seuilRatio: 16 * MIO,
};

/** Whether an entry name could mean a place outside the archive. */
export function nomDEntreeDouteux(nom: string): boolean {
  return nom.startsWith("/") || nom.includes("\\") || nom.includes("\u0000") || nom.split("/").includes("..");
}

const TRANCHE = 64 * 1024;

/**
 * The file entries of an archive, name → bytes. Folders and doubtful names
 * are left out. Throws a translated text when the archive is not a zip or
 * inflates past `limites`.
 */
export function lireZipGarde(octets: Uint8Array, limites: Partial<LimitesZip> = {}): Map<string, Uint8Array> {
  const caps = { ...LIMITES_ZIP, ...limites };
  const entrees = new Map<string, Uint8Array>();
  let total = 0;
  let nombre = 0;
  let refus: string | null = null;
  const refuser = (texte: string): void => {
    refus ??= texte;
  };

  const unzip = new Unzip((fichier) => {
    if (refus !== null) return;
    nombre += 1;
    if (nombre > caps.entrees) return refuser(ERREUR_ZIP_TROP_GRAND);
    const garder = !fichier.name.endsWith("/") && !nomDEntreeDouteux(fichier.name);
    const morceaux: Uint8Array[] = [];
    let taille = 0;
    fichier.ondata = (erreur, morceau, fin) => {
      if (refus !== null) return;
      if (erreur) return refuser(ERREUR_ZIP_ILLISIBLE);
      taille += morceau.length;
      total += morceau.length;
      const ratioDepasse = total > caps.seuilRatio && total > caps.ratio * octets.length;
      if (taille > caps.parEntree || total > caps.total || ratioDepasse) {
        fichier.terminate();
        return refuser(ERREUR_ZIP_TROP_GRAND);
      }
      if (garder) morceaux.push(morceau);
      if (fin && garder) entrees.set(fichier.name, concatener(morceaux, taille));
    };
    try {
      fichier.start();
    } catch {
      refuser(ERREUR_ZIP_ILLISIBLE);
    }
  });
  unzip.register(UnzipInflate);
  try {
    for (let i = 0; i < octets.length && refus === null; i += TRANCHE) {
      unzip.push(octets.subarray(i, i + TRANCHE), i + TRANCHE >= octets.length);
    }
  } catch {
    refuser(ERREUR_ZIP_ILLISIBLE);
  }
  if (refus === null && nombre === 0 && !commenceCommeUnZip(octets)) refuser(ERREUR_ZIP_ILLISIBLE);
  if (refus !== null) throw new Error(traduire(refus));
  return entrees;
}

function commenceCommeUnZip(octets: Uint8Array): boolean {
  // An empty archive is only its end record.
  return octets.length >= 22 && octets[0] === 0x50 && octets[1] === 0x4b;
}

function concatener(morceaux: Uint8Array[], taille: number): Uint8Array {
  if (morceaux.length === 1) return morceaux[0];
  const tout = new Uint8Array(taille);
  let pos = 0;
  for (const m of morceaux) {
    tout.set(m, pos);
    pos += m.length;
  }
  return tout;
}
