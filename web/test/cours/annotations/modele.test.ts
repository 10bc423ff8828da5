// The annotation model's pure rules: the geometry validator, palettes and
// translucent colours, the remark anchor, labels, how offered types are
// composed, and the reading rule of rows.
import { describe, expect, it } from "vitest";
import {
  PALETTES_ANNOTATION,
  TYPES_INTEGRES,
  ancreRemarque,
  annotationDepuisLigne,
  composerTypes,
  couleurPermise,
  couleurTransparente,
  familleDe,
  libelleType,
  lireStatut,
  nettoyerLibelle,
  typeParmi,
  validerGeometrie,
} from "../../../src/cours/annotations";

const r = (x: number, y: number, l = 10, h = 2) => ({ x, y, l, h });
const pt = (x: number, y: number) => ({ x, y });

describe("validerGeometrie", () => {
  const beaucoup = Array.from({ length: 250 }, (_, i) => (i % 2 === 0 ? r(i / 10, 1) : r(1, 1, 0, 2)));
  it.each<[string, string, unknown, unknown]>([
    ["not an object", "surlignage", "rects", null],
    ["rects not a list", "surlignage", { rects: r(1, 1) }, null],
    ["250 rects: the valid ones among the first 200", "surlignage", { rects: beaucoup },
      { rects: beaucoup.slice(0, 200).filter((_, i) => i % 2 === 0).map((q) => ({ ...q, x: Math.round(q.x * 100) / 100 })) }],
    ["width 0 dropped, nothing left", "surlignage", { rects: [r(1, 1, 0, 2)] }, null],
    ["negative height dropped", "surlignage", { rects: [r(1, 1, 5, -1), r(2, 2)] }, { rects: [r(2, 2)] }],
    ["x -3 clamped, 12.3456 rounded, 140 clamped", "surlignage", { rects: [{ x: -3, y: 12.3456, l: 140, h: 0.005 }] },
      { rects: [{ x: 0, y: 12.35, l: 100, h: 0.01 }] }],
    ["non-finite or text numbers dropped", "surlignage", { rects: [{ x: NaN, y: 1, l: 1, h: 1 }, { x: "1", y: 1, l: 1, h: 1 }, r(3, 3)] },
      { rects: [r(3, 3)] }],
    ["extra fields left out", "surlignage", { rects: [{ ...r(1, 1), z: 9 }], autre: 1 }, { rects: [r(1, 1)] }],
    ["remark: decalage 0.004 and empty extrait left out", "remarque", { rects: [r(1, 1)], extrait: "", decalage: 0.004 }, { rects: [r(1, 1)] }],
    ["remark: decalage -250 clamped, extrait cut to 300", "remarque", { rects: [r(1, 1)], extrait: "é".repeat(320), decalage: -250 },
      { rects: [r(1, 1)], extrait: "é".repeat(300), decalage: -100 }],
    ["remark: decalage 12.345 rounded, extrait kept", "remarque", { rects: [r(1, 1)], extrait: "la loi", decalage: 12.345 },
      { rects: [r(1, 1)], extrait: "la loi", decalage: 12.35 }],
    ["remark without rects", "remarque", { extrait: "x" }, null],
    ["ink: single-point stroke dropped, non-list stroke ignored", "trace",
      { traits: [[pt(1, 1)], "x", [pt(1, 1), { x: 2 }, pt(3.333, 4)]], epaisseur: 3 },
      { traits: [[pt(1, 1), pt(3.33, 4)]], epaisseur: 3 }],
    ["ink: all strokes dropped is refused", "trace", { traits: [[pt(1, 1)], []] }, null],
    ["ink: epaisseur 20 becomes 12", "trace", { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 20 }, { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 12 }],
    ["ink: epaisseur 0.5 becomes 1", "trace", { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 0.5 }, { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 1 }],
    ["ink: missing epaisseur becomes 2", "trace", { traits: [[pt(0, 0), pt(1, 1)]] }, { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 2 }],
    ["ink: 7.257 is not rounded", "trace", { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 7.257 }, { traits: [[pt(0, 0), pt(1, 1)]], epaisseur: 7.257 }],
    ["post-it: box cleaned", "postit", { boite: { x: 101, y: 5.555, l: 20, h: 10 } }, { boite: { x: 100, y: 5.56, l: 20, h: 10 } }],
    ["post-it: box of width 0", "postit", { boite: r(1, 1, 0, 5) }, null],
  ])("%s", (_cas, kind, valeur, attendu) => {
    expect(validerGeometrie(kind, valeur)).toEqual(attendu);
  });

  it("keeps only the first 60 strokes and 2000 points of each", () => {
    const long = Array.from({ length: 2100 }, (_, i) => pt(i % 100, 1));
    const g = validerGeometrie("trace", { traits: Array.from({ length: 70 }, () => long) });
    expect(g?.traits).toHaveLength(60);
    expect(g?.traits[0]).toHaveLength(2000);
  });
});

describe("colours", () => {
  it.each<[string, number | undefined, string]>([
    ["#FDE68A", undefined, "rgba(251, 205, 21, 0.5)"],
    ["#FFFFFF", undefined, "rgba(255, 255, 255, 0.5)"],
    [" #fde68a ", undefined, "rgba(251, 205, 21, 0.5)"],
    ["#FDE68A", 1, "rgba(253, 230, 138, 1)"],
    ["#000000", 0.5, "rgba(0, 0, 0, 0.5)"],
    ["red", undefined, "red"],
    ["#FDE68", undefined, "#FDE68"],
    ["#FDE68A", 0, "#FDE68A"],
    ["#FDE68A", -1, "#FDE68A"],
    ["#FDE68A", NaN, "#FDE68A"],
  ])("couleurTransparente(%j, %s) is %s", (couleur, alpha, attendu) => {
    expect(couleurTransparente(couleur, alpha)).toBe(attendu);
  });

  it("allows only the exact palette texts of the kind", () => {
    expect(couleurPermise("surlignage", "#FDE68A")).toBe(true);
    expect(couleurPermise("surlignage", "#fde68a")).toBe(false);
    expect(couleurPermise("trace", "#FDE68A")).toBe(false);
    expect(couleurPermise("remarque", PALETTES_ANNOTATION.postit[4])).toBe(true);
    expect(couleurPermise("autre", "#FDE68A")).toBe(false);
  });
});

describe("labels, families, anchors", () => {
  it.each<[string, string | null, string]>([
    ["postit", null, "Remarque"],
    ["remarque", "", "Question"],
    ["surlignage", null, "Surligné"],
    ["surlignage", "piege-s", "Piège"],
    ["remarque", "adire", "À demander au prof"],
    ["surlignage", "piege", "piege"],
    ["postit", "Mon type", "Mon type"],
  ])("libelleType(%s, %j) is %s", (famille, cle, attendu) => {
    expect(libelleType(familleDe(famille), cle)).toBe(attendu);
  });

  it("counts every kind but post-its and remarks as highlights", () => {
    expect(["postit", "remarque", "surlignage", "trace", "autre"].map(familleDe)).toEqual(["postit", "remarque", "surlignage", "surlignage", "surlignage"]);
  });

  it("anchors a remark at its highest rectangle plus its offset", () => {
    expect(ancreRemarque({ geometrie: { rects: [r(1, 40), r(1, 32.5)], decalage: -2.5 } })).toBe(30);
    expect(ancreRemarque({ geometrie: { rects: [] } })).toBe(0);
    expect(ancreRemarque({ geometrie: { rects: [r(1, 12)] } })).toBe(12);
  });

  it("cleans a type label and reads unknown statuses as to review", () => {
    expect(nettoyerLibelle("  Cas \n\t clinique  ")).toBe("Cas clinique");
    expect(nettoyerLibelle("x".repeat(50))).toHaveLength(40);
    expect([lireStatut("archive"), lireStatut("fini"), lireStatut(null)]).toEqual(["archive", "a_voir", "a_voir"]);
  });
});

describe("composerTypes", () => {
  it("lists built-ins, then created types (an override keeping its place), then intents found only on annotations", () => {
    const types = composerTypes(
      "surlignage",
      [{ cle: "Cas", libelle: "Cas", couleur: "#FED7AA" }, { cle: "definition", libelle: "Définition", couleur: "#DDD6FE" }],
      [
        { kind: "surlignage", intent: "venu", color: "#FBCFE8" },
        { kind: "surlignage", intent: "venu", color: "#BBF7D0" },
        { kind: "surlignage", intent: "aretenir", color: "#DDD6FE" },
        { kind: "trace", intent: "encre", color: "#185452" },
        { kind: "surlignage", intent: "sans-couleur", color: "" },
        { kind: "surlignage", intent: "" },
      ],
    );
    expect(types.map((t) => [t.cle, t.couleur])).toEqual([
      ["important", "#FDE68A"],
      ["definition", "#DDD6FE"],
      ["aretenir", "#BFDBFE"],
      ["piege-s", "#FBCFE8"],
      ["Cas", "#FED7AA"],
      ["venu", "#FBCFE8"],
      ["sans-couleur", "#FDE68A"],
    ]);
    expect(TYPES_INTEGRES.filter((t) => t.famille === "postit").map((t) => t.cle)).toEqual(["remarque", "piege", "memo"]);
  });

  it("gives an unknown key its label and the palette's first colour", () => {
    expect(typeParmi("remarque", composerTypes("remarque", [], []), "inconnu")).toEqual({ cle: "inconnu", libelle: "inconnu", couleur: "#FEF3C7" });
    expect(typeParmi("remarque", [], "adire")).toEqual({ cle: "adire", libelle: "À demander au prof", couleur: "#D1FAE5" });
  });
});

describe("annotationDepuisLigne", () => {
  const ligne = {
    id: "a1", document_id: "d1", page: 3, kind: "postit", geometry: { boite: r(1, 2, 3, 4) },
    color: "#FEF3C7", body: "note", intent: "memo", created_at: "2025-01-15T08:00:00.000Z",
  };
  it("turns a valid row into a record and refuses unknown kinds and invalid geometry", () => {
    expect(annotationDepuisLigne(ligne)).toEqual({
      id: "a1", documentId: "d1", page: 3, kind: "postit", geometrie: { boite: r(1, 2, 3, 4) },
      couleur: "#FEF3C7", texte: "note", intention: "memo", creeLe: "2025-01-15T08:00:00.000Z",
    });
    expect(annotationDepuisLigne({ ...ligne, kind: "tampon" })).toBeNull();
    expect(annotationDepuisLigne({ ...ligne, geometry: { boite: r(1, 2, 0, 4) } })).toBeNull();
  });
  it.each<[unknown, number]>([[undefined, 1], [0, 1], ["4", 1], [NaN, 1], [7, 7]])("reads page %j as %d", (page, attendu) => {
    expect(annotationDepuisLigne({ ...ligne, page })?.page).toBe(attendu);
  });
  it("reads missing texts as empty or null", () => {
    expect(annotationDepuisLigne({ id: "a2", kind: "postit", geometry: { boite: r(1, 2) } })).toMatchObject({
      documentId: "", couleur: "", texte: null, intention: null, creeLe: "",
    });
  });
});
