// @vitest-environment jsdom
// HTML read as plain text: what the screens read, Anki's sort field exactly as
// the exports always wrote it (checked against the pattern they were written
// with), and texts built to make restarting patterns run for minutes, through
// every place that reads imported fields.
import { describe, expect, it } from "vitest";
import { texteDeHtml } from "../../src/lib/texte-html";
import { apercuNote } from "../../src/decks/historique";
import { convertirTexte } from "../../src/decks/anki/ecriture";
import { cleDeContenu } from "../../src/decks/echange/commun";
import { normaliserPourDoublon } from "../../src/api/facade";
import { resumeDeNote } from "../../src/decks/navigateur/logique";
import { htmlVide } from "../../src/decks/edition";
import { texteDeCote } from "../../src/decks/rendu";

describe("texteDeHtml for the screens", () => {
  it.each([
    ["blocks and lines read as spaces", "<p>Le&nbsp;<b>cœur</b></p>\n<div>a &lt; b &amp;&amp; c &gt; d</div>  ", "Le cœur a < b && c > d"],
    ["a line break", "un<br>deux<BR/>trois", "un deux trois"],
    ["inline markup joins its word", "<b>mot</b>s et <i>ré</i>ponse", "mots et réponse"],
    ["cells and list items", "<table><tr><td>a</td><td>b</td></tr></table><ul><li>c</li><li>d</li></ul>", "a b c d"],
    ["a picture separates", "a<img src=x.png>b", "a b"],
    ["a lone < is text", "a < b et 3<4", "a < b et 3<4"],
    ["a > without < is text", "a > b", "a > b"],
    ["a tag runs to the first >", "a <b c<d> e", "a e"],
    ["entities once, named and numbered", "&amp;lt; &eacute;t&#233; &#x2014; &quot;x&quot; &#39;", "&lt; été — \"x\" '"],
    ["an unknown or broken entity stays", "&pasdutout; &#0; & amp;", "&pasdutout; &#0; & amp;"],
    ["a comment is nothing", "a<!-- b -->c", "ac"],
    ["empty", "", ""],
  ])("%s", (_cas, html, attendu) => {
    expect(texteDeHtml(html)).toBe(attendu);
  });
});

describe("texteDeHtml as Anki's sort field", () => {
  // The reading the exports were written with: it stays the oracle.
  const oracle = (html: string) =>
    html
      .replace(/<img\b[^>]*?\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>/gi, (_t, a, b, c) => ` ${a ?? b ?? c ?? ""} `)
      .replace(/<[^>]*>/g, "")
      .replace(/&nbsp;/g, " ")
      .replace(/&lt;/g, "<")
      .replace(/&gt;/g, ">")
      .replace(/&amp;/g, "&")
      .trim();

  it("reads every text as the exports' pattern did, on a seeded table of awkward texts", () => {
    const morceaux = ["<img", "<IMG", "<imgx", " src", " SRC", "src", "=", " = ", '"', "'", ">", "<", "<b>", "</p>", "a.png", " ", "\n", "&nbsp;", "&amp;", "&lt;", "&", "x", "é", "İ"];
    let graine = 47;
    const hasard = (n: number) => {
      graine = (graine * 1103515245 + 12345) % 2147483648;
      return graine % n;
    };
    const textes = [
      '<img src="a.png"> et <img alt=x src=b.png> <img src=\'c d.png\' />',
      '<img src="a>b.png">x',
      "<img src= >y<img src=z>",
      '<img data-src="a" src="b">',
      "<p>Le&nbsp;<b>cœur</b> &amp;lt;</p>",
    ];
    for (let k = 0; k < 4000; k++) {
      let t = "";
      for (let n = hasard(16); n > 0; n--) t += morceaux[hasard(morceaux.length)];
      textes.push(t);
    }
    for (const t of textes) expect(texteDeHtml(t, "anki"), t).toBe(oracle(t));
  });
});

// Texts whose reading by a restarting pattern grows with the square (or the
// cube, for cloze heads) of their length: each took from seconds to minutes
// before, well past the test's time limit.
const chevrons = "<".repeat(300_000);
const tetesImg = "<img ".repeat(80_000);
const espacesDansUneBalise = `<img${" ".repeat(150_000)}x>`;
const tetesSrc = '<img src="'.repeat(30_000);
const tetesCloze = "{{c1::a::".repeat(2_200);
/** A comparison that prints only the start of a long text that differs. */
const pareil = (recu: string, attendu: string) => expect(recu === attendu ? "pareil" : `${recu.slice(0, 60)}… (${recu.length})`).toBe("pareil");

describe("hostile fields are read in linear time wherever they are read", () => {
  it("the screens' reading and Anki's", () => {
    pareil(texteDeHtml(chevrons), chevrons);
    pareil(texteDeHtml(tetesImg), tetesImg.trim().replace(/\s+/g, " "));
    pareil(texteDeHtml(tetesSrc, "anki"), tetesSrc.trim());
    pareil(texteDeHtml(tetesImg, "anki"), tetesImg.trim());
    expect(texteDeHtml(espacesDansUneBalise, "anki")).toBe("");
  });

  it("the leech list's preview, cloze heads without an end included", () => {
    pareil(apercuNote({ front: tetesCloze }), tetesCloze.slice(0, 140));
    pareil(apercuNote({ front: chevrons }), chevrons.slice(0, 140));
    expect(apercuNote({ text: `{{c1::réponse}} ${tetesCloze}` }).startsWith("réponse {{c1::a::")).toBe(true);
  });

  it("the content key of the progression merge", () => {
    const cle = (front: string) => `basic|${JSON.stringify({ front })}`;
    const cas: [string, string][] = [
      [tetesImg, tetesImg.trim()],
      [chevrons, chevrons],
      [espacesDansUneBalise, "<img x>"],
      [`<img src="asset:x"${" ".repeat(150_000)}>`, "<img >"],
    ];
    for (const [champ, attendu] of cas) pareil(cleDeContenu("basic", { front: champ }), cle(attendu));
    // What the key ignores still holds.
    expect(cleDeContenu("basic", { front: '<img data-mkey="img:a" src="asset://x/a.png">É  té' })).toBe(
      cleDeContenu("basic", { front: '<img data-mkey="img:a">e te', tags: ["x"] }),
    );
  });

  it("the Anki export's fields, duplicates, the browser, the editor and type-in answers", () => {
    pareil(convertirTexte(tetesImg, () => null, []), tetesImg);
    pareil(convertirTexte(`<img data-mkey="img:a" src="asset://x">${tetesImg}`, () => "a.png", []), `<img src="a.png">${tetesImg}`);
    pareil(normaliserPourDoublon(`<B>Mot</B>s ${chevrons}`), `mots ${chevrons}`);
    pareil(resumeDeNote("cloze", { text: tetesCloze + chevrons }, (c) => c), tetesCloze + chevrons);
    expect(htmlVide(`<div>${"<".repeat(10)}`)).toBe(false);
    expect(htmlVide(`<div>${" &nbsp;&#160;\u200B".repeat(50_000)}</div>`)).toBe(true);
    pareil(texteDeCote(`<p>a</p>${chevrons}`), `a ${chevrons}`);
  });
});
