// The page's one zip module: the reader of archives that come from outside
// (progression and share archives, decks of other programs, card lists) and
// the writer of the archives the page makes (work bundles).
//
// An archive is hostile until read: its declared sizes may lie and a few
// kilobytes may inflate to gigabytes. So entries are inflated as a stream
// and the bytes actually produced are counted against caps on the number
// of entries, one entry, the total, and the ratio of the total to the
// archive's size once past a floor. Crossing any of them refuses the whole
// archive. Entry names are only lookup keys: nothing here or in a caller
// turns one into a path, and names that would mean something as a path
// ("..", a leading "/", "\", NUL) are left out.
import { AsyncZipDeflate, Unzip, UnzipInflate, Zip, ZipDeflate } from "fflate";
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

// ---- Writing ----

export interface EntreeZip {
  /** The entry's name inside the archive ("dossier/nom.ext"). */
  nom: string;
  octets: Uint8Array;
}

/** Entries at least this large are deflated in a worker; smaller ones on the window's thread. */
const SEUIL_ASYNCHRONE = 160_000;
/** Longest run of deflating on the window's thread before it yields. */
const TRANCHE_MS = 12;

/**
 * A zip archive of `entrees`, deflated at `niveau`, listed in the given
 * order. Large entries are deflated off the window's thread (fflate's
 * asynchronous writer), small ones on it, yielding between short runs. A
 * name given twice keeps its first entry. The buffer of a large entry that
 * covers it whole is handed to the worker, not copied: the caller's bytes
 * are detached afterwards.
 */
export async function ecrireZip(entrees: readonly EntreeZip[], niveau: 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 = 6): Promise<Uint8Array> {
  const morceaux: Uint8Array[] = [];
  let taille = 0;
  let echec: unknown = null;
  let resoudre: (octets: Uint8Array) => void = () => undefined;
  let rejeter: (erreur: unknown) => void = () => undefined;
  const fin = new Promise<Uint8Array>((ok, ko) => {
    resoudre = ok;
    rejeter = ko;
  });
  const zip = new Zip((erreur, morceau, dernier) => {
    if (erreur) {
      echec ??= erreur;
      rejeter(erreur);
      return;
    }
    morceaux.push(morceau);
    taille += morceau.length;
    if (dernier) resoudre(concatener(morceaux, taille));
  });
  const vus = new Set<string>();
  let debut = Date.now();
  try {
    for (const e of entrees) {
      if (vus.has(e.nom) || echec !== null) continue;
      vus.add(e.nom);
      const fichier = e.octets.length >= SEUIL_ASYNCHRONE ? new AsyncZipDeflate(e.nom, { level: niveau }) : new ZipDeflate(e.nom, { level: niveau });
      // Made on Unix, mode 644: otherwise unzip reads the UTF-8 names as a
      // DOS code page and may create files no one can read.
      fichier.os = 3;
      fichier.attrs = 0o100644 * 0x10000;
      zip.add(fichier);
      const entier = e.octets.byteOffset === 0 && e.octets.byteLength === e.octets.buffer.byteLength;
      fichier.push(fichier instanceof AsyncZipDeflate && !entier ? e.octets.slice() : e.octets, true);
      if (Date.now() - debut > TRANCHE_MS) {
        await new Promise((r) => setTimeout(r, 0));
        debut = Date.now();
      }
    }
    zip.end();
  } catch (erreur) {
    zip.terminate();
    rejeter(erreur);
  }
  return fin;
}
