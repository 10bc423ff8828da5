// Draws the annotated copy of a course PDF with pdf-lib and the standard
// Helvetica fonts: highlights, remarks, ink and post-its on their pages, the
// remarks again as cards in the right margin, and summary pages that list the
// notes and the mistakes. Runs in a worker (annote.worker.ts): a course PDF
// comes from anywhere, and a damaged one must cost its copy, not the window.
//
// Everything the student reads is given already translated (`TextesResume`,
// each note's and mistake's label): the worker has no dictionary.
import {
  EncryptedPDFError,
  PDFDocument,
  StandardFonts,
  concatTransformationMatrix,
  popGraphicsState,
  pushGraphicsState,
  rgb,
  type Color,
  type PDFFont,
  type PDFPage,
} from "pdf-lib";
import {
  MISE_EN_PAGE as M,
  ajusterTexte,
  couleurRgb,
  couperEnLignes,
  hauteurCarteMarge,
  placerCartesMarge,
  textePrintable,
  type Encodable,
} from "./mise-en-page";

export interface Rect {
  x: number;
  y: number;
  l: number;
  h: number;
}

/** An annotation as drawn: its record's geometry and text, with its type label translated. */
export type AnnotationADessiner = {
  page: number;
  couleur: string;
  texte: string | null;
  libelle: string;
} & (
  | { kind: "surlignage"; geometrie: { rects: Rect[] } }
  | { kind: "remarque"; geometrie: { rects: Rect[]; extrait?: string }; ancre: number }
  | { kind: "trace"; geometrie: { traits: { x: number; y: number }[][]; epaisseur: number } }
  | { kind: "postit"; geometrie: { boite: Rect } }
);

export interface ErreurADessiner {
  page: number | null;
  /** The translated status label. */
  statut: string;
  titre: string;
  extrait: string | null;
  texte: string | null;
}

export interface TextesResume {
  sousTitre: string;
  reperes: string;
  carnet: string;
  sansTexte: string;
}

export interface EntreeDessin {
  octets: Uint8Array;
  titre: string;
  annotations: readonly AnnotationADessiner[];
  erreurs: readonly ErreurADessiner[];
  textes: TextesResume;
}

/** Thrown when the PDF is encrypted: the caller may decrypt it and try again. */
export const PDF_CHIFFRE = "pdf chiffré";

/** What the drawing answers: the copy, or the bytes handed back when the PDF is encrypted. */
export type Fabrication = { copie: CopieDessinee } | { chiffre: Uint8Array };

const BORD = rgb(0.125, 0.129, 0.141);
const ENCRE = rgb(0.122, 0.161, 0.216);
const ENCRE_LIBELLE = rgb(0.33, 0.37, 0.42);
const BLANC = rgb(1, 1, 1);
const TRAIT = rgb(0.55, 0.57, 0.61);
const gris = (g: number): Color => rgb(g, g, g);
const NOIR = gris(0);

interface Polices {
  normale: PDFFont;
  grasse: PDFFont;
  encodable: Encodable;
}

const enCouleur = (c: string): Color => {
  const { r, g, b } = couleurRgb(c);
  return rgb(r, g, b);
};

/** A rounded rectangle as an SVG path from its top left corner (y downwards), four quarter curves. */
function cheminArrondi(l: number, h: number, rayon: number): string {
  const r = Math.max(0, Math.min(rayon, l / 2, h / 2));
  const k = r * 0.5523;
  return [
    `M ${r} 0`,
    `L ${l - r} 0`,
    `C ${l - r + k} 0 ${l} ${r - k} ${l} ${r}`,
    `L ${l} ${h - r}`,
    `C ${l} ${h - r + k} ${l - r + k} ${h} ${l - r} ${h}`,
    `L ${r} ${h}`,
    `C ${r - k} ${h} 0 ${h - r + k} 0 ${h - r}`,
    `L 0 ${r}`,
    `C 0 ${r - k} ${r - k} 0 ${r} 0`,
    "Z",
  ].join(" ");
}

/** A card (post-it or margin card) whose top left corner is at (x, haut) in PDF space. */
function dessinerCarte(
  page: PDFPage,
  p: Polices,
  carte: { x: number; haut: number; l: number; h: number; couleur: string; libelle: string; texte: string | null },
): void {
  const { x, haut, l, h } = carte;
  page.drawSvgPath(cheminArrondi(l, h, M.rayonCarte), {
    x,
    y: haut,
    color: enCouleur(carte.couleur),
    borderColor: BORD,
    borderWidth: 0.6,
    borderOpacity: 0.22,
  });
  let position = haut - 4;
  if (h >= M.hauteurAvecLibelle) {
    const libelle = textePrintable(carte.libelle.toUpperCase(), p.encodable);
    const { hauteur, marge, taille } = M.pastille;
    const largeur = Math.max(0, Math.min(l - 2 * M.margeInterieure, p.grasse.widthOfTextAtSize(libelle, taille) + 2 * marge));
    page.drawSvgPath(cheminArrondi(largeur, hauteur, hauteur / 2), { x: x + M.margeInterieure, y: position, color: BLANC, opacity: 0.62 });
    page.drawText(libelle, { x: x + M.margeInterieure + marge, y: position - hauteur + 3.4, size: taille, font: p.grasse, color: ENCRE_LIBELLE });
    position -= hauteur + 3.5;
  }
  const texte = textePrintable((carte.texte ?? "").trim().replace(/\s+/g, " "), p.encodable);
  const mesure = (t: string, taille: number): number => p.normale.widthOfTextAtSize(t, taille);
  const ajuste = ajusterTexte(texte, mesure, l - 2 * M.margeInterieure, position - (haut - h) - 4);
  if (!ajuste) return;
  ajuste.lignes.forEach((ligne, i) => {
    page.drawText(ligne, {
      x: x + M.margeInterieure,
      y: position - ajuste.taille - i * ajuste.taille * M.interligne,
      size: ajuste.taille,
      font: p.normale,
      color: ENCRE,
    });
  });
}

interface Cadre {
  x0: number;
  y0: number;
  W: number;
  H: number;
}

function dessinerAnnotation(page: PDFPage, c: Cadre, p: Polices, a: AnnotationADessiner): void {
  const px = (x: number): number => c.x0 + (x / 100) * c.W;
  const py = (y: number): number => c.y0 + c.H - (y / 100) * c.H;
  const couleur = enCouleur(a.couleur);
  switch (a.kind) {
    case "surlignage":
      for (const r of a.geometrie.rects) {
        page.drawRectangle({ x: px(r.x), y: py(r.y + r.h), width: (r.l / 100) * c.W, height: (r.h / 100) * c.H, color: couleur, opacity: 0.35 });
      }
      return;
    case "remarque":
      for (const r of a.geometrie.rects) {
        const bas = py(r.y + r.h);
        page.drawRectangle({ x: px(r.x), y: bas, width: (r.l / 100) * c.W, height: (r.h / 100) * c.H, color: couleur, opacity: 0.2 });
        page.drawLine({ start: { x: px(r.x), y: bas }, end: { x: px(r.x + r.l), y: bas }, thickness: 1, color: couleur, opacity: 0.85 });
      }
      return;
    case "trace": {
      // One path per stroke: its consecutive points joined, in one operator list.
      const epaisseur = Math.max(0.5, a.geometrie.epaisseur / 2);
      for (const trait of a.geometrie.traits) {
        if (trait.length < 2) continue;
        const chemin = trait.map((pt, i) => `${i === 0 ? "M" : "L"} ${px(pt.x).toFixed(2)} ${(-py(pt.y)).toFixed(2)}`).join(" ");
        page.drawSvgPath(chemin, { x: 0, y: 0, borderColor: couleur, borderWidth: epaisseur, borderOpacity: 0.9 });
      }
      return;
    }
    case "postit": {
      const b = a.geometrie.boite;
      dessinerCarte(page, p, {
        x: px(b.x),
        haut: py(b.y),
        l: (b.l / 100) * c.W,
        h: (b.h / 100) * c.H,
        couleur: a.couleur,
        libelle: a.libelle,
        texte: a.texte,
      });
    }
  }
}

function dessinerMarge(page: PDFPage, c: Cadre, p: Polices, remarques: readonly Extract<AnnotationADessiner, { kind: "remarque" }>[]): void {
  const w = Math.min(M.largeurCarteMarge, M.partLargeurCarteMarge * c.W);
  const x = c.W - M.marge - w;
  const mesure = (t: string, taille: number): number => p.normale.widthOfTextAtSize(t, taille);
  const cartes = remarques.map((r) => {
    const texte = textePrintable((r.texte ?? "").trim().replace(/\s+/g, " "), p.encodable);
    const lignes = couperEnLignes(texte, mesure, M.tailleCarteMarge, w - 2 * M.margeInterieure).length;
    return { hautVoulu: c.H - (Math.min(100, Math.max(0, r.ancre)) / 100) * c.H, hauteur: hauteurCarteMarge(lignes, c.H) };
  });
  const hauts = placerCartesMarge(cartes, c.H);
  remarques.forEach((r, i) => {
    const haut = hauts[i] ?? 0;
    const hauteur = cartes[i]?.hauteur ?? 0;
    dessinerCarte(page, p, { x: c.x0 + x, haut: c.y0 + haut, l: w, h: hauteur, couleur: r.couleur, libelle: r.libelle, texte: r.texte });
    // A leader from the passage to its card, when the passage ends left of the column.
    const premier = [...r.geometrie.rects].sort((a, b) => a.y - b.y)[0];
    if (!premier) return;
    const droite = ((premier.x + premier.l) / 100) * c.W;
    const milieu = c.H - ((premier.y + premier.h / 2) / 100) * c.H;
    if (droite < x - 3) {
      page.drawLine({
        start: { x: c.x0 + droite + 1, y: c.y0 + milieu },
        end: { x: c.x0 + x - 1, y: c.y0 + haut - 9 },
        thickness: 0.6,
        color: TRAIT,
        opacity: 0.7,
      });
    }
  });
}

/** Writes paragraphs down summary pages, starting a page when a line would pass the bottom margin. */
class Resume {
  private page: PDFPage;
  private y: number;

  constructor(
    private readonly doc: PDFDocument,
    private readonly taillePage: [number, number],
    private readonly p: Polices,
  ) {
    this.page = doc.addPage(taillePage);
    this.y = taillePage[1] - M.margeResume;
  }

  paragraphe(texte: string, o: { taille: number; grasse?: boolean; gris?: number; retrait?: number }): void {
    const police = o.grasse ? this.p.grasse : this.p.normale;
    const retrait = o.retrait ?? 0;
    const limite = this.taillePage[0] - 2 * M.margeResume - retrait;
    const mesure = (t: string, taille: number): number => police.widthOfTextAtSize(t, taille);
    const morceaux = texte.split(/\r\n|\r|\n/);
    for (const morceau of morceaux) {
      const lignes = couperEnLignes(textePrintable(morceau, this.p.encodable), mesure, o.taille, limite);
      // An empty line inside a paragraph still takes its place.
      for (const ligne of lignes.length === 0 && morceaux.length > 1 ? [""] : lignes) {
        if (this.y - (o.taille + 4) < M.margeResume) {
          this.page = this.doc.addPage(this.taillePage);
          this.y = this.taillePage[1] - M.margeResume;
        }
        if (ligne !== "") {
          this.page.drawText(ligne, {
            x: M.margeResume + retrait,
            y: this.y - o.taille,
            size: o.taille,
            font: police,
            color: o.gris === undefined ? NOIR : gris(o.gris),
          });
        }
        this.y -= o.taille + 3;
      }
    }
  }

  espace(n: number): void {
    this.y -= n;
  }
}

/**
 * Sets the page's drawing space to the page as it is shown — its media box
 * turned by its /Rotate, origin at the shown bottom-left corner — since the
 * work is placed in percent of the shown page. Answers that space's size;
 * the caller pops the graphics state when done.
 */
function entrerDansLaPage(page: PDFPage): Cadre {
  const { x, y, width: W, height: H } = page.getMediaBox();
  const angle = (((page.getRotation().angle % 360) + 360) % 360) as number;
  const [a, b, c, d, ex, f, Wv, Hv] =
    angle === 90 ? [0, 1, -1, 0, x + W, y, H, W]
    : angle === 180 ? [-1, 0, 0, -1, x + W, y + H, W, H]
    : angle === 270 ? [0, -1, 1, 0, x, y + H, H, W]
    : [1, 0, 0, 1, x, y, W, H];
  page.pushOperators(pushGraphicsState(), concatTransformationMatrix(a, b, c, d, ex, f));
  return { x0: 0, y0: 0, W: Wv, H: Hv };
}

export interface CopieDessinee {
  octets: Uint8Array;
  annotations: number;
  erreurs: number;
}

/** The annotated copy's bytes. Throws `PDF_CHIFFRE` for an encrypted PDF, else the reader's error. */
export async function dessinerAnnote(e: EntreeDessin): Promise<CopieDessinee> {
  let doc: PDFDocument;
  try {
    doc = await PDFDocument.load(e.octets, { updateMetadata: false });
  } catch (erreur) {
    // pdf-lib's error classes are compiled down to functions: instanceof may miss them.
    if (erreur instanceof EncryptedPDFError || (erreur instanceof Error && /is encrypted/.test(erreur.message))) throw new Error(PDF_CHIFFRE);
    throw erreur;
  }
  const normale = await doc.embedFont(StandardFonts.Helvetica);
  const grasse = await doc.embedFont(StandardFonts.HelveticaBold);
  const jeu = new Set(normale.getCharacterSet());
  const p: Polices = { normale, grasse, encodable: (c) => jeu.has(c) };

  const pages = doc.getPages();
  const parPage = new Map<number, AnnotationADessiner[]>();
  for (const a of e.annotations) {
    if (!pages[a.page - 1]) continue;
    parPage.set(a.page, [...(parPage.get(a.page) ?? []), a]);
  }
  for (const [numero, annotations] of parPage) {
    const page = pages[numero - 1];
    if (!page) continue;
    const cadre = entrerDansLaPage(page);
    for (const a of annotations) dessinerAnnotation(page, cadre, p, a);
    const remarques = annotations.filter((a): a is Extract<AnnotationADessiner, { kind: "remarque" }> => a.kind === "remarque");
    if (remarques.length > 0) dessinerMarge(page, cadre, p, remarques);
    page.pushOperators(popGraphicsState());
  }

  const notes = e.annotations.filter((a) => a.kind !== "trace" && a.texte !== null && a.texte !== "");
  if (notes.length > 0 || e.erreurs.length > 0) {
    const premiere = pages[0]?.getSize();
    const r = new Resume(doc, premiere ? [premiere.width, premiere.height] : [595, 842], p);
    r.paragraphe(e.titre, { taille: 15, grasse: true });
    r.espace(4);
    r.paragraphe(e.textes.sousTitre, { taille: 9, gris: 0.45 });
    r.espace(12);
    if (notes.length > 0) {
      r.paragraphe(e.textes.reperes, { taille: 11.5, grasse: true });
      r.espace(3);
      for (const n of notes) {
        r.paragraphe(`p. ${n.page} - ${n.libelle}`, { taille: 8.5, grasse: true, gris: 0.4 });
        if (n.kind === "remarque" && n.geometrie.extrait) r.paragraphe(`" ${n.geometrie.extrait} "`, { taille: 9.5, retrait: 12, gris: 0.35 });
        r.paragraphe(n.texte?.trim() || e.textes.sansTexte, { taille: 10, retrait: 12 });
        r.espace(6);
      }
      r.espace(6);
    }
    if (e.erreurs.length > 0) {
      r.paragraphe(e.textes.carnet, { taille: 11.5, grasse: true });
      r.espace(3);
      for (const x of e.erreurs) {
        r.paragraphe(`${x.page !== null ? `p. ${x.page} - ` : ""}${x.statut}`, { taille: 8.5, grasse: true, gris: 0.4 });
        r.paragraphe(x.titre, { taille: 10, grasse: true, retrait: 12 });
        if (x.extrait) r.paragraphe(`" ${x.extrait} "`, { taille: 9.5, retrait: 12, gris: 0.35 });
        if (x.texte) r.paragraphe(x.texte, { taille: 10, retrait: 12 });
        r.espace(6);
      }
    }
  }
  return { octets: await doc.save(), annotations: e.annotations.length, erreurs: e.erreurs.length };
}

/** Draws on this thread (tests, benchmarks): the window draws in a worker. */
export async function fabriquerSurPlace(e: EntreeDessin): Promise<Fabrication> {
  try {
    return { copie: await dessinerAnnote(e) };
  } catch (erreur) {
    if (erreur instanceof Error && erreur.message === PDF_CHIFFRE) return { chiffre: e.octets };
    throw erreur;
  }
}
