// The workshop's pure rules: search normalisation and occurrences, line
// merging, zoom steps, the post-it box, the band highlight and tool choice.
import { describe, expect, it } from "vitest";
import { couleurPermise } from "../../../src/cours/annotations/modele";
import { COULEURS_ENCRE, badge, bandeGardee, bandeSurlignage, boitePostit, outilApresClic, pageSaisie, passage, pasDeZoom } from "../../../src/cours/atelier/regles";
import { chercherDansPages, fusionnerEnLignes, normaliserRecherche, rectsEnPourcent } from "../../../src/cours/atelier/texte";

describe("normaliserRecherche", () => {
  it.each([
    ["Élève", "eleve"],
    ["ÉCOLE", "ecole"],
    ["a\u00a0b", "a b"],
    ["ﬁn", "ﬁn"], // the ligature would grow: kept as it is
    ["x𝒜y", "x𝒜y"], // an astral letter keeps its two units
    ["Straße", "straße"],
  ])("%j → %j, same length", (texte, attendu) => {
    const n = normaliserRecherche(texte);
    expect(n).toBe(attendu);
    expect(n.length).toBe(texte.length);
  });
});

describe("chercherDansPages", () => {
  it.each([
    [["Une École", "ÉCOLE et ecole"], "ecole", [[1, 0], [2, 0], [2, 1]]],
    [["aaaa"], "aa", [[1, 0], [1, 1]]],
    [["texte"], "   ", []],
    [["texte"], "", []],
    [["pas ici", "là"], "  ICI ", [[1, 0]]],
  ])("%j / %j", (pages, requete, attendu) => {
    expect(chercherDansPages(pages, requete).map((r) => [r.page, r.rang])).toEqual(attendu);
  });
});

describe("fusionnerEnLignes", () => {
  const r = (x: number, y: number, l = 10, h = 2) => ({ x, y, l, h });
  it.each([
    ["1 % apart: one", [r(10, 10), r(21, 10)], [r(10, 10, 21)]],
    ["2 % apart: two", [r(10, 10), r(22, 10)], [r(10, 10), r(22, 10)]],
    ["overlapping, out of order", [r(15, 10.2), r(10, 10)], [{ x: 10, y: 10, l: 15, h: 2.2 }]],
    ["two lines stay two", [r(10, 20), r(10, 10)], [r(10, 10), r(10, 20)]],
    ["one rectangle as given", [r(1, 1)], [r(1, 1)]],
  ])("%s", (_, entree, attendu) => {
    const sortie = fusionnerEnLignes(entree);
    expect(sortie.length).toBe(attendu.length);
    sortie.forEach((s, i) => {
      for (const k of ["x", "y", "l", "h"] as const) expect(s[k]).toBeCloseTo(attendu[i][k], 6);
    });
  });

  it("drops slivers and boxes taller than a quarter of the page", () => {
    const page = { left: 100, top: 0, width: 200, height: 400 };
    const rects = rectsEnPourcent(
      [
        { left: 100, top: 0, width: 0.4, height: 10 },
        { left: 100, top: 0, width: 50, height: 150 },
        { left: 150, top: 40, width: 20, height: 8 },
      ],
      page,
    );
    expect(rects).toEqual([{ x: 25, y: 10, l: 10, h: 2 }]);
    expect(rectsEnPourcent([{ left: 0, top: 0, width: 5, height: 5 }], { left: 0, top: 0, width: 0, height: 0 })).toEqual([]);
  });
});

describe("zoom steps", () => {
  it.each([
    [1, 1, 1.15],
    [1, -1, 0.85],
    [2.95, 1, 3],
    [0.55, -1, 0.5],
    // Beyond the buttons' range (Ctrl + wheel reaches 4): a step never goes the wrong way.
    [3.5, 1, 3.5],
    [3.5, -1, 3],
    [0.4, -1, 0.4],
    [0.4, 1, 0.55],
  ] as const)("%d by %d → %d", (zoom, sens, attendu) => {
    expect(pasDeZoom(zoom, sens)).toBe(attendu);
  });
});

describe("gesture geometry", () => {
  it.each([
    [95, 97, { x: 78, y: 92, l: 22, h: 8 }],
    [10, 20, { x: 10, y: 20, l: 22, h: 8 }],
  ])("post-it at (%d, %d)", (x, y, boite) => {
    expect(boitePostit(x, y)).toEqual(boite);
  });

  it("a band goes from the smaller corner, its height clamped to [2.2, 12]", () => {
    expect(bandeSurlignage({ x: 40, y: 30 }, { x: 20, y: 30.5 })).toEqual({ x: 20, y: 30, l: 20, h: 2.2 });
    expect(bandeSurlignage({ x: 10, y: 10 }, { x: 30, y: 40 })).toEqual({ x: 10, y: 10, l: 20, h: 12 });
    expect(bandeGardee({ x: 10 }, { x: 11.4 })).toBe(false);
    expect(bandeGardee({ x: 10 }, { x: 8.4 })).toBe(true);
  });

  it("pressing the active tool returns to reading, except reading itself", () => {
    expect(outilApresClic("crayon", "crayon")).toBe("lecture");
    expect(outilApresClic("lecture", "lecture")).toBe("lecture");
    expect(outilApresClic("crayon", "gomme")).toBe("gomme");
  });

  it("every ink colour is one the store accepts, each with its own name", () => {
    expect(COULEURS_ENCRE.map((c) => couleurPermise("trace", c.couleur))).toEqual([true, true, true, true]);
    expect(COULEURS_ENCRE[0].couleur).toBe("#185452");
    expect(new Set(COULEURS_ENCRE.map((c) => c.nom)).size).toBe(4);
    expect(COULEURS_ENCRE.every((c) => !c.nom.startsWith("#"))).toBe(true);
  });

  it("badges, passages and the page field", () => {
    expect([badge(99), badge(100)]).toEqual(["99", "99+"]);
    expect(passage("  un\n\tdeux  ")).toBe("un deux");
    expect(passage("x".repeat(400)).length).toBe(300);
    expect([pageSaisie("7", 12), pageSaisie("40", 12), pageSaisie("0", 12), pageSaisie("", 12)]).toEqual([7, 12, 1, null]);
  });
});
