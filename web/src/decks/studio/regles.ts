// The card workshop's rules apart from React: where its back link may go,
// the pane shares, a file opened from the computer as a shown document, the
// crop rectangle from screen to canvas pixels, and the filters of the deck
// chooser and the document picker.

/** The return target: a path of this page ("/…"), never "//…" nor "/\…" (both read as another host); else "/flashcards". */
export function retourAccepte(retour: string | null | undefined): string {
  if (typeof retour !== "string" || !retour.startsWith("/") || retour.startsWith("//") || retour.startsWith("/\\")) return "/flashcards";
  return retour;
}

/** "Retour au cours" towards the library, "Retour aux paquets" otherwise. */
export function libelleRetour(retour: string): "Retour au cours" | "Retour aux paquets" {
  return retour.startsWith("/library") ? "Retour au cours" : "Retour aux paquets";
}

export const PARTAGE_MIN = 0.3;
export const PARTAGE_MAX = 0.85;
export const PARTAGE_DEFAUT = 0.62;

export function bornerPartage(v: number): number {
  return Number.isFinite(v) ? Math.min(PARTAGE_MAX, Math.max(PARTAGE_MIN, v)) : PARTAGE_DEFAUT;
}

/** The stored share of the first pane; unreadable gives 0.62. */
export function lirePartage(texte: string | null): number {
  const v = texte === null || texte.trim() === "" ? Number.NaN : Number(texte);
  return Number.isFinite(v) ? bornerPartage(v) : PARTAGE_DEFAUT;
}

export const ZOOM_CARTES_MIN = 0.7;
export const ZOOM_CARTES_MAX = 2;

export function lireZoomCartes(texte: string | null): number {
  const v = texte === null || texte.trim() === "" ? Number.NaN : Number(texte);
  return Number.isFinite(v) ? Math.min(ZOOM_CARTES_MAX, Math.max(ZOOM_CARTES_MIN, v)) : 1;
}

export interface DocumentMontre {
  readonly id: string;
  readonly kind: "pdf" | "image";
  readonly title: string;
  readonly chapterId: string | null;
  /** A file opened from the computer. */
  readonly fichier?: File;
}

/** A file opened from the computer as the shown document. */
export function documentOrdinateur(f: File): DocumentMontre {
  const pdf = f.type === "application/pdf" || f.name.toLowerCase().endsWith(".pdf");
  return { id: `ordinateur:${f.name}:${f.size}:${f.lastModified}`, kind: pdf ? "pdf" : "image", title: f.name, chapterId: null, fichier: f };
}

export interface Rect {
  readonly x: number;
  readonly y: number;
  readonly l: number;
  readonly h: number;
}

/**
 * A crop drawn on screen over a page shown `affiche` pixels wide and high,
 * in the pixels of its canvas; null when under 8 × 8 screen pixels or 4 × 4
 * canvas pixels. The rectangle is clipped to the canvas.
 */
export function rectDeCapture(ecran: Rect, affiche: { l: number; h: number }, canvas: { l: number; h: number }): Rect | null {
  if (Math.abs(ecran.l) < 8 || Math.abs(ecran.h) < 8 || !(affiche.l > 0) || !(affiche.h > 0)) return null;
  const rx = canvas.l / affiche.l;
  const ry = canvas.h / affiche.h;
  if (Math.abs(ecran.l) * rx < 4 || Math.abs(ecran.h) * ry < 4) return null;
  const x0 = Math.max(0, Math.round(Math.min(ecran.x, ecran.x + ecran.l) * rx));
  const y0 = Math.max(0, Math.round(Math.min(ecran.y, ecran.y + ecran.h) * ry));
  const x1 = Math.min(canvas.l, Math.round(Math.max(ecran.x, ecran.x + ecran.l) * rx));
  const y1 = Math.min(canvas.h, Math.round(Math.max(ecran.y, ecran.y + ecran.h) * ry));
  if (x1 - x0 < 4 || y1 - y0 < 4) return null;
  return { x: x0, y: y0, l: x1 - x0, h: y1 - y0 };
}

const mots = (q: string): string[] => q.toLowerCase().split(/\s+/).filter((m) => m !== "");

/** Every word typed (lower case) occurs in the text. */
export function correspond(q: string, texte: string): boolean {
  const t = texte.toLowerCase();
  return mots(q).every((m) => t.includes(m));
}
