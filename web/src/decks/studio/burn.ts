// The course's annotations burned into a crop of a page: highlights and
// remarks multiplied over the text (so the text stays readable, darkened),
// a remark's bar along its bottom edge, ink strokes on top. Post-its are
// not drawn. Positions are percentages of the page, turned into the page
// canvas's pixels and moved by the crop's origin; everything is clipped to
// the crop.
import { couleurTransparente, type Annotation } from "../../cours/annotations/modele";

export interface SurfaceBrulage {
  save(): void;
  restore(): void;
  beginPath(): void;
  rect(x: number, y: number, l: number, h: number): void;
  clip(): void;
  fillRect(x: number, y: number, l: number, h: number): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  stroke(): void;
  globalCompositeOperation: string;
  globalAlpha: number;
  fillStyle: string | CanvasGradient | CanvasPattern;
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin: CanvasLineJoin;
}

export function burnAnnotations(
  ctx: SurfaceBrulage,
  annotations: readonly Annotation[],
  page: { readonly l: number; readonly h: number },
  crop: { readonly x: number; readonly y: number; readonly l: number; readonly h: number },
  ratio: number,
): void {
  const px = (x: number): number => (x / 100) * page.l - crop.x;
  const py = (y: number): number => (y / 100) * page.h - crop.y;
  const pl = (l: number): number => (l / 100) * page.l;
  const ph = (h: number): number => (h / 100) * page.h;
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, crop.l, crop.h);
  ctx.clip();

  ctx.globalCompositeOperation = "multiply";
  for (const a of annotations) {
    if (a.kind === "surlignage") {
      ctx.globalAlpha = 1;
      ctx.fillStyle = couleurTransparente(a.couleur, 0.5);
      for (const r of a.geometrie.rects) ctx.fillRect(px(r.x), py(r.y), pl(r.l), ph(r.h));
    } else if (a.kind === "remarque") {
      ctx.globalAlpha = 0.78;
      ctx.fillStyle = a.couleur;
      for (const r of a.geometrie.rects) ctx.fillRect(px(r.x), py(r.y), pl(r.l), ph(r.h));
    }
  }

  ctx.globalCompositeOperation = "source-over";
  ctx.globalAlpha = 1;
  for (const a of annotations) {
    if (a.kind !== "remarque") continue;
    ctx.fillStyle = a.couleur;
    const barre = 2 * ratio;
    for (const r of a.geometrie.rects) ctx.fillRect(px(r.x), py(r.y + r.h) - barre, pl(r.l), barre);
  }

  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  for (const a of annotations) {
    if (a.kind !== "trace") continue;
    ctx.strokeStyle = a.couleur;
    ctx.lineWidth = Math.max(1, a.geometrie.epaisseur * ratio);
    for (const trait of a.geometrie.traits) {
      if (trait.length < 2) continue;
      ctx.beginPath();
      trait.forEach((p, i) => (i === 0 ? ctx.moveTo(px(p.x), py(p.y)) : ctx.lineTo(px(p.x), py(p.y))));
      ctx.stroke();
    }
  }
  ctx.restore();
}
