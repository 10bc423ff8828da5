// @vitest-environment jsdom
// Card sides, clozes, TeX, occlusion masks and the sanitising of outside HTML.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  cardFaces,
  chargerKatex,
  cardPreviews,
  cleanMask,
  clesImages,
  clozeAt,
  clozeExit,
  clozeNumbers,
  clozeToPlain,
  distinctGroups,
  groupColour,
  htmlCarte,
  maskBox,
  masqueTeste,
  masquesDessines,
  maxClozeNumber,
  newMaskId,
  readOcclusion,
  renderCloze,
  renderMath,
  texteDeCote,
} from "../../../src/decks/rendu";
import { assainirHtml } from "../../../src/lib/assainir";
import { langueDEssai } from "../../../src/lib/i18n";

beforeEach(() => langueDEssai("fr"));
afterEach(() => langueDEssai(null));

/** HTML inserted into a detached element, to look at it as the page would. */
function inserer(html: string): HTMLDivElement {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div;
}

describe("renderCloze", () => {
  const texte = "A {{c2::un}} B {{c2::deux::indice}} C {{c5::cinq}}.";

  it("blanks every marker on the front, the tested ones active, and answers only the tested ones on the back", () => {
    const { front, back } = renderCloze(texte, 0);
    const recto = inserer(front);
    expect([...recto.querySelectorAll(".cloze-blank.active")].map((e) => e.textContent)).toEqual(["…", "indice"]);
    expect([...recto.querySelectorAll(".cloze-blank.sibling")].map((e) => e.textContent)).toEqual(["…"]);
    expect(recto.textContent).not.toMatch(/un|deux|cinq/);
    const verso = inserer(back);
    expect([...verso.querySelectorAll(".cloze-answer")].map((e) => e.textContent)).toEqual(["un", "deux"]);
    expect(verso.textContent).toBe("A un B deux C cinq.");
  });

  it("tests the i-th number, and the first one past the end", () => {
    expect(inserer(renderCloze(texte, 1).back).querySelector(".cloze-answer")?.textContent).toBe("cinq");
    expect([...inserer(renderCloze(texte, 4).back).querySelectorAll(".cloze-answer")].map((e) => e.textContent)).toEqual(["un", "deux"]);
  });

  it("reads markers exactly as the marker pattern does, on a seeded table of awkward texts", () => {
    // The pattern the sides were first written with: right, but slow on texts
    // full of unclosed heads. It stays here as the oracle.
    const motif = /\{\{c(\d+)::([\s\S]*?)(?:::([\s\S]*?))?\}\}/g;
    const oracle = (t: string, index: number) => {
      const numeros = clozeNumbers(t);
      const teste = numeros.length === 0 ? null : (numeros[index] ?? numeros[0]);
      return {
        plain: t.replace(motif, (_m, _n: string, r: string) => r),
        front: t.replace(motif, (_m, n: string, _r: string, i: string | undefined) =>
          `<span class="${Number(n) === teste ? "cloze-blank active" : "cloze-blank sibling"}">${i !== undefined && i !== "" ? i : "…"}</span>`),
        back: t.replace(motif, (_m, n: string, r: string) => (Number(n) === teste ? `<span class="cloze-answer">${r}</span>` : r)),
      };
    };
    const morceaux = ["{{c", "{{c1::", "{{c2::", "{{c10::", "{{", "1", "2", "::", ":", "}}", "}", "{", "a", "é", " ", "c", "\n"];
    let graine = 20240611;
    const hasard = (n: number) => {
      graine = (graine * 1103515245 + 12345) % 2147483648;
      return graine % n;
    };
    const textes = [
      texte,
      "{{c1::::indice}} {{c1::a:::b}} {{c1::a::}} {{c1::}}} {{c1::a::b::c}}",
      "{{c1::a {{c2::b}} c}} {{{c3::d}} {{c::e}} {{c4:f}}",
      "{{c1::{{c1::{{c1::",
      "{{c1::a::b}}{{c2::c}}",
    ];
    for (let k = 0; k < 3000; k++) {
      let t = "";
      for (let n = hasard(14); n > 0; n--) t += morceaux[hasard(morceaux.length)];
      textes.push(t);
    }
    for (const t of textes) {
      for (const index of [0, 1]) {
        const attendu = oracle(t, index);
        expect({ plain: clozeToPlain(t), ...renderCloze(t, index) }, t).toEqual(attendu);
      }
    }
  });

  it("reads the helpers of the editor", () => {
    expect(clozeNumbers(texte)).toEqual([2, 5]);
    expect(maxClozeNumber(texte)).toBe(5);
    expect(maxClozeNumber("rien")).toBe(0);
    expect(clozeToPlain(texte)).toBe("A un B deux C cinq.");
    const t = "x {{c3::abc}} y {{c4::";
    expect(clozeAt(t, 7)).toBeNull(); // inside the head
    expect(clozeAt(t, 8)).toEqual({ start: 2, end: 8, number: 3 });
    expect(clozeAt(t, 11)).toEqual({ start: 2, end: 8, number: 3 });
    expect(clozeAt(t, 14)).toBeNull(); // after the "}}"
    expect(clozeAt(t, t.length)).toEqual({ start: 16, end: 22, number: 4 });
    expect(clozeExit(t, 10)).toBe(13);
    expect(clozeExit(t, 14)).toBeNull();
    expect(clozeExit("{{c1::a {{c2::b}}", 7)).toBeNull(); // a "{{" before the closing "}}"
  });
});

describe("cardFaces and cardPreviews", () => {
  it("gives each note type its sides", () => {
    expect(cardFaces("basic_reversed", { front: "F", back: "B" }, 1)).toEqual({ recto: "B", verso: "F" });
    expect(cardFaces("basic_reversed", { front: "F", back: "B" }, 0)).toEqual({ recto: "F", verso: "B" });
    expect(cardFaces("basic", { front: "F" }, 0)).toEqual({ recto: "F", verso: "" });
    expect(cardFaces("image_occlusion", { front: "F", imageKey: "img:a.png" }, 0)).toEqual({ recto: "", verso: "" });
    expect(cardFaces("latex", { latex: "$x^2$", back: "B" }, 0)).toEqual({ recto: "$x^2$", verso: "B" });
  });

  it("escapes a TeX source without dollar signs instead of reading it as HTML", () => {
    const { recto } = cardFaces("latex", { latex: '\\frac{a}{b} <img src=x onerror="alert(1)">' }, 0);
    expect(recto).toBe("\\frac{a}{b} &lt;img src=x onerror=&quot;alert(1)&quot;&gt;");
    expect(inserer(htmlCarte(recto)).querySelector("img")).toBeNull();
  });

  it("names each card of a note", () => {
    expect(cardPreviews("cloze", { text: "{{c2::a}} {{c7::b}}" }).map((a) => a.titre)).toEqual(["Trou 2", "Trou 7"]);
    expect(cardPreviews("cloze", { text: "sans trou" }).map((a) => a.titre)).toEqual(["Trou 1"]);
    expect(cardPreviews("basic_reversed", { front: "F", back: "B" }).map((a) => [a.index, a.titre, a.recto])).toEqual([
      [0, "Recto → verso", "F"],
      [1, "Verso → recto", "B"],
    ]);
    expect(cardPreviews("basic", {}).map((a) => a.titre)).toEqual(["La carte"]);
    expect(cardPreviews("inconnu", {})).toEqual([]);
  });
});

describe("renderMath", () => {
  // Called outside a drawing: the typesetter is loaded first, as such callers must.
  beforeAll(() => chargerKatex());

  it("typesets inline and display formulas", () => {
    const div = inserer(renderMath("a $x^2$ b $$\\frac{1}{2}$$ c"));
    expect(div.querySelectorAll(".katex").length).toBe(2);
    expect(div.querySelectorAll(".katex-display").length).toBe(1);
    expect(div.textContent).toMatch(/^a .* b .* c$/);
  });

  it("shows a broken formula through the typesetter's error rendering, without throwing", () => {
    let html = "";
    expect(() => (html = renderMath("$x^{$"))).not.toThrow();
    expect(inserer(html).querySelector(".katex-error")?.textContent).toContain("x^{");
  });

  it("runs without trust and with bounded expansion", () => {
    const lien = inserer(renderMath("$\\href{javascript:alert(1)}{x}$ $\\htmlClass{appnav}{y}$"));
    expect(lien.querySelector("a")).toBeNull();
    expect(lien.querySelector(".appnav")).toBeNull();
    const debut = performance.now();
    const boucle = inserer(renderMath("$\\def\\a{\\a\\a}\\a$"));
    expect(performance.now() - debut).toBeLessThan(2000);
    expect(boucle.querySelector(".katex-error")).not.toBeNull();
  });

  it("looks for formulas in text only, and decodes the text's entities", () => {
    const div = inserer(renderMath('<img alt="$a$" src="blob:velunara://app/1"> $a &lt; b$'));
    expect(div.querySelector("img")?.getAttribute("alt")).toBe("$a$");
    expect(div.querySelector(".katex annotation")?.textContent).toBe("a < b");
  });
});

describe("sanitising", () => {
  it("drops event handlers: a picture with a foreign source disappears, one with a key stays without its handler", () => {
    expect(assainirHtml('<img src=x onerror="alert(1)">')).toBe("");
    const div = inserer(htmlCarte('<p>ok<img data-mkey="img:a.png" src=x onerror="alert(1)" onclick="alert(2)"></p>'));
    const img = div.querySelector("img")!;
    expect(img.getAttribute("data-mkey")).toBe("img:a.png");
    expect(img.hasAttribute("src")).toBe(false);
    expect(div.querySelector("[onerror], [onclick]")).toBeNull();
  });

  it("keeps only our own picture sources", () => {
    const div = inserer(
      assainirHtml(
        [
          '<img src="velunara-asset://localhost/%2Fv%2F_Images%2Fa.png">',
          '<img src="blob:velunara://app/5">',
          '<img src="data:image/png;base64,AAAA">',
          '<img src="https://tracker.example/p.gif">',
          '<img src="data:text/html,x">',
        ].join(""),
      ),
    );
    expect([...div.querySelectorAll("img")].map((i) => i.getAttribute("src")!.slice(0, 10))).toEqual(["velunara-a", "blob:velun", "data:image"]);
  });

  it("takes the target of a link that is not http(s)", () => {
    const div = inserer(
      assainirHtml('<a href="javascript:alert(1)">a</a><a href=" jav&#x09;ascript:alert(1)">b</a><a href="https://ok.example/">c</a><a href="file:///etc/passwd">d</a>'),
    );
    expect([...div.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["a", null],
      ["b", null],
      ["c", "https://ok.example/"],
      ["d", null],
    ]);
  });

  it("removes scripts, frames, forms and style sheets, and keeps formatting, lists, tables and styled spans", () => {
    const div = inserer(
      assainirHtml(
        '<script>alert(1)</script><iframe src="https://x"></iframe><form action="https://x"><input name="a"><button>b</button></form>' +
          '<style>body{display:none}</style><svg onload="alert(1)"></svg><object data="x"></object>' +
          '<b>gras</b><ul><li>un</li></ul><table><tr><td colspan="2">case</td></tr></table><span style="color: red" class="note" id="location">rouge</span>',
      ),
    );
    expect(div.querySelector("script, iframe, form, input, button, style, svg, object")).toBeNull();
    expect(div.querySelector("b")?.textContent).toBe("gras");
    expect(div.querySelector("ul > li")?.textContent).toBe("un");
    expect(div.querySelector("td")?.getAttribute("colspan")).toBe("2");
    const span = div.querySelector("span")!;
    expect([span.getAttribute("style"), span.className, span.id]).toEqual(["color: red", "note", ""]);
  });

  it("places the known addresses of image keys, and only our own kinds of address", () => {
    const html = '<img data-mkey="img:a.png"><img data-mkey="img:b.png"><img data-mkey="img:c.png">';
    expect(clesImages(html)).toEqual(["img:a.png", "img:b.png", "img:c.png"]);
    const urls = new Map([
      ["img:a.png", "velunara-asset://localhost/%2Fa.png"],
      ["img:b.png", "javascript:alert(1)"],
    ]);
    expect([...inserer(htmlCarte(html, urls)).querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([
      "velunara-asset://localhost/%2Fa.png",
      null,
      null,
    ]);
  });

  it("reads the plain text of a side", () => {
    expect(texteDeCote("<p>Le&nbsp;<b>fémur</b></p><p>droit<br>gauche</p>")).toBe("Le fémur droit gauche");
    expect(texteDeCote("a &lt;b&gt; &amp; c")).toBe("a <b> & c");
  });
});

describe("occlusion masks", () => {
  const m = (g?: number) => ({ x: 0.1, y: 0.2, w: 0.3, h: 0.4, ...(g === undefined ? {} : { g }) });

  it("colours groups by their key, and no lone mask", () => {
    expect([1, 2, 3, 4, 5, 6, 0, -3].map(groupColour)).toEqual([
      "#DC2626", "#15803D", "#1D4ED8", "#B45309", "#7E22CE", "#DC2626", null, null,
    ]);
  });

  it("reads the view of a note, none without a picture or masks", () => {
    expect(readOcclusion({ imageKey: "img:a.png", occlusions: [] })).toBeNull();
    expect(readOcclusion({ occlusions: [m()] })).toBeNull();
    const masqueEnTrop = { ...m(), couleur: "x", id: "abc" };
    const vue = readOcclusion({ imageKey: "img:a.png", mode: "bizarre", occlusions: [masqueEnTrop], extra: "E" });
    expect(vue).toEqual({ imageKey: "img:a.png", mode: "hideAll", occlusions: [{ ...m(), id: "abc" }], extra: "E" });
  });

  it("tests one mask per index, or a whole group in group mode", () => {
    const hideOne = { mode: "hideOne" as const, occlusions: [m(), m(), m()] };
    expect(masquesDessines(hideOne, 1)).toEqual([1]);
    const hideAll = { mode: "hideAll" as const, occlusions: [m(), m(), m()] };
    expect(masquesDessines(hideAll, 1)).toEqual([0, 1, 2]);
    expect([0, 1, 2].map((p) => masqueTeste(hideAll, 1, p))).toEqual([false, true, false]);
    const groupes = { mode: "group" as const, occlusions: [m(1), m(1), m(0)] };
    expect(distinctGroups(groupes.occlusions)).toEqual([1, -3]);
    expect([0, 1, 2].map((p) => masqueTeste(groupes, 0, p))).toEqual([true, true, false]);
    expect([0, 1, 2].map((p) => masqueTeste(groupes, 1, p))).toEqual([false, false, true]);
    expect([0, 1, 2].map((p) => masqueTeste(groupes, 5, p))).toEqual([false, false, false]);
  });

  it("gives a mask's box, a new id and a clean copy", () => {
    expect(maskBox({ x: 0.25, y: 0.5, w: 0.1, h: 1 })).toEqual({ left: "25%", top: "50%", width: "10%", height: "100%" });
    expect(newMaskId()).toMatch(/^[0-9a-z]{7}$/);
    expect(cleanMask({ id: "i", x: 0.1, y: 0.2, w: 0.3, h: 0.4, answer: "A", hint: "H", g: 2, extra: 1 })).toEqual({
      id: "i", x: 0.1, y: 0.2, w: 0.3, h: 0.4, answer: "A", hint: "H", g: 2,
    });
  });
});
