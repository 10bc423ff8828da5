// Subject colours, tree readings and the arrangement of lists.
import { describe, expect, it } from "vitest";
import {
  PALETTE_MATIERES,
  SECTION_SANS,
  SECTION_TOUT,
  couleurMatiere,
  couleursParChapitre,
  couleursParMatiere,
  listeMatieres,
  normaliser,
  regrouper,
  type ArbreMatieres,
} from "../../../src/lib/widgets";
import { poidsLien } from "../../../src/lib/widgets/Chaine";
import { langueDEssai } from "../../../src/lib/i18n";

describe("couleurMatiere", () => {
  it.each([
    ["its own colour", "#123456", 3, "#123456"],
    ["the palette at its index", null, 0, "#3f51b5"],
    ["the palette modulo 8 (index 9)", null, 9, "#8e24aa"],
    ["an empty colour counts as none", "", 7, "#7986cb"],
    ["a negative index wraps too", undefined, -1, "#7986cb"],
  ])("%s", (_cas, couleur, index, attendue) => {
    expect(couleurMatiere(couleur, index)).toBe(attendue);
  });
});

const ARBRE: ArbreMatieres = {
  years: [
    {
      label: "L2",
      semesters: [
        {
          label: "S3",
          subjects: [
            { id: "a", name: "Anatomie", color: null, chapters: [{ id: "a1", name: "Os" }] },
            { id: "b", name: "Biochimie", color: "#abcdef", chapters: [{ id: "b1", name: "Enzymes" }] },
          ],
        },
        { label: "S4", subjects: [{ id: "c", name: "Chimie", chapters: [{ id: "c1", name: "Acides" }] }] },
      ],
    },
  ],
};

describe("tree readings", () => {
  it("colours a subject by its position within its semester, chapters by their subject", () => {
    expect([...couleursParMatiere(ARBRE)]).toEqual([
      ["a", PALETTE_MATIERES[0]],
      ["b", "#abcdef"],
      ["c", PALETTE_MATIERES[0]],
    ]);
    expect(couleursParChapitre(ARBRE).get("b1")).toBe("#abcdef");
    expect(couleursParChapitre(ARBRE).get("c1")).toBe(PALETTE_MATIERES[0]);
  });

  it("lists subjects flat with their year and semester as group", () => {
    expect(listeMatieres(ARBRE)).toEqual([
      { id: "a", name: "Anatomie", group: "L2 · S3" },
      { id: "b", name: "Biochimie", group: "L2 · S3" },
      { id: "c", name: "Chimie", group: "L2 · S4" },
    ]);
    expect(listeMatieres(undefined)).toEqual([]);
  });
});

interface Item {
  readonly nom: string;
  readonly matiere: string | null;
  readonly chapitre?: string | null;
}

const MATIERES = [
  { id: "m1", name: "Cardio" },
  { id: "m2", name: "Pneumo" },
  { id: "m3", name: "Néphro" },
];

/** Sections as "key:name[sub-key=items…]" for compact comparison. */
function forme<T extends Item>(sections: ReturnType<typeof regrouper<T>>): string[] {
  return sections.map(
    (s) => `${s.cle}:${s.nom}[${s.sousSections.map((ss) => `${ss.cle}=${ss.items.map((i) => i.nom).join(",")}`).join(" ")}]`,
  );
}

describe("regrouper", () => {
  const items: Item[] = [
    { nom: "a", matiere: "m2", chapitre: "p2" },
    { nom: "b", matiere: "m1", chapitre: "c1" },
    { nom: "c", matiere: "efface" },
    { nom: "d", matiere: "m1", chapitre: "c9" },
    { nom: "e", matiere: "m1", chapitre: "c2" },
    { nom: "f", matiere: null },
  ];
  const base = { matieres: MATIERES, matiereDe: (i: Item) => i.matiere };

  it("gives one flat section when not grouping or without subjects", () => {
    langueDEssai("fr");
    for (const options of [{ ...base, groupe: false }, { ...base, groupe: true, matieres: [] }]) {
      expect(forme(regrouper(items, options))).toEqual([`${SECTION_TOUT}:Tout[${SECTION_SANS}=a,b,c,d,e,f]`]);
    }
    expect(regrouper(items, { ...base, groupe: false, nomPlat: "Mes decks", nomSansChapitre: "Libres" })[0]).toMatchObject({
      nom: "Mes decks",
      sousSections: [{ nom: "Libres" }],
    });
    langueDEssai(null);
  });

  it("follows the subjects' order, drops empty ones, and puts unknown or deleted subjects under 'Sans matière'", () => {
    langueDEssai("fr");
    expect(forme(regrouper(items, { ...base, groupe: true }))).toEqual([
      `m1:Cardio[${SECTION_SANS}=b,d,e]`,
      `m2:Pneumo[${SECTION_SANS}=a]`,
      `${SECTION_SANS}:Sans matière[${SECTION_SANS}=c,f]`,
    ]);
    langueDEssai(null);
  });

  it("keeps every section when asked, the empty 'no subject' one included", () => {
    const sections = regrouper([{ nom: "b", matiere: "m1" }], { ...base, groupe: true, toutesLesSections: true, nomSans: "Hors matière" });
    expect(sections.map((s) => [s.cle, s.items.length])).toEqual([
      ["m1", 1],
      ["m2", 0],
      ["m3", 0],
      [SECTION_SANS, 0],
    ]);
    expect(sections[3].nom).toBe("Hors matière");
  });

  it("splits a section by chapter in the chapters' order, the unknown ones last", () => {
    const chapitres = new Map([
      ["c2", "Chapitre 2"],
      ["c1", "Chapitre 1"],
      ["c3", "Vide"],
    ]);
    const sections = regrouper(items, { ...base, groupe: true, chapitreDe: (i) => i.chapitre, chapitres, nomSansChapitre: "Ailleurs" });
    expect(sections[0].sousSections.map((s) => [s.cle, s.nom, s.items.map((i) => i.nom)])).toEqual([
      ["c2", "Chapitre 2", ["e"]],
      ["c1", "Chapitre 1", ["b"]],
      [SECTION_SANS, "Ailleurs", ["d"]],
    ]);
  });
});

describe("normaliser and poidsLien", () => {
  it("normalises to unaccented lower case", () => {
    expect(normaliser("Ça, c'est l'ÉTÉ à Noël")).toBe("ca, c'est l'ete a noel");
  });

  it.each([
    [49, 6],
    [-3, 0],
    [0, 0],
    [4, 2],
    [36, 6],
    [100, 6],
  ])("poidsLien(%d) is %d", (x, poids) => {
    expect(poidsLien(x)).toBe(poids);
  });
});
