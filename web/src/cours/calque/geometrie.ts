// The arithmetic of the annotation layer and of the margin column: moving and
// resizing a post-it inside its page, the eraser's hit rules, the placement
// of remark cards, the offset a dragged card gets, and the patch of a remark
// given a new passage.
//
// Pure: no React, no DOM, no clock. Page positions are percentages of the
// page box; sizes on screen (stroke bands, card heights) are pixels.
import { EXTRAIT_MAX, type Annotation, type GeometrieRemarque, type Point, type Rect } from "../annotations/modele";

/** A post-it is never smaller than this, in percent of the page's width and height. */
export const POSTIT_L_MIN = 8;
export const POSTIT_H_MIN = 4;
/** A post-it is saved after a move or resize of more than this, in percent. */
export const SEUIL_POSTIT = 0.2;
/** A card's offset is saved after a drag of more than this, in percent. */
export const SEUIL_DECALAGE = 0.1;
/** Space between two cards of the margin column, and the height of a card not yet measured, in pixels. */
export const ECART_CARTES = 8;
export const HAUTEUR_CARTE_DEFAUT = 76;

export interface TaillePx {
  largeur: number;
  hauteur: number;
}

const borner = (v: number, min: number, max: number): number => Math.min(max, Math.max(min, v));
const deuxDecimales = (v: number): number => {
  const r = Math.round(v * 100) / 100;
  return r === 0 ? 0 : r;
};

// ---- Post-its ----

/** The box moved by (dx, dy) percent, kept inside the page. */
export function deplacerBoite(depart: Rect, dx: number, dy: number): Rect {
  return {
    ...depart,
    x: deuxDecimales(borner(depart.x + dx, 0, Math.max(0, 100 - depart.l))),
    y: deuxDecimales(borner(depart.y + dy, 0, Math.max(0, 100 - depart.h))),
  };
}

/** The box resized by (dl, dh) percent from its top left corner: at least 8 × 4, inside the page. */
export function redimensionnerBoite(depart: Rect, dl: number, dh: number): Rect {
  return {
    ...depart,
    l: deuxDecimales(borner(depart.l + dl, POSTIT_L_MIN, Math.max(POSTIT_L_MIN, 100 - depart.x))),
    h: deuxDecimales(borner(depart.h + dh, POSTIT_H_MIN, Math.max(POSTIT_H_MIN, 100 - depart.y))),
  };
}

/** True when a box moved or changed size by more than the threshold in either direction. */
export function boiteChangee(a: Rect, b: Rect, seuil = SEUIL_POSTIT): boolean {
  return Math.abs(a.x - b.x) > seuil || Math.abs(a.y - b.y) > seuil || Math.abs(a.l - b.l) > seuil || Math.abs(a.h - b.h) > seuil;
}

// ---- Eraser ----

/** The width of the band around an ink stroke that the eraser hits, in screen pixels. */
export function bandeTrait(epaisseur: number): number {
  return Math.max(14, 4 * epaisseur);
}

function distanceAuSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const longueur2 = dx * dx + dy * dy;
  const t = longueur2 === 0 ? 0 : borner(((p.x - a.x) * dx + (p.y - a.y) * dy) / longueur2, 0, 1);
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** True when a point (pixels in the page box) is within the stroke band of one of the strokes. */
export function toucheTrace(point: Point, traits: readonly (readonly Point[])[], epaisseur: number, page: TaillePx): boolean {
  const rayon = bandeTrait(epaisseur) / 2;
  const px = (q: Point): Point => ({ x: (q.x / 100) * page.largeur, y: (q.y / 100) * page.hauteur });
  for (const trait of traits) {
    for (let i = 1; i < trait.length; i++) {
      if (distanceAuSegment(point, px(trait[i - 1]!), px(trait[i]!)) <= rayon) return true;
    }
  }
  return false;
}

function dansRect(point: Point, r: Rect, page: TaillePx): boolean {
  const x = (point.x / page.largeur) * 100;
  const y = (point.y / page.hauteur) * 100;
  return x >= r.x && x <= r.x + r.l && y >= r.y && y <= r.y + r.h;
}

/** The annotations the eraser takes at a point (pixels in the page box): bands, remark anchors, ink and post-its. */
export function touchesGomme(annotations: readonly Annotation[], point: Point, page: TaillePx): string[] {
  if (!(page.largeur > 0) || !(page.hauteur > 0)) return [];
  const ids: string[] = [];
  for (const a of annotations) {
    if (a.kind === "trace") {
      if (toucheTrace(point, a.geometrie.traits, a.geometrie.epaisseur, page)) ids.push(a.id);
    } else if (a.kind === "postit") {
      if (dansRect(point, a.geometrie.boite, page)) ids.push(a.id);
    } else if (a.geometrie.rects.some((r) => dansRect(point, r, page))) {
      ids.push(a.id);
    }
  }
  return ids;
}

// ---- Margin column ----

export interface CarteAPlacer {
  id: string;
  /** The wanted top in pixels. */
  voulu: number;
  /** The measured height in pixels, when known. */
  hauteur?: number;
}

export interface Placement {
  hauts: Map<string, number>;
  /** The column's height: the last card's bottom plus the gap. */
  hauteur: number;
}

/**
 * Cards in order of wanted top, each at max(wanted, previous bottom + gap),
 * the first at no less than 0; a card not yet measured counts as 76 px.
 */
export function placerCartes(cartes: readonly CarteAPlacer[]): Placement {
  const ordre = cartes.map((c, i) => ({ c, i })).sort((a, b) => a.c.voulu - b.c.voulu || a.i - b.i);
  const hauts = new Map<string, number>();
  let bas: number | null = null;
  for (const { c } of ordre) {
    const haut: number = bas === null ? Math.max(0, c.voulu) : Math.max(c.voulu, bas + ECART_CARTES);
    hauts.set(c.id, haut);
    bas = haut + (c.hauteur !== undefined && c.hauteur > 0 ? c.hauteur : HAUTEUR_CARTE_DEFAUT);
  }
  return { hauts, hauteur: bas === null ? 0 : bas + ECART_CARTES };
}

/** A remark's anchor in percent: its highest rectangle plus its offset (or the offset being dragged). */
export function ancreEnCours(g: GeometrieRemarque, decalageTire?: number | null): number {
  const haut = g.rects.length > 0 ? Math.min(...g.rects.map((r) => r.y)) : 0;
  return haut + (decalageTire ?? g.decalage ?? 0);
}

/** The offset of a card dragged by `dyPx` pixels from `depart` percent: two decimals, within ±100. */
export function decalageTire(depart: number, dyPx: number, hauteurPage: number): number {
  if (!(hauteurPage > 0)) return depart;
  return deuxDecimales(borner(depart + (dyPx / hauteurPage) * 100, -100, 100));
}

/** The change of a remark given a new passage: its page, rectangles and text, and no offset. */
export function patchReancrage(page: number, rects: readonly Rect[], passage: string) {
  return {
    page,
    // An empty text clears the old passage rather than leaving it under the new anchor.
    remarque: { rects: [...rects], extrait: passage.slice(0, EXTRAIT_MAX), decalage: 0 },
  };
}
