// zstd in the page: the compressed parts of newer Anki packages. Decoded by
// fzstd as a stream whose output is counted against a cap; a frame fzstd
// refuses, or one whose header asks for a window larger than we allow to be
// allocated here, goes to the native decoder, which has the same cap.
import { Decompress } from "fzstd";
import { zstdDecode } from "../../lib/bridge";
import { boutABout } from "../../lib/octets";
import { RefusTraduit } from "../../lib/travail";

export const ERREUR_ZSTD_TROP_GRAND = "décompression zstd échouée : taille maximale dépassée";
/** The most one decompression may produce. */
export const MAX_ZSTD = 1024 * 1024 * 1024;
/** The largest window a frame header may ask the page to allocate. */
const MAX_FENETRE = 64 * 1024 * 1024;

/** Whether bytes start with the zstd frame magic 28 B5 2F FD. */
export function estZstd(octets: Uint8Array): boolean {
  return octets.length >= 4 && octets[0] === 0x28 && octets[1] === 0xb5 && octets[2] === 0x2f && octets[3] === 0xfd;
}

/** The window (or, for a single-segment frame, content) size the first frame's header declares. */
function fenetreDeclaree(o: Uint8Array): number {
  if (o.length < 6) return 0;
  const fhd = o[4];
  const segmentUnique = (fhd >> 5) & 1;
  if (!segmentUnique) {
    const wd = o[5];
    const base = 2 ** (10 + (wd >> 3));
    return base + (base / 8) * (wd & 7);
  }
  const fcs = fhd >> 6;
  const dict = [0, 1, 2, 4][fhd & 3];
  const debut = 5 + dict;
  const taille = fcs === 0 ? 1 : 1 << fcs;
  let v = 0;
  for (let i = taille - 1; i >= 0; i--) v = v * 256 + (o[debut + i] ?? 0);
  return fcs === 1 ? v + 256 : v;
}

class TropGrand extends Error {}

/** What a decompression may add to: the package's total (lib/zip `TotalDecompresse`). */
export interface CompteDecompresse {
  ajouter(n: number): boolean;
}

// Each block is counted as it comes out: the decoding stops at the first
// block past the cap or the package's total, not at the end of the stream.
function decoderDansLaPage(octets: Uint8Array, cap: number, compte: CompteDecompresse | undefined): Uint8Array {
  const morceaux: Uint8Array[] = [];
  let total = 0;
  const d = new Decompress((morceau) => {
    total += morceau.length;
    if (total > cap || (compte && !compte.ajouter(morceau.length))) throw new TropGrand();
    morceaux.push(morceau.slice());
  });
  d.push(octets, true);
  return boutABout(morceaux, total);
}

/**
 * Decompresses a whole zstd stream. Throws the translated cap text past
 * `cap` (or the total of `compte`), or the native decoder's text for bytes
 * neither decoder reads. `natifSeulement`: a frame the page's decoder has
 * already refused elsewhere goes straight to the native one.
 */
export async function decompresserZstd(
  octets: Uint8Array,
  options: { cap?: number; natif?: (o: Uint8Array) => Promise<Uint8Array>; compte?: CompteDecompresse; natifSeulement?: boolean } = {},
): Promise<Uint8Array> {
  const cap = options.cap ?? MAX_ZSTD;
  const natif = options.natif ?? zstdDecode;
  if (!options.natifSeulement && fenetreDeclaree(octets) <= MAX_FENETRE) {
    try {
      return decoderDansLaPage(octets, cap, options.compte);
    } catch (e) {
      if (e instanceof TropGrand) throw new RefusTraduit(ERREUR_ZSTD_TROP_GRAND);
    }
  }
  const sortie = await natif(octets);
  if (sortie.length > cap || (options.compte && !options.compte.ajouter(sortie.length))) throw new RefusTraduit(ERREUR_ZSTD_TROP_GRAND);
  return sortie;
}
