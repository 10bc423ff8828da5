// The viewer's arithmetic, kept pure so that it is tested apart from any
// window: the fitting zoom, zoom steps and limits, the anchor that keeps the
// point under the pointer in place while zooming, the reading anchor that
// keeps the page and the place in it through a resize, the current page, and
// the widths of the margin column.
//
// Sizes are CSS pixels of the scrolling area. A content fraction is a
// position in the scrolled content divided by the content's size.

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 4;
/** The workshop's buttons and keys stay within [0.5, 3] by steps of 0.15. */
export const ZOOM_MAX_BOUTONS = 3;
export const PAS_ZOOM = 0.15;
/** Pages are drawn only within this many pixels above and below the visible area. */
export const BANDE_VISIBLE = 700;
/** Width of a page's drawing, whatever the zoom. */
export const LARGEUR_DESSIN = 1600;
/** Width over height of a page whose size is not known yet (A4 portrait). */
export const FORMAT_DEFAUT = 210 / 297;
export const ECART_PAGES = 12;

export function bornerZoom(zoom: number, min = ZOOM_MIN, max = ZOOM_MAX): number {
  return Number.isFinite(zoom) ? Math.min(max, Math.max(min, zoom)) : 1;
}

/** Ctrl + wheel: each unit of wheel delta scales the zoom by e^(−0.0015). */
export function zoomMolette(zoom: number, deltaY: number): number {
  return bornerZoom(zoom * Math.exp(-0.0015 * deltaY));
}

/** Two fingers: the start zoom scaled by how far apart the fingers now are. */
export function zoomPincement(zoomDepart: number, distanceDepart: number, distance: number): number {
  return bornerZoom((zoomDepart * distance) / Math.max(1, distanceDepart));
}

/** One step of the workshop's zoom buttons, rounded to two decimals. */
export function zoomPas(zoom: number, sens: 1 | -1): number {
  return Math.round(bornerZoom(zoom + sens * PAS_ZOOM, ZOOM_MIN, ZOOM_MAX_BOUTONS) * 100) / 100;
}

/** The width a page's format gives when only one of its sides is usable (zero or unknown sizes). */
export function formatDePage(largeur: number, hauteur: number): number {
  return largeur > 0 && hauteur > 0 && Number.isFinite(largeur / hauteur) ? largeur / hauteur : FORMAT_DEFAUT;
}

/** The margin column of remarks beside the pages, for a window width; null when cards go below the page. */
export function colonneMarge(largeurFenetre: number): { largeur: number; ecart: number } | null {
  if (largeurFenetre <= 700) return null;
  if (largeurFenetre < 1000) return { largeur: 176, ecart: 10 };
  return { largeur: 236, ecart: 14 };
}

/** What the fitting zoom keeps free for the margin column. */
export function gouttiere(largeurFenetre: number): number {
  const colonne = colonneMarge(largeurFenetre);
  return colonne ? colonne.largeur + colonne.ecart : 0;
}

export interface EntreeZoomAjuste {
  /** Page 1's width over height, null when unknown. */
  format: number | null;
  largeur: number;
  hauteur: number;
  /** The margin is shown and the document has remarks. */
  avecMarge: boolean;
  largeurEcran: number;
}

/** The zoom that fits page 1 in the area, never above 1. */
export function zoomAjuste({ format, largeur, hauteur, avecMarge, largeurEcran }: EntreeZoomAjuste): number {
  const f = format ?? FORMAT_DEFAUT;
  if (!(f > 0) || !(largeur > 0) || !(hauteur > 0) || !Number.isFinite(f)) return 0.5;
  const disponible = Math.max(1, largeur - (avecMarge ? gouttiere(largeurEcran) : 0));
  const cible = Math.min(disponible, Math.max(1150, Math.max(0, hauteur - 28) * f));
  return Math.min(1, Math.round((cible / largeur) * 100) / 100);
}

/** The point kept in place while zooming: its offset in the area and the fractions of the content under it. */
export interface AncreZoom {
  decalageX: number;
  decalageY: number;
  fractionX: number;
  fractionY: number;
}

/** The zoomed content's box in the area's scrolled coordinates (its left and top include any centring margin). */
export interface CadreContenu {
  gauche: number;
  haut: number;
  largeur: number;
  hauteur: number;
}

export function ancreSous(contenu: CadreContenu, defilement: { left: number; top: number }, decalageX: number, decalageY: number): AncreZoom {
  return {
    decalageX,
    decalageY,
    fractionX: contenu.largeur > 0 ? (defilement.left + decalageX - contenu.gauche) / contenu.largeur : 0,
    fractionY: contenu.hauteur > 0 ? (defilement.top + decalageY - contenu.haut) / contenu.hauteur : 0,
  };
}

/** The scroll position that puts the anchored content point back under the pointer. */
export function defilementPourAncre(ancre: AncreZoom, contenu: CadreContenu): { left: number; top: number } {
  return {
    left: contenu.gauche + ancre.fractionX * contenu.largeur - ancre.decalageX,
    top: contenu.haut + ancre.fractionY * contenu.hauteur - ancre.decalageY,
  };
}

/** A page box's place in the content: its top and height in pixels. */
export interface BoitePage {
  page: number;
  haut: number;
  hauteur: number;
}

/** The first page not yet scrolled past, and how far into it the view's top is, as a fraction of its height. */
export interface AncreLecture {
  page: number;
  fraction: number;
}

export function ancreDeLecture(pages: readonly BoitePage[], scrollTop: number): AncreLecture | null {
  for (const p of pages) {
    if (p.haut + p.hauteur > scrollTop) {
      const fraction = p.hauteur > 0 ? (scrollTop - p.haut) / p.hauteur : 0;
      return { page: p.page, fraction: Math.min(1, Math.max(0, fraction)) };
    }
  }
  return null;
}

/** The scroll top that shows a reading anchor again after the boxes changed size; null when its page is gone. */
export function defilementDeLecture(pages: readonly BoitePage[], ancre: AncreLecture): number | null {
  const p = pages.find((b) => b.page === ancre.page);
  return p ? p.haut + ancre.fraction * p.hauteur : null;
}

/** The last page whose top lies less than a third of the area's height below its top; 1 before any page. */
export function pageCourante(pages: readonly BoitePage[], scrollTop: number, hauteurZone: number): number {
  let courante = 1;
  for (const p of pages) {
    if (p.haut - scrollTop < hauteurZone / 3) courante = p.page;
    else break;
  }
  return courante;
}

export function bornerPage(page: number, total: number): number {
  return Math.min(Math.max(1, total), Math.max(1, Math.round(Number.isFinite(page) ? page : 1)));
}
