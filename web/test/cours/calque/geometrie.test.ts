// The arithmetic of the annotation layer and the margin column: card
// placement, a dragged card's offset, post-it moves and resizes at the page
// edges, and the eraser's hits around an ink stroke.
import { describe, expect, it } from "vitest";
import type { Annotation } from "../../../src/cours/annotations";
import {
  bandeTrait,
  decalageTire,
  deplacerBoite,
  placerCartes,
  redimensionnerBoite,
  toucheTrace,
  touchesGomme,
} from "../../../src/cours/calque/geometrie";

describe("placerCartes", () => {
  it("puts the second of two remarks 2 % apart on a tall page 76 + 8 px below the first before measuring", () => {
    const hauteurPage = 1500;
    const { hauts, hauteur } = placerCartes([
      { id: "b", voulu: (32 / 100) * hauteurPage },
      { id: "a", voulu: (30 / 100) * hauteurPage },
    ]);
    expect(hauts.get("a")).toBe(450);
    expect(hauts.get("b")).toBe(450 + 76 + 8);
    expect(hauteur).toBe(450 + 76 + 8 + 76 + 8);
  });

  it.each([
    ["measured heights push the next card", [{ id: "a", voulu: 0, hauteur: 120 }, { id: "b", voulu: 50 }], { a: 0, b: 128 }],
    ["a card far below keeps its wanted top", [{ id: "a", voulu: 0, hauteur: 40 }, { id: "b", voulu: 300 }], { a: 0, b: 300 }],
    ["the first never goes above 0", [{ id: "a", voulu: -40 }, { id: "b", voulu: -30 }], { a: 0, b: 84 }],
  ])("%s", (_cas, cartes, attendu) => {
    expect(Object.fromEntries(placerCartes(cartes).hauts)).toEqual(attendu);
  });

  it("places 200 cards in one column without overlap", () => {
    const cartes = Array.from({ length: 200 }, (_, i) => ({ id: String(i), voulu: (i * 37) % 900, hauteur: 30 + (i % 5) * 10 }));
    const { hauts } = placerCartes(cartes);
    const places = cartes.map((c) => ({ haut: hauts.get(c.id)!, bas: hauts.get(c.id)! + c.hauteur })).sort((a, b) => a.haut - b.haut);
    for (let i = 1; i < places.length; i++) expect(places[i]!.haut).toBeGreaterThanOrEqual(places[i - 1]!.bas + 8);
  });
});

describe("decalageTire", () => {
  it.each([
    [0, 10, 300, 3.33],
    [5, -7, 1000, 4.3],
    [90, 400, 1000, 100],
    [-90, -400, 1000, -100],
    [12, 50, 0, 12],
  ])("from %d %% dragged %d px on a %d px page gives %d", (depart, dy, hauteur, attendu) => {
    expect(decalageTire(depart, dy, hauteur)).toBe(attendu);
  });
});

describe("post-it box", () => {
  const boite = { x: 70, y: 80, l: 20, h: 10 };
  it.each([
    ["moved past the right and bottom edges", deplacerBoite(boite, 50, 50), { x: 80, y: 90, l: 20, h: 10 }],
    ["moved past the left and top edges", deplacerBoite(boite, -100, -100), { x: 0, y: 0, l: 20, h: 10 }],
    ["moved inside, rounded", deplacerBoite(boite, 1.234, -2.345), { x: 71.23, y: 77.66, l: 20, h: 10 }],
    ["resized beyond the page", redimensionnerBoite(boite, 40, 40), { x: 70, y: 80, l: 30, h: 20 }],
    ["resized below the minimum", redimensionnerBoite(boite, -40, -40), { x: 70, y: 80, l: 8, h: 4 }],
  ])("%s", (_cas, obtenu, attendu) => {
    expect(obtenu).toEqual(attendu);
  });
});

describe("eraser", () => {
  const page = { largeur: 1000, hauteur: 1000 };
  const trait = [[{ x: 10, y: 50 }, { x: 90, y: 50 }]];
  it.each([
    [2, 14, 6.9, true],
    [2, 14, 7.2, false],
    [5, 20, 9.9, true],
    [5, 20, 10.2, false],
  ])("at epaisseur %d the band is %d px: %d px from the stroke hits %s", (epaisseur, bande, ecart, touche) => {
    expect(bandeTrait(epaisseur)).toBe(bande);
    expect(toucheTrace({ x: 500, y: 500 + ecart }, trait, epaisseur, page)).toBe(touche);
  });

  it("takes bands, anchors, ink and post-its under the point, nothing else", () => {
    const a = (id: string, kind: string, geometrie: unknown) => ({ id, kind, geometrie }) as unknown as Annotation;
    const annotations = [
      a("bande", "surlignage", { rects: [{ x: 40, y: 45, l: 20, h: 10 }] }),
      a("ancre", "remarque", { rects: [{ x: 0, y: 0, l: 100, h: 100 }] }),
      a("encre", "trace", { traits: trait, epaisseur: 2 }),
      a("postit", "postit", { boite: { x: 45, y: 45, l: 10, h: 10 } }),
      a("loin", "surlignage", { rects: [{ x: 0, y: 0, l: 5, h: 5 }] }),
    ];
    expect(touchesGomme(annotations, { x: 500, y: 500 }, page)).toEqual(["bande", "ancre", "encre", "postit"]);
    expect(touchesGomme(annotations, { x: 500, y: 500 }, { largeur: 0, hauteur: 0 })).toEqual([]);
  });
});
