// The card browser's rules: row summaries, Shift-click ranges and the rows drawn.
import { describe, expect, it } from "vitest";
import { HAUTEUR_LIGNE, lignesEnVue, resumeDeNote, selectionApresClic } from "../../src/decks/navigateur/logique";

const t = (cle: string, p?: Record<string, number>) => cle.replace("{n}", String(p?.n ?? ""));

describe("row summaries", () => {
  it.each([
    ["cloze", { text: "Le <b>{{c1::cœur}}</b>&nbsp;a {{c2::4::combien}} cavités" }, "Le cœur a 4 cavités"],
    ["basic", { front: "  ", back: "x &lt;b&gt; y &amp;amp; z" }, "x <b> y &amp; z"],
    ["basic", { front: "<p>a</p>\n\n<p>b</p>" }, "a b"],
    ["basic", { front: "<img src=x>" }, "—"],
    ["image_occlusion", { occlusions: [{ answer: "aorte" }, { answer: " " }, { answer: "veine cave" }] }, "aorte · veine cave"],
    ["image_occlusion", { occlusions: [{}, {}] }, "Schéma — 2 zones"],
    ["image_occlusion", { occlusions: [{}] }, "Schéma — 1 zone"],
  ])("%s %j → %s", (type, fields, attendu) => {
    expect(resumeDeNote(type, fields, t)).toBe(attendu);
  });
});

describe("selection clicks", () => {
  const ids = ["a", "b", "c", "d", "e", "f"];
  it("a click toggles; Shift-click from the 2nd to the 5th selects 2–5, again deselects 2–5", () => {
    let s = selectionApresClic(new Set(), ids, 1, null, false);
    expect([...s]).toEqual(["b"]);
    // The anchor stays on the last plain click (index 1).
    s = selectionApresClic(s, ids, 4, 1, true);
    expect([...s].sort()).toEqual(["b", "c", "d", "e"]);
    s = selectionApresClic(s, ids, 4, 1, true);
    expect([...s]).toEqual([]);
    s = selectionApresClic(new Set(["f"]), ids, 5, null, false);
    expect([...s]).toEqual([]);
  });

  it("a Shift-click upwards or without an anchor", () => {
    expect([...selectionApresClic(new Set(), ids, 0, 3, true)].sort()).toEqual(["a", "b", "c", "d"]);
    expect([...selectionApresClic(new Set(), ids, 2, null, true)]).toEqual(["c"]);
  });
});

describe("rows drawn", () => {
  const H = HAUTEUR_LIGNE;
  it.each([
    // total, scrolled to, height → every row in view is drawn, with a margin, never past the list
    [10, 0, 10 * H],
    [1000, 0, 20 * H],
    [1000, 500 * H + H / 2, 20 * H],
    [1000, 980 * H, 20 * H],
    [1000, 0, 0],
    [0, 0, 300],
  ])("%i rows, at %i px, %i px high", (total, haut, hauteur) => {
    const [debut, fin] = lignesEnVue(total, haut, hauteur);
    const premiereVue = Math.floor(haut / H);
    const derniereVue = Math.min(total, Math.ceil((haut + (hauteur || 1)) / H));
    expect(debut).toBeGreaterThanOrEqual(0);
    expect(fin).toBeLessThanOrEqual(total);
    expect(debut).toBeLessThanOrEqual(Math.min(premiereVue, total));
    expect(fin).toBeGreaterThanOrEqual(derniereVue);
    expect(fin - debut).toBeLessThan(100);
  });

  it("keeps the same rows while the view moves inside a block", () => {
    const plages = new Set<string>();
    for (let haut = 0; haut <= 3000 * H; haut += 3 * H) plages.add(lignesEnVue(3000, haut, 640).join("-"));
    // A new range every few steps of three rows, not at each one.
    expect(plages.size).toBeLessThan(3000 / 8 + 2);
    expect(plages.size).toBeGreaterThan(3000 / 24);
  });
});
