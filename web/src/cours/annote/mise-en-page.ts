// The text and layout rules of the annotated copy, pure: what a standard PDF
// font can show, word wrapping, colours, fitting a card's text, and the
// places of the margin cards. Widths come from a measuring function, so the
// rules run (and are tested) without a PDF.

/** Layout constants, in points of the PDF page. */
export const MISE_EN_PAGE = Object.freeze({
  rayonCarte: 5.5,
  margeInterieure: 7,
  pastille: { hauteur: 10.5, marge: 4.5, taille: 6 },
  hauteurAvecLibelle: 30,
  tailles: { max: 9.5, min: 6, pas: 0.5 },
  interligne: 1.42,
  largeurCarteMarge: 168,
  partLargeurCarteMarge: 0.34,
  marge: 14,
  ecartCartes: 7,
  partHauteurCarteMarge: 0.42,
  tailleCarteMarge: 8.5,
  margeResume: 48,
});

/** Whether a code point has a glyph in the standard fonts' encoding. */
export type Encodable = (codePoint: number) => boolean;

/** Latin-1's printable part: what the standard fonts' Windows encoding covers below U+0100. */
export const LATIN1_IMPRIMABLE: Encodable = (c) => (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff);

const ESPACES_INSECABLES = new Set([0xa0, 0x2007, 0x202f]);

/**
 * Text the standard fonts can draw: no-break spaces become blanks, curly
 * quotes straight ones, en and em dashes hyphens, the ellipsis three dots,
 * and every other character outside what the font encodes (Greek, arrows,
 * the C1 controls U+007F–U+009F…) a middle dot.
 */
export function textePrintable(texte: string, encodable: Encodable = LATIN1_IMPRIMABLE): string {
  let r = "";
  for (const ch of texte) {
    const c = ch.codePointAt(0) ?? 0;
    if (ESPACES_INSECABLES.has(c)) r += " ";
    else if (c === 0x2018 || c === 0x2019) r += "'";
    else if (c === 0x201c || c === 0x201d) r += '"';
    else if (c === 0x2013 || c === 0x2014) r += "-";
    else if (c === 0x2026) r += "...";
    else if (c <= 0xff && LATIN1_IMPRIMABLE(c) && encodable(c)) r += ch;
    else r += "·";
  }
  return r;
}

/** Width of a text at a size. */
export type Mesure = (texte: string, taille: number) => number;

/**
 * Lines of a text split at white space: words are added while the line stays
 * within `limite`; a word that does not fit starts a new line, and a word
 * longer than the limit stands alone on its own.
 */
export function couperEnLignes(texte: string, mesure: Mesure, taille: number, limite: number): string[] {
  const lignes: string[] = [];
  let ligne = "";
  for (const mot of texte.split(/\s+/)) {
    if (mot === "") continue;
    const essai = ligne === "" ? mot : `${ligne} ${mot}`;
    if (ligne === "" || mesure(essai, taille) <= limite) ligne = essai;
    else {
      lignes.push(ligne);
      ligne = mot;
    }
  }
  if (ligne !== "") lignes.push(ligne);
  return lignes;
}

export interface Rgb {
  r: number;
  g: number;
  b: number;
}

/** "#" and six hexadecimal digits (the "#" optional, either case) as RGB in [0, 1]; anything else grey 0.6. */
export function couleurRgb(couleur: unknown): Rgb {
  const m = typeof couleur === "string" ? /^#?([0-9a-fA-F]{6})$/.exec(couleur.trim()) : null;
  if (!m) return { r: 0.6, g: 0.6, b: 0.6 };
  const hex = m[1] ?? "000000";
  const canal = (i: number): number => parseInt(hex.slice(i, i + 2), 16) / 255;
  return { r: canal(0), g: canal(2), b: canal(4) };
}

export interface TexteAjuste {
  taille: number;
  lignes: string[];
}

/**
 * The note text of a card fitted in `largeur` × `hauteur`: the largest size
 * from 9.5 down to 6 whose wrapped lines fit; else 6 pt with as many lines as
 * fit (at least one), the last one cut with "...". Null when the card shows
 * no text (empty text, less than 4 wide or 5 high).
 */
export function ajusterTexte(texte: string, mesure: Mesure, largeur: number, hauteur: number): TexteAjuste | null {
  if (texte === "" || largeur < 4 || hauteur < 5) return null;
  const { max, min, pas } = MISE_EN_PAGE.tailles;
  const k = MISE_EN_PAGE.interligne;
  for (let taille = max; taille >= min - 1e-9; taille -= pas) {
    const lignes = couperEnLignes(texte, mesure, taille, largeur);
    if (lignes.length * taille * k <= hauteur) return { taille, lignes };
  }
  const toutes = couperEnLignes(texte, mesure, min, largeur);
  const n = Math.max(1, Math.floor(hauteur / (min * k) + 1e-9));
  const lignes = toutes.slice(0, n);
  const derniere = lignes.length - 1;
  lignes[derniere] = `${(lignes[derniere] ?? "").replace(/[\s.]+$/, "")}...`;
  return { taille: min, lignes };
}

/** A remark as the margin column places it: its wanted top (PDF y) and its height. */
export interface CarteMarge {
  hautVoulu: number;
  hauteur: number;
}

/**
 * The tops of a page's margin cards (PDF y, same order as `cartes`): from the
 * highest wanted top down, each at its wanted top or just under the previous
 * card (7 apart), raised when needed so it ends 14 above the page's bottom.
 */
export function placerCartesMarge(cartes: readonly CarteMarge[], hauteurPage: number): number[] {
  const { marge, ecartCartes } = MISE_EN_PAGE;
  const ordre = cartes.map((c, i) => ({ c, i })).sort((a, b) => b.c.hautVoulu - a.c.hautVoulu || a.i - b.i);
  const hauts = new Array<number>(cartes.length).fill(0);
  let libre = hauteurPage - marge;
  for (const { c, i } of ordre) {
    let haut = Math.min(c.hautVoulu, libre);
    if (haut - c.hauteur < marge) haut = marge + c.hauteur;
    hauts[i] = haut;
    libre = haut - c.hauteur - ecartCartes;
  }
  return hauts;
}

/** A margin card's height for a text wrapped in `lignes` lines at 8.5 pt. */
export function hauteurCarteMarge(lignes: number, hauteurPage: number): number {
  const { pastille, tailleCarteMarge, interligne, partHauteurCarteMarge } = MISE_EN_PAGE;
  const voulue = 4 + pastille.hauteur + 3.5 + lignes * tailleCarteMarge * interligne + 5;
  return Math.max(34, Math.min(partHauteurCarteMarge * hauteurPage, voulue));
}
