// The rules of text recognition that do not need the engine: the contrast
// stretch of the page picture, the grey picture handed to the engine, the
// engine's table of words read into lines, the table of words kept from
// those lines, what counts as a page without
// text, and the automatic queue (bounded, nearest page first).
//
// Pure: no DOM, no engine, no clock.

/** One recognised word, in page percent (unrounded); `fin` only on a line's last word. */
export interface MotOcr {
  x: number;
  y: number;
  l: number;
  h: number;
  t: string;
  fin?: true;
}

/** What is stored for a page. */
export interface ResultatOcr {
  mots: MotOcr[];
  texte: string;
}

export const RESULTAT_VIDE: ResultatOcr = Object.freeze({ mots: [], texte: "" }) as ResultatOcr;

/** Width of the picture the engine reads, in pixels (an A4 page at 300 dpi). */
export const LARGEUR_OCR = 2480;
/** Words below this confidence are left out. */
export const CONFIANCE_MIN = 45;
/** A page whose text has fewer non-blank characters has no text of its own. */
export const CARACTERES_MIN = 24;
/** The automatic queue holds at most this many pages. */
export const FILE_MAX = 24;

export interface BoiteMoteur {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}
export interface LigneMoteur {
  bbox: BoiteMoteur;
  words: readonly { text: string; confidence: number; bbox: BoiteMoteur }[];
}

/** True when a page's own text is too short to count (white space left out). */
export function sansTexte(texte: string): boolean {
  return texte.replace(/\s/g, "").length < CARACTERES_MIN;
}

/** Rounds to the nearest integer, halves to the even one. */
export function arrondiPair(v: number): number {
  const bas = Math.floor(v);
  const reste = v - bas;
  if (reste > 0.5) return bas + 1;
  if (reste < 0.5) return bas;
  return bas % 2 === 0 ? bas : bas + 1;
}

/** Luminance of a pixel, unrounded. */
export function luminance(r: number, g: number, b: number): number {
  return (299 * r + 587 * g + 114 * b) / 1000;
}

/**
 * The dark and light ends of a 256-bin histogram of rounded luminances: the
 * first levels, from 0 up and from 255 down, at which the running count
 * reaches 2 % of the pixels. Null when they are less than 40 apart (the page
 * is left as it is).
 */
export function bornesContraste(histogramme: ArrayLike<number>, pixels: number): { p: number; m: number } | null {
  const coupe = Math.round(0.02 * pixels);
  let p = 0;
  for (let n = 0; p < 255; p++) {
    n += histogramme[p];
    if (n >= coupe) break;
  }
  let m = 255;
  for (let n = 0; m > 0; m--) {
    n += histogramme[m];
    if (n >= coupe) break;
  }
  return m - p < 40 ? null : { p, m };
}

/** The table mapping a rounded luminance level to its stretched grey level. */
export function tableEtirement(p: number, m: number): Uint8Array {
  const table = new Uint8Array(256);
  for (let g = 0; g < 256; g++) table[g] = Math.min(255, Math.max(0, arrondiPair(((g - p) * 255) / (m - p))));
  return table;
}

/** Adds the rounded luminances of RGBA pixels [debut, fin) to a histogram. */
export function compterLuminances(px: ArrayLike<number>, debut: number, fin: number, histogramme: Uint32Array): void {
  for (let i = debut * 4; i < fin * 4; i += 4) histogramme[Math.round(luminance(px[i], px[i + 1], px[i + 2]))]++;
}

/** Turns RGBA pixels [debut, fin) into opaque grey through a table of levels. */
export function appliquerEtirement(px: Uint8ClampedArray, debut: number, fin: number, table: Uint8Array): void {
  for (let i = debut * 4; i < fin * 4; i += 4) {
    const v = table[Math.round(luminance(px[i], px[i + 1], px[i + 2]))];
    px[i] = v;
    px[i + 1] = v;
    px[i + 2] = v;
    px[i + 3] = 255;
  }
}

/**
 * Stretches a picture's contrast in place (RGBA pixels); answers whether it
 * did. Used whole by tests and small pictures; the page picture goes through
 * the same steps by bands of rows (reconnaissance.worker.ts).
 */
export function etirerContraste(px: Uint8ClampedArray, largeur: number, hauteur: number): boolean {
  const n = largeur * hauteur;
  const histogramme = new Uint32Array(256);
  compterLuminances(px, 0, n, histogramme);
  const bornes = bornesContraste(histogramme, n);
  if (!bornes) return false;
  appliquerEtirement(px, 0, n, tableEtirement(bornes.p, bornes.m));
  return true;
}

/** The header of a binary grey picture (PGM) the engine reads. */
export function entetePgm(largeur: number, hauteur: number): Uint8Array {
  return new TextEncoder().encode(`P5\n${largeur} ${hauteur}\n255\n`);
}

/** Writes the grey levels of RGBA pixels [debut, fin) into `sortie` at `decalage + i`. */
export function ecrireGris(px: ArrayLike<number>, debut: number, fin: number, sortie: Uint8Array, decalage: number): void {
  for (let i = debut; i < fin; i++) {
    const j = i * 4;
    sortie[decalage + i] = Math.round(luminance(px[j], px[j + 1], px[j + 2]));
  }
}

/**
 * Writes the rounded luminances of RGBA pixels [0, n) into `sortie` from
 * `decalage` on, and counts them in a histogram: the grey picture before its
 * stretch, made from a band of the page at a time.
 */
export function griserEtCompter(px: ArrayLike<number>, n: number, sortie: Uint8Array, decalage: number, histogramme: Uint32Array): void {
  for (let i = 0; i < n; i++) {
    const j = i * 4;
    const g = Math.round(luminance(px[j], px[j + 1], px[j + 2]));
    sortie[decalage + i] = g;
    histogramme[g]++;
  }
}

/** Passes grey levels [debut, fin) of a picture through a table of levels, in place. */
export function appliquerTable(gris: Uint8Array, debut: number, fin: number, table: Uint8Array): void {
  for (let i = debut; i < fin; i++) gris[i] = table[gris[i]];
}

/**
 * The lines of the engine's tab-separated table (level, page, block,
 * paragraph, line, word, left, top, width, height, confidence, text): a
 * line's row (level 4) gives its box, the word rows (level 5) after it its
 * words. A header row or a malformed one is left out.
 */
export function lignesDuTsv(tsv: string): LigneMoteur[] {
  const lignes: { bbox: BoiteMoteur; words: LigneMoteur["words"][number][] }[] = [];
  let courante: (typeof lignes)[number] | null = null;
  for (const rang of tsv.split("\n")) {
    const champs = rang.split("\t");
    if (champs.length < 12) continue;
    const niveau = Number(champs[0]);
    const [gauche, haut, largeur, hauteur] = champs.slice(6, 10).map(Number);
    if (![gauche, haut, largeur, hauteur].every(Number.isFinite)) continue;
    const bbox = { x0: gauche, y0: haut, x1: gauche + largeur, y1: haut + hauteur };
    if (niveau === 4) {
      courante = { bbox, words: [] };
      lignes.push(courante);
    } else if (niveau === 5 && courante) {
      const confiance = Number(champs[10]);
      // The text is the last field; a tab inside it would have made more fields.
      courante.words.push({ text: champs.slice(11).join("\t").replace(/\r$/, ""), confidence: Number.isFinite(confiance) ? confiance : 0, bbox });
    }
  }
  return lignes;
}

/**
 * The words kept from the engine's lines, in page percent of a picture of
 * `largeur` × `hauteur` pixels, and the page text: words of a line joined
 * by a blank, lines by a line break.
 */
export function resultatDesLignes(lignes: readonly LigneMoteur[], largeur: number, hauteur: number): ResultatOcr {
  const gardees: { haut: number; encre: number; mots: LigneMoteur["words"] }[] = [];
  for (const ligne of lignes) {
    const mots = ligne.words.filter((w) => w.confidence >= CONFIANCE_MIN && w.text.trim() !== "");
    if (mots.length === 0) continue;
    let haut = ligne.bbox.y0;
    let bas = ligne.bbox.y1;
    for (const w of mots) {
      haut = Math.min(haut, w.bbox.y0);
      bas = Math.max(bas, w.bbox.y1);
    }
    gardees.push({ haut, encre: Math.max(1, bas - haut), mots });
  }
  gardees.sort((a, b) => a.haut - b.haut);
  const mots: MotOcr[] = [];
  const textes: string[] = [];
  gardees.forEach((ligne, i) => {
    const suivante = gardees[i + 1];
    const pas = suivante ? suivante.haut - ligne.haut : ligne.encre;
    const hauteurMot = Math.min(Math.max(pas, ligne.encre), 1.9 * ligne.encre);
    ligne.mots.forEach((w, j) => {
      const mot: MotOcr = {
        x: (w.bbox.x0 / largeur) * 100,
        y: (ligne.haut / hauteur) * 100,
        l: ((w.bbox.x1 - w.bbox.x0) / largeur) * 100,
        h: (hauteurMot / hauteur) * 100,
        t: w.text,
      };
      if (j === ligne.mots.length - 1) mot.fin = true;
      mots.push(mot);
    });
    textes.push(ligne.mots.map((w) => w.text).join(" "));
  });
  return { mots, texte: textes.join("\n") };
}

/**
 * Adds a page to the automatic queue (pages in the order they were queued);
 * beyond the limit, the pages farthest from the current one leave it (among
 * equals, the last queued).
 */
export function ajouterALaFile(file: readonly number[], page: number, courante: number, max = FILE_MAX): number[] {
  const suite = [...file, page];
  while (suite.length > max) {
    let loin = 0;
    for (let i = 1; i < suite.length; i++) if (Math.abs(suite[i] - courante) >= Math.abs(suite[loin] - courante)) loin = i;
    suite.splice(loin, 1);
  }
  return suite;
}

/** The queued page to recognise next: the nearest to the current one, the first queued among equals. */
export function prochaineDeLaFile(file: readonly number[], courante: number): number | null {
  let meilleure: number | null = null;
  for (const p of file) if (meilleure === null || Math.abs(p - courante) < Math.abs(meilleure - courante)) meilleure = p;
  return meilleure;
}

/** A stored value read back as a page result, or null when it holds no word list. */
export function lireResultat(valeur: unknown): ResultatOcr | null {
  if (valeur === null || typeof valeur !== "object" || !Array.isArray((valeur as { mots?: unknown }).mots)) return null;
  const v = valeur as { mots: unknown[]; texte?: unknown };
  const mots = v.mots.filter(
    (m): m is MotOcr =>
      m !== null &&
      typeof m === "object" &&
      typeof (m as MotOcr).t === "string" &&
      [(m as MotOcr).x, (m as MotOcr).y, (m as MotOcr).l, (m as MotOcr).h].every((n) => typeof n === "number" && Number.isFinite(n)),
  );
  return { mots, texte: typeof v.texte === "string" ? v.texte : "" };
}
