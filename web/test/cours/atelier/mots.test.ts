// @vitest-environment jsdom
// Snapping a selection to whole words over the pieces of a text layer whose
// boxes are given (the layout is not computed here).
import { describe, expect, it } from "vitest";
import { accrocherAuxMots } from "../../../src/cours/atelier/texte";

/** A layer of pieces on one line, each [text, left]; 10 px high, 6 px a character. */
function couche(pieces: readonly [string, number][]) {
  const el = document.createElement("div");
  el.className = "page-texte";
  for (const [texte, gauche] of pieces) {
    const s = document.createElement("span");
    s.textContent = texte;
    const cadre = { left: gauche, right: gauche + texte.length * 6, top: 0, bottom: 10, width: texte.length * 6, height: 10, x: gauche, y: 0 };
    s.getBoundingClientRect = () => ({ ...cadre, toJSON: () => cadre });
    el.appendChild(s);
  }
  document.body.replaceChildren(el);
  return [...el.querySelectorAll("span")].map((s) => s.firstChild as Text);
}

function accroche(pieces: readonly [string, number][], [pd, od]: [number, number], [pf, of]: [number, number]): string {
  const t = couche(pieces);
  const r = document.createRange();
  r.setStart(t[pd], od);
  r.setEnd(t[pf], of);
  accrocherAuxMots(r);
  return r.toString();
}

describe("accrocherAuxMots", () => {
  it.each([
    ["mid-word to mid-word gives whole words", [["une insuffisance cardiaque aiguë", 0]], [0, 7], [0, 21], "insuffisance cardiaque"],
    ["a hyphenated word over two pieces of one line is whole", [["non-", 0], ["invasive est", 24]], [0, 1], [1, 3], "non-invasive"],
    ["an apostrophe belongs to the word", [["l'épreuve finale", 0]], [0, 4], [0, 6], "l'épreuve"],
    ["a trailing blank does not extend the last word", [["avant l'épreuve", 0]], [0, 1], [0, 6], "avant"],
    ["a piece far to the right is another line's", [["non-", 0], ["invasive", 200]], [0, 1], [0, 3], "non-"],
    ["blanks only stay as they were", [["a   b", 0]], [0, 2], [0, 3], " "],
  ] as [string, [string, number][], [number, number], [number, number], string][])("%s", (_, pieces, debut, fin, attendu) => {
    expect(accroche(pieces, debut, fin)).toBe(attendu);
  });
});
