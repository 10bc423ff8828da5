// @vitest-environment jsdom
// What the session, the sheet and the editor show of a question: plain text
// made HTML (escaped, TeX typeset), the text size factor, and the statuses an
// edit of the options keeps.
import { beforeAll, describe, expect, it } from "vitest";
import { chargerKatex } from "../../src/decks/rendu";
import { bornerTaille, htmlDeTexte, lireTaille } from "../../src/decks/epreuves";
import { statutsAjustes } from "../../src/decks/epreuves/EditeurSerie";

describe("htmlDeTexte", () => {
  // Called outside a drawing: the typesetter is loaded first, as such callers must.
  beforeAll(() => chargerKatex());

  it("escapes the text, keeps its line breaks and typesets its TeX", () => {
    const html = htmlDeTexte('a < b & "c" > d\n<img src=x onerror=alert(1)> $x^2$');
    expect(html).toContain("a &lt; b &amp; \"c\" &gt; d<br>&lt;img src=x onerror=alert(1)&gt;");
    expect(html).toContain('class="katex"');
    const boite = document.createElement("div");
    boite.innerHTML = html;
    expect(boite.querySelector("img, script")).toBeNull();
  });

  it("leaves a formula that asks for a link or a script as inert text", () => {
    const boite = document.createElement("div");
    boite.innerHTML = htmlDeTexte("$\\href{javascript:alert(1)}{x}$");
    expect(boite.querySelector("a")).toBeNull();
  });
});

describe("text size", () => {
  it.each([
    [null, 1.2],
    ["", 1.2],
    ["1.5", 1.5],
    ["0.9", 0.9],
    ["2", 2],
    ["0.5", 1.2],
    ["2.5", 1.2],
    ["gros", 1.2],
  ])("stored %j reads as %d", (stocke, attendu) => {
    expect(lireTaille(stocke)).toBe(attendu);
  });

  it("clamps and rounds what it stores", () => {
    expect([bornerTaille(2.05), bornerTaille(0.8), bornerTaille(1.2 + 0.1), bornerTaille(NaN)]).toEqual([2, 0.9, 1.3, 1.2]);
  });
});

describe("statuses after an edit of the options", () => {
  it("unticking the last right option drops the statuses that no longer fit", () => {
    const avant = [
      { text: "A", correct: true, statut: "indispensable" as const },
      { text: "B", correct: false, statut: "inacceptable" as const },
    ];
    const decoche = avant.map((o, i) => (i === 0 ? { ...o, correct: false } : o));
    expect(statutsAjustes(decoche)).toEqual([
      { text: "A", correct: false },
      { text: "B", correct: false, statut: "inacceptable" },
    ]);
  });
});
