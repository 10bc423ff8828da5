// The passage a text selection marks on one page: the page (the lowest
// numbered one the selection touches), its rectangles in page percent (one
// per line box, as the browser gives them) and its text.
import type { Rect } from "../annotations/modele";

export interface PassageChoisi {
  page: number;
  rects: Rect[];
  texte: string;
}

const deuxDecimales = (v: number): number => Math.round(v * 100) / 100;

export function rectsDeLaSelection(selection: Selection | null): PassageChoisi | null {
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const depart = range.startContainer instanceof Element ? range.startContainer : range.startContainer.parentElement;
  const boite = depart?.closest<HTMLElement>("[data-page]");
  const page = Number(boite?.dataset.page);
  if (!boite || !Number.isFinite(page)) return null;
  const cadre = boite.getBoundingClientRect();
  if (cadre.width <= 0 || cadre.height <= 0) return null;
  const rects: Rect[] = [];
  for (const r of range.getClientRects()) {
    if (r.width <= 0 || r.height <= 0) continue;
    // Only the part of the selection on this page.
    if (r.bottom <= cadre.top || r.top >= cadre.bottom || r.right <= cadre.left || r.left >= cadre.right) continue;
    rects.push({
      x: deuxDecimales(((r.left - cadre.left) / cadre.width) * 100),
      y: deuxDecimales(((r.top - cadre.top) / cadre.height) * 100),
      l: deuxDecimales((r.width / cadre.width) * 100),
      h: deuxDecimales((r.height / cadre.height) * 100),
    });
  }
  if (rects.length === 0) return null;
  return { page, rects, texte: selection.toString().replace(/\s+/g, " ").trim() };
}
