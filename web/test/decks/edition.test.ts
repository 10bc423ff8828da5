// Rules of the card editors: list markers, cloze markers written, stepped and
// left with the caret, the double press, tags, the fields a save sends, and
// occlusion masks (clamped, clicks dropped, cards counted by group).
import { describe, expect, it } from "vitest";
import {
  DoublePression,
  ajouterTag,
  cartesDesMasques,
  champsAEnregistrer,
  htmlVide,
  marqueurCloze,
  marqueurListe,
  numeroDepart,
  pasCloze,
  rectangleDuTrace,
  sortieCloze,
} from "../../src/decks/edition";
import type { Masque } from "../../src/decks/notes";
import { cheminImage, extensionImage, nouvelleCleImage } from "../../src/decks/cles-images";

describe("automatic lists", () => {
  it.each([
    ["-", { liste: "ul" }],
    ["*", { liste: "ul" }],
    ["•", { liste: "ul" }],
    ["  -", { liste: "ul" }],
    ["1)", { liste: "ol", style: "decimal" }],
    ["12)", { liste: "ol", style: "decimal" }],
    ["3.", { liste: "ol", style: "decimal" }],
    ["a.", { liste: "ol", style: "lower-alpha" }],
    ["B)", { liste: "ol", style: "upper-alpha" }],
    ["123)", null],
    ["1", null],
    ["ab)", null],
    ["--", null],
    ["", null],
    ["é)", null],
  ])("%j starts %j", (avant, attendu) => {
    expect(marqueurListe(avant)).toEqual(attendu);
  });
});

/** A text with "|" where the caret is. */
const avecCaret = (s: string) => ({ texte: s.replace("|", ""), caret: s.indexOf("|") });
const montrer = (texte: string, caret: number) => texte.slice(0, caret) + "|" + texte.slice(caret);

describe("cloze markers", () => {
  it("wraps a selection and puts the caret before the closing braces, or between the colons and braces", () => {
    const m = marqueurCloze(2, "mot");
    expect(m.texte).toBe("{{c2::mot}}");
    expect(montrer(m.texte, m.caret)).toBe("{{c2::mot|}}");
    const vide = marqueurCloze(1, "");
    expect(montrer(vide.texte, vide.caret)).toBe("{{c1::|}}");
  });

  it.each([
    ["steps up inside a marker and keeps the caret", "Le {{c1::ne|rf}} vague", 1, 1, "Le {{c2::ne|rf}} vague", 2],
    ["steps down to one at least", "{{c1::x|}}", 1, -1, "{{c1::x|}}", 1],
    ["widens the number and shifts the caret", "a {{c9::b|}} c", 9, 1, "a {{c10::b|}} c", 10],
    ["only the number, outside any marker", "{{c1::a}} t|exte", 1, 1, "{{c1::a}} t|exte", 2],
    ["the marker holding the caret, not an earlier one", "{{c1::a}} {{c3::b|}}", 3, -1, "{{c1::a}} {{c2::b|}}", 2],
  ])("%s", (_nom, avant, numero, pas, apres, nouveau) => {
    const { texte, caret } = avecCaret(avant);
    const r = pasCloze(texte, caret, numero, pas as 1 | -1);
    expect([montrer(r.texte, r.caret), r.numero]).toEqual([apres, nouveau]);
  });

  it.each([
    ["{{c1::ne|rf}} vague", "{{c1::nerf}}| vague"],
    ["{{c1::nerf}} va|gue", null],
    ["{{c1::a| {{c2::b}}", null],
  ])("Tab from %j", (avant, apres) => {
    const { texte, caret } = avecCaret(avant);
    const sortie = sortieCloze(texte, caret);
    expect(sortie === null ? null : montrer(texte, sortie)).toBe(apres);
  });

  it("starts from the highest number of an edited text", () => {
    expect([numeroDepart(""), numeroDepart("{{c2::a}} {{c5::b}}"), numeroDepart("sans trou")]).toEqual([1, 5, 1]);
  });

  it("tells a double press within 450 ms, ignoring key repeats", () => {
    const d = new DoublePression();
    expect([d.presser(1000), d.presser(1010, true), d.presser(1400), d.presser(2000), d.presser(2451)]).toEqual([
      "simple",
      "ignoree",
      "double",
      "simple",
      "simple",
    ]);
  });
});

describe("tags and saved fields", () => {
  it.each([
    [[], "  cardio ", ["cardio"]],
    [["cardio"], "neuro,", ["cardio", "neuro"]],
    [["cardio"], "cardio", ["cardio"]],
    [["cardio"], " , ", ["cardio"]],
  ])("%j + %j", (avant, saisi, apres) => {
    expect(ajouterTag(avant, saisi)).toEqual(apres);
  });

  it("sends the non-blank fields of the type, type-in, tags, filled context and the source note", () => {
    expect(
      champsAEnregistrer({
        type: "basic_typein",
        html: { front: "Q", back: "<br>", extra: "&nbsp;", text: "ignoré" },
        tags: ["t"],
        contexte: [
          { nom: " Source ", html: "" },
          { nom: "", html: "<b>vu</b>" },
          { nom: "  ", html: "<div><br></div>" },
        ],
        sourceNoteId: "n0",
      }),
    ).toEqual({ front: "Q", typein: true, tags: ["t"], context: [{ label: "Source", html: "" }, { label: "", html: "<b>vu</b>" }], sourceNoteId: "n0" });
    expect(champsAEnregistrer({ type: "cloze", html: { text: "{{c1::a}}" }, tags: [], contexte: [] })).toEqual({ text: "{{c1::a}}" });
  });

  it("counts a picture as content and spaces as nothing", () => {
    expect([htmlVide(""), htmlVide("<div> &nbsp;</div>"), htmlVide('<img data-mkey="img:a.png">'), htmlVide("<i>x</i>")]).toEqual([true, true, false, false]);
  });
});

describe("occlusion masks", () => {
  it.each([
    ["a drag", [0.1, 0.2, 0.4, 0.6], { x: 0.1, y: 0.2, w: 0.3, h: 0.4 }],
    ["up and left", [0.4, 0.6, 0.1, 0.2], { x: 0.1, y: 0.2, w: 0.3, h: 0.4 }],
    ["past the picture's edges, clamped", [0.5, 0.5, 1.7, -0.3], { x: 0.5, y: 0, w: 0.5, h: 0.5 }],
    ["a click", [0.3, 0.3, 0.3, 0.3], null],
    ["thinner than 1 %", [0.3, 0.3, 0.305, 0.6], null],
  ])("%s", (_nom, [x0, y0, x1, y1], attendu) => {
    const r = rectangleDuTrace(x0!, y0!, x1!, y1!);
    if (attendu === null) expect(r).toBeNull();
    else for (const k of ["x", "y", "w", "h"] as const) expect(r![k]).toBeCloseTo(attendu[k], 9);
  });

  it("makes one card per group key in group mode, one per mask otherwise", () => {
    const m = (id: string, g?: number): Masque => ({ id, x: 0, y: 0, w: 0.1, h: 0.1, ...(g ? { g } : {}) });
    const dessines = [m("a", 3), m("b", 1), m("c", 3)];
    expect(cartesDesMasques(dessines, "group")).toBe(2);
    expect(cartesDesMasques(dessines, "hideAll")).toBe(3);
    expect(cartesDesMasques([m("a"), m("b")], "group")).toBe(2);
    expect(cartesDesMasques([], "group")).toBe(0);
  });
});

describe("picture keys", () => {
  it.each([
    ["image/png", "png"],
    ["image/jpeg", "jpg"],
    ["image/webp", "webp"],
    ["image/gif", "gif"],
    ["image/svg+xml", "svg"],
    ["application/pdf", "bin"],
  ])("%s is stored as .%s", (type, ext) => {
    expect(extensionImage(type)).toBe(ext);
    expect(nouvelleCleImage("u", type)).toBe(`img:u.${ext}`);
  });

  it.each([
    ["img:abc.png", "_Images/abc.png"],
    ["img:../secret", null],
    ["img:a/b.png", null],
    ["img:.cache", null],
    ["img:", null],
    ["local:ab/c d", "_Images/hors-ligne-ab-c-d"],
    ["../../etc/passwd", "_Images/..-..-etc-passwd"],
  ])("%j names %j", (cle, chemin) => {
    expect(cheminImage(cle)).toBe(chemin);
  });
});
