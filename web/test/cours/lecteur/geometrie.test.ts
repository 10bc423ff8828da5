// The viewer's arithmetic: the fitting zoom, zoom limits and steps, the
// anchor kept under the pointer while zooming, the reading anchor kept
// through a resize, and the current page.
import { describe, expect, it } from "vitest";
import {
  ancreDeLecture,
  ancreSous,
  colonneMarge,
  defilementDeLecture,
  defilementPourAncre,
  formatDePage,
  pageCourante,
  bornerPage,
  zoomAjuste,
  zoomMolette,
  zoomPas,
  zoomPincement,
  type BoitePage,
  type CadreContenu,
} from "../../../src/cours/lecteur/geometrie";

const A4 = 595.28 / 841.89;

describe("zoomAjuste", () => {
  it.each<[string, Parameters<typeof zoomAjuste>[0], number]>([
    ["A4 in 1400 × 900", { format: A4, largeur: 1400, hauteur: 900, avecMarge: false, largeurEcran: 1400 }, 0.82],
    ["A4 in a 600 px wide area", { format: A4, largeur: 600, hauteur: 900, avecMarge: false, largeurEcran: 600 }, 1],
    ["unknown format counts as 210/297", { format: null, largeur: 1400, hauteur: 900, avecMarge: false, largeurEcran: 1400 }, 0.82],
    ["zero width", { format: A4, largeur: 0, hauteur: 900, avecMarge: false, largeurEcran: 1400 }, 0.5],
    ["zero height", { format: A4, largeur: 1400, hauteur: 0, avecMarge: false, largeurEcran: 1400 }, 0.5],
    ["zero format", { format: 0, largeur: 1400, hauteur: 900, avecMarge: false, largeurEcran: 1400 }, 0.5],
    ["NaN format", { format: NaN, largeur: 1400, hauteur: 900, avecMarge: false, largeurEcran: 1400 }, 0.5],
    // 1400 − 250 = 1150 available: the target stays 1150.
    ["margin at 1400 px keeps 250", { format: A4, largeur: 1400, hauteur: 900, avecMarge: true, largeurEcran: 1400 }, 0.82],
    ["margin at 1200 px: 950 available", { format: A4, largeur: 1200, hauteur: 900, avecMarge: true, largeurEcran: 1200 }, 0.79],
    ["margin at 999 px: gutter 186", { format: A4, largeur: 999, hauteur: 900, avecMarge: true, largeurEcran: 999 }, 0.81],
    ["margin at 1000 px: gutter 250", { format: A4, largeur: 1000, hauteur: 900, avecMarge: true, largeurEcran: 1000 }, 0.75],
    ["margin at 700 px: no gutter", { format: A4, largeur: 700, hauteur: 900, avecMarge: true, largeurEcran: 700 }, 1],
    ["a tall landscape area", { format: 2, largeur: 3000, hauteur: 1000, avecMarge: false, largeurEcran: 3000 }, 0.65],
  ])("%s", (_cas, entree, attendu) => {
    expect(zoomAjuste(entree)).toBe(attendu);
  });

  it("gives the margin column 236/14, 176/10 or nothing", () => {
    expect([1400, 1000, 999, 701, 700].map(colonneMarge)).toEqual([
      { largeur: 236, ecart: 14 },
      { largeur: 236, ecart: 14 },
      { largeur: 176, ecart: 10 },
      { largeur: 176, ecart: 10 },
      null,
    ]);
  });
});

describe("zoom limits and steps", () => {
  it("wheel and pinch stay within [0.5, 4]", () => {
    expect(zoomMolette(1, -100)).toBeCloseTo(Math.exp(0.15), 10);
    expect(zoomMolette(3.9, -400)).toBe(4);
    expect(zoomMolette(0.6, 1000)).toBe(0.5);
    expect(zoomPincement(1, 100, 250)).toBe(2.5);
    expect(zoomPincement(2, 0, 30)).toBe(4);
    expect(zoomPincement(1, 200, 10)).toBe(0.5);
  });

  it("buttons move by 0.15 within [0.5, 3], rounded to two decimals", () => {
    expect([zoomPas(0.82, 1), zoomPas(0.82, -1), zoomPas(2.95, 1), zoomPas(0.6, -1), zoomPas(0.1 + 0.2, 1)]).toEqual([0.97, 0.67, 3, 0.5, 0.5]);
  });

  it("a page of zero or unknown size takes the 210/297 format, never NaN", () => {
    expect([formatDePage(0, 842), formatDePage(595, 0), formatDePage(NaN, 1), formatDePage(600, 300)]).toEqual([210 / 297, 210 / 297, 210 / 297, 2]);
  });
});

describe("zoom anchor", () => {
  // A stack centred in a 1000 px area at zoom 0.8, then 2000 px wide at zoom 2.
  const avant: CadreContenu = { gauche: 100, haut: 16, largeur: 800, hauteur: 10000 };
  const apres: CadreContenu = { gauche: 0, haut: 16, largeur: 2000, hauteur: 25000 };

  it("keeps the content point under the pointer, centring margins and padding included", () => {
    const a = ancreSous(avant, { left: 0, top: 4016 }, 300, 200);
    expect(a).toEqual({ decalageX: 300, decalageY: 200, fractionX: 0.25, fractionY: 0.42 });
    const { left, top } = defilementPourAncre(a, apres);
    // The same content point, now at 0.25 × 2000 and 16 + 0.42 × 25000, is back at (300, 200) in the area.
    expect(left + 300).toBeCloseTo(500, 9);
    expect(top + 200).toBeCloseTo(16 + 10500, 9);
  });

  it("a content of no size anchors at its start", () => {
    expect(ancreSous({ gauche: 0, haut: 0, largeur: 0, hauteur: 0 }, { left: 5, top: 5 }, 10, 10)).toMatchObject({ fractionX: 0, fractionY: 0 });
  });
});

describe("reading anchor and current page", () => {
  const pages = (hauteur: number, n = 5): BoitePage[] =>
    Array.from({ length: n }, (_, i) => ({ page: i + 1, haut: 16 + i * (hauteur + 12), hauteur }));

  it("finds the first page not scrolled past and puts the view back there after the pages changed size", () => {
    const larges = pages(1000);
    const ancre = ancreDeLecture(larges, 16 + 2 * 1012 + 300);
    expect(ancre).toEqual({ page: 3, fraction: 0.3 });
    // In the gap below page 1, the view is at the very top of page 2.
    expect(ancreDeLecture(larges, 16 + 1000 + 5)).toEqual({ page: 2, fraction: 0 });
    expect(defilementDeLecture(pages(600), ancre!)).toBe(16 + 2 * 612 + 180);
    expect(defilementDeLecture(pages(600, 2), ancre!)).toBeNull();
    expect(ancreDeLecture(larges, 99999)).toBeNull();
  });

  it("the current page is the last whose top is less than a third of the area below the view's top", () => {
    const p = pages(1000);
    expect(pageCourante(p, 0, 900)).toBe(1);
    expect(pageCourante(p, 1028 - 299, 900)).toBe(2);
    expect(pageCourante(p, 1028 - 300, 900)).toBe(1);
    expect(pageCourante([], 500, 900)).toBe(1);
  });

  it("clamps a page to go to", () => {
    expect([bornerPage(0, 10), bornerPage(11, 10), bornerPage(3.6, 10), bornerPage(NaN, 10), bornerPage(5, 0)]).toEqual([1, 10, 4, 1, 1]);
  });
});
