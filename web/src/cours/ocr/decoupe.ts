// A page read by several engines at once: the grey picture cut into
// horizontal bands where the page is blank, each band read by an engine of
// its own, and the bands' lines put back in page coordinates.
//
// The engine is single-threaded, so a page gets faster only by being split.
// A cut falls only in the middle of a run of white rows, never through a line
// of text: a line cut in two would lose its words. The cuts share the page's
// ink evenly (the engine's time follows the text, not the height); a page
// with no blank run stays whole. Each band is handed over with a white
// margin above and below, as the engine finds its lines more surely away
// from the picture's edge.
//
// Pure but for the engine worker's messages made to transfer the pictures:
// no DOM, no engine.
import { entetePgm, type LigneMoteur } from "./regles";

/** At most this many engines read a page. */
export const MOTEURS_MAX = 4;
/** A grey level under this is ink (the picture is contrast-stretched first). */
export const SEUIL_ENCRE = 128;
/** White rows added above and below each band handed to an engine. */
export const MARGE_BANDE = 24;

/** Rows [haut, bas) of the page. */
export interface Bande {
  haut: number;
  bas: number;
}

/**
 * How many engines read a page: one a core, at most `MOTEURS_MAX`, leaving
 * one core to the window; one when the core count is unknown.
 */
export function nombreDeMoteurs(coeurs: number | undefined): number {
  if (coeurs === undefined || !Number.isFinite(coeurs)) return 1;
  return Math.max(1, Math.min(MOTEURS_MAX, Math.floor(coeurs) - 1));
}

/** The count of ink pixels of each row of a grey picture stored from `decalage` on. */
export function profilDesRangs(gris: Uint8Array, decalage: number, largeur: number, hauteur: number, seuil = SEUIL_ENCRE): Uint32Array {
  const profil = new Uint32Array(hauteur);
  for (let y = 0; y < hauteur; y++) {
    let n = 0;
    const debut = decalage + y * largeur;
    const fin = debut + largeur;
    for (let i = debut; i < fin; i++) if (gris[i] < seuil) n++;
    profil[y] = n;
  }
  return profil;
}

export interface OptionsDecoupe {
  /** Ink pixels a row may hold and still count as white (specks of a scan). */
  tolerance?: number;
  /** The shortest run of white rows a cut may fall in. */
  blancMin?: number;
}

/**
 * The bands of a page from its rows' ink (`profilDesRangs`): at most
 * `nombre` bands covering every row, each cut in the middle of a run of at
 * least `blancMin` white rows with ink above and below it, placed so the
 * bands share the ink as evenly as those runs allow. One band when no such
 * run exists.
 */
export function decouperEnBandes(profil: ArrayLike<number>, nombre: number, options: OptionsDecoupe = {}): Bande[] {
  const hauteur = profil.length;
  const tolerance = options.tolerance ?? 2;
  const blancMin = Math.max(1, options.blancMin ?? 8);
  const entiere: Bande[] = [{ haut: 0, bas: hauteur }];
  if (nombre <= 1 || hauteur === 0) return entiere;

  // The white runs between two inked rows, by their middle; and the ink above each row.
  const milieux: number[] = [];
  const cumul = new Float64Array(hauteur + 1);
  let encreVue = false;
  let debutBlanc = -1;
  for (let y = 0; y < hauteur; y++) {
    const encre = profil[y] > tolerance ? profil[y] : 0;
    cumul[y + 1] = cumul[y] + encre;
    if (encre === 0) {
      if (debutBlanc < 0) debutBlanc = y;
      continue;
    }
    if (encreVue && debutBlanc >= 0 && y - debutBlanc >= blancMin) milieux.push(debutBlanc + Math.floor((y - debutBlanc) / 2));
    debutBlanc = -1;
    encreVue = true;
  }
  const total = cumul[hauteur];
  if (milieux.length === 0 || total === 0) return entiere;

  // For each share of the ink, the run whose middle holds the nearest share above it.
  const coupes: number[] = [];
  for (let k = 1; k < nombre; k++) {
    const cible = (total * k) / nombre;
    let meilleure = -1;
    for (const m of milieux) if (meilleure < 0 || Math.abs(cumul[m] - cible) < Math.abs(cumul[meilleure] - cible)) meilleure = m;
    if (!coupes.includes(meilleure)) coupes.push(meilleure);
  }
  coupes.sort((a, b) => a - b);
  const bandes: Bande[] = [];
  let haut = 0;
  for (const c of coupes) {
    bandes.push({ haut, bas: c });
    haut = c;
  }
  bandes.push({ haut, bas: hauteur });
  return bandes;
}

/**
 * The picture an engine reads for a band: a PGM of the band's rows with
 * `marge` white rows above and below. Answers its bytes' buffer (to be
 * transferred, not copied) and the page row its first row stands for.
 */
export function imageDeBande(
  gris: Uint8Array,
  decalage: number,
  largeur: number,
  bande: Bande,
  marge = MARGE_BANDE,
): { tampon: ArrayBuffer; origine: number } {
  const rangs = bande.bas - bande.haut;
  const entete = entetePgm(largeur, rangs + 2 * marge);
  const octets = new Uint8Array(entete.length + (rangs + 2 * marge) * largeur);
  octets.set(entete);
  octets.fill(255, entete.length);
  octets.set(gris.subarray(decalage + bande.haut * largeur, decalage + bande.bas * largeur), entete.length + marge * largeur);
  return { tampon: octets.buffer, origine: bande.haut - marge };
}

/**
 * The lines of every band in page coordinates (each moved down by its
 * band's origin), bands in page order, each band's lines in the engine's order.
 */
export function lignesDeLaPage(bandes: readonly { origine: number; lignes: readonly LigneMoteur[] }[]): LigneMoteur[] {
  const decaler = (b: LigneMoteur["bbox"], dy: number): LigneMoteur["bbox"] => ({ x0: b.x0, y0: b.y0 + dy, x1: b.x1, y1: b.y1 + dy });
  const page: LigneMoteur[] = [];
  for (const { origine, lignes } of [...bandes].sort((a, b) => a.origine - b.origine)) {
    for (const l of lignes) page.push({ bbox: decaler(l.bbox, origine), words: l.words.map((w) => ({ ...w, bbox: decaler(w.bbox, origine) })) });
  }
  return page;
}

/**
 * The engine library posts the picture to its worker as a copy (a band is up
 * to 9 MB, copied again at each page): its worker's messages carry it
 * transferred instead. The library wraps an ArrayBuffer in a view without
 * copying it, so the buffer handed to `recognize` is the one that moves; a
 * view over part of a buffer is sent as it was.
 */
export function transfererLesImages(worker: Pick<Worker, "postMessage"> | undefined): void {
  if (!worker) return;
  const poster = worker.postMessage.bind(worker) as (message: unknown, transfert?: Transferable[]) => void;
  worker.postMessage = ((message: unknown) => {
    const image = (message as { payload?: { image?: unknown } } | null)?.payload?.image;
    if (image instanceof Uint8Array && image.buffer instanceof ArrayBuffer && image.byteOffset === 0 && image.byteLength === image.buffer.byteLength) {
      poster(message, [image.buffer]);
    } else poster(message);
  }) as Worker["postMessage"];
}
