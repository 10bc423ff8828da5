// Note types, the cards they yield, and how an edit moves cards.
import { describe, expect, it } from "vitest";
import {
  champsApresEdition,
  contenusDesCartes,
  couleurDeType,
  libelleDeType,
  planCartes,
  templateIndexes,
  typeAffiche,
  type Masque,
  type NoteFields,
} from "../../src/decks/notes";

const m = (id: string, g?: number): Masque => ({ id, x: 0, y: 0, w: 0.1, h: 0.1, ...(g === undefined ? {} : { g }) });

describe("templateIndexes", () => {
  it.each<[string, string, NoteFields, number[]]>([
    ["basic", "basic", { front: "a", back: "b" }, [0]],
    ["type-in", "basic", { front: "a", back: "b", typein: true }, [0]],
    ["latex", "latex", { latex: "x^2" }, [0]],
    ["reversed", "basic_reversed", { front: "a", back: "b" }, [0, 1]],
    ["cloze without marker", "cloze", { text: "rien" }, [0]],
    ["cloze without text", "cloze", {}, [0]],
    ["cloze 1, 1, 3", "cloze", { text: "{{c1::a}} {{c1::b}} {{c3::c}}" }, [0, 1]],
    ["cloze c2 and c5", "cloze", { text: "{{c5::x}} puis {{c2::y::indice}}" }, [0, 1]],
    ["occlusion without masks", "image_occlusion", { imageKey: "img:x.png" }, [0]],
    ["occlusion hideAll", "image_occlusion", { mode: "hideAll", occlusions: [m("a"), m("b"), m("c")] }, [0, 1, 2]],
    ["occlusion unknown mode", "image_occlusion", { mode: "bizarre", occlusions: [m("a"), m("b")] }, [0, 1]],
    ["occlusion groups 2, 0, 2, 0", "image_occlusion", { mode: "group", occlusions: [m("a", 2), m("b", 0), m("c", 2), m("d")] }, [0, 1, 2]],
    ["unknown type", "mystere", { front: "a" }, []],
  ])("%s", (_nom, type, fields, attendu) => {
    expect(templateIndexes(type, fields)).toEqual(attendu);
  });

  it("tests cloze numbers in ascending order and groups in drawing order", () => {
    expect(contenusDesCartes("cloze", { text: "{{c5::x}} {{c2::y}}" })).toEqual([["c2"], ["c5"]]);
    expect(contenusDesCartes("image_occlusion", { mode: "group", occlusions: [m("a", 2), m("b", 0), m("c", 2), m("d")] }))
      .toEqual([["m:a", "m:c"], ["m:b"], ["m:d"]]);
  });
});

describe("displayed types", () => {
  it.each([
    ["basic", {}, "basic", "Basique", "var(--carte-2)"],
    ["basic", { typein: true }, "basic_typein", "Saisie", "var(--carte-4)"],
    ["cloze", {}, "cloze", "Cloze", "var(--carte-1)"],
    ["latex", {}, "latex", "Formule", "var(--carte-6)"],
    ["autre", {}, "autre", "Carte", "var(--carte-2)"],
  ])("%s %j shows as %s", (type, fields, affiche, libelle, couleur) => {
    expect(typeAffiche(type, fields)).toBe(affiche);
    expect(libelleDeType(affiche)).toBe(libelle);
    expect(couleurDeType(affiche)).toBe(couleur);
  });
});

/** Cards as `planCartes` takes them: "id@index". */
const cartes = (...ecrits: string[]) =>
  ecrits.map((e) => {
    const [id, index] = e.split("@");
    return { id: id!, index: Number(index) };
  });

describe("planCartes: each card follows the content it was earned on", () => {
  it.each<[string, string, NoteFields, NoteFields, string[], { gardees: [string, number][]; supprimees: string[]; nouvelles: number[] }]>([
    [
      "c1 removed: c2's card keeps c2's schedule at index 0",
      "cloze",
      { text: "{{c1::a}} {{c2::b}}" },
      { text: "a {{c2::b}}" },
      ["k1@0", "k2@1"],
      { gardees: [["k2", 0]], supprimees: ["k1"], nouvelles: [] },
    ],
    [
      "a number inserted between two shifts the later card",
      "cloze",
      { text: "{{c1::a}} {{c3::b}}" },
      { text: "{{c1::a}} {{c2::n}} {{c3::b}}" },
      ["k1@0", "k3@1"],
      { gardees: [["k1", 0], ["k3", 2]], supprimees: [], nouvelles: [1] },
    ],
    [
      "first marker keeps the only card",
      "cloze",
      { text: "sans trou" },
      { text: "{{c1::avec}} trou" },
      ["k@0"],
      { gardees: [["k", 0]], supprimees: [], nouvelles: [] },
    ],
    [
      "a mask deleted in hideAll: the next masks keep their cards",
      "image_occlusion",
      { mode: "hideAll", occlusions: [m("a"), m("b"), m("c")] },
      { mode: "hideAll", occlusions: [m("a"), m("c")] },
      ["ka@0", "kb@1", "kc@2"],
      { gardees: [["ka", 0], ["kc", 1]], supprimees: ["kb"], nouvelles: [] },
    ],
    [
      "hideAll of four to one group: index 0 stays, 1 to 3 go",
      "image_occlusion",
      { mode: "hideAll", occlusions: [m("a"), m("b"), m("c"), m("d")] },
      { mode: "group", occlusions: [m("a", 1), m("b", 1), m("c", 1), m("d", 1)] },
      ["ka@0", "kb@1", "kc@2", "kd@3"],
      { gardees: [["ka", 0]], supprimees: ["kb", "kc", "kd"], nouvelles: [] },
    ],
    [
      "a mask moved between groups: each group keeps its card",
      "image_occlusion",
      { mode: "group", occlusions: [m("a", 1), m("b", 1), m("c", 2)] },
      { mode: "group", occlusions: [m("b", 1), m("a", 2), m("c", 2)] },
      ["g1@0", "g2@1"],
      { gardees: [["g1", 0], ["g2", 1]], supprimees: [], nouvelles: [] },
    ],
    [
      "the first group's first mask deleted: its group keeps its card",
      "image_occlusion",
      { mode: "group", occlusions: [m("x", 3), m("a", 1), m("b", 1)] },
      { mode: "group", occlusions: [m("a", 1), m("b", 1)] },
      ["g3@0", "g1@1"],
      { gardees: [["g1", 0]], supprimees: ["g3"], nouvelles: [] },
    ],
    [
      "a card deleted by hand is made again",
      "cloze",
      { text: "{{c1::a}} {{c2::b}}" },
      { text: "{{c1::a}} {{c2::b}}" },
      ["k2@1"],
      { gardees: [["k2", 1]], supprimees: [], nouvelles: [0] },
    ],
    [
      "duplicates of one index move together",
      "cloze",
      { text: "{{c1::a}} {{c2::b}}" },
      { text: "{{c2::b}}" },
      ["k2@1", "k2bis@1", "k1@0"],
      { gardees: [["k2", 0], ["k2bis", 0]], supprimees: ["k1"], nouvelles: [] },
    ],
    [
      "reversed notes keep both cards",
      "basic_reversed",
      { front: "a", back: "b" },
      { front: "A", back: "B" },
      ["r0@0", "r1@1"],
      { gardees: [["r0", 0], ["r1", 1]], supprimees: [], nouvelles: [] },
    ],
    [
      "an index outside the old layout stays only where still wanted",
      "cloze",
      { text: "{{c1::a}}" },
      { text: "{{c1::a}} {{c2::b}}" },
      ["k1@0", "hors@1", "loin@7"],
      { gardees: [["k1", 0], ["hors", 1]], supprimees: ["loin"], nouvelles: [] },
    ],
  ])("%s", (_nom, type, avant, apres, existantes, attendu) => {
    const plan = planCartes(type, avant, apres, cartes(...existantes));
    expect(plan.gardees.map((g) => [g.id, g.vers])).toEqual(attendu.gardees);
    expect(plan.supprimees).toEqual(attendu.supprimees);
    expect(plan.nouvelles).toEqual(attendu.nouvelles);
  });
});

describe("champsApresEdition", () => {
  it("an occlusion edit keeps tags, context, extra and the source note", () => {
    const avant: NoteFields = {
      imageKey: "img:1.png",
      mode: "hideAll",
      occlusions: [m("a")],
      tags: ["anat"],
      context: [{ label: "Source", html: "p. 12" }],
      extra: "<b>mnémo</b>",
      sourceNoteId: "n0",
    };
    const edites: NoteFields = { imageKey: "img:1.png", mode: "group", occlusions: [m("a", 1), m("b", 1)] };
    expect(champsApresEdition("image_occlusion", avant, edites)).toEqual({ ...avant, mode: "group", occlusions: edites.occlusions });
  });

  it("a LaTeX edit keeps the TeX source the text editor does not show", () => {
    const apres = champsApresEdition("latex", { latex: "\\int f", front: "Q", extra: "e", tags: ["t"] }, { front: "Q2", tags: ["t"] });
    expect(apres).toEqual({ latex: "\\int f", front: "Q2", tags: ["t"] });
  });

  it("fields the text editor shows and left blank are removed", () => {
    expect(champsApresEdition("cloze", { text: "{{c1::a}}", extra: "x", tags: ["t"] }, { text: "{{c1::b}}" })).toEqual({
      text: "{{c1::b}}",
    });
    expect(champsApresEdition("basic", { front: "a", back: "b", typein: true }, { front: "a", back: "b" })).toEqual({
      front: "a",
      back: "b",
    });
  });
});
