// @vitest-environment jsdom
// Text layers: the OCR layer built from recognised words (pieces, blanks and
// line breaks, sizes and stretching, with boxes given since jsdom lays
// nothing out; long pages by slices within a time budget), and a prepared layer's marker, band layer, shared listeners,
// double click on a word and refused triple click.
import { afterEach, describe, expect, it, vi } from "vitest";
import { BUDGET_COUCHE_MS, coucheTexteOcr, couchesEnAttente, couchesPreparees, preparerCoucheTexte, type MotOcr } from "../../../src/cours/atelier/couche";

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

/** A page box holding an empty layer 1000 px wide; a piece is 10 px a character. */
function page(): HTMLElement {
  const boite = document.createElement("div");
  boite.dataset.page = "1";
  const couche = document.createElement("div");
  couche.className = "page-texte";
  boite.append(couche);
  document.body.append(boite);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    const largeur = this === couche ? 1000 : (this.textContent ?? "").length * 10;
    return { left: 0, top: 0, right: largeur, bottom: 10, width: largeur, height: 10, x: 0, y: 0, toJSON: () => ({}) };
  });
  return couche;
}

describe("coucheTexteOcr", () => {
  const mots: MotOcr[] = [
    { x: 10, y: 5, l: 4, h: 2, t: "Le" },
    { x: 20, y: 5, l: 8, h: 2, t: "cœur", fin: true },
    { x: 10, y: 9, l: 2, h: 2.5, t: "<b>" },
    { x: 11, y: 9, l: 6, h: 2.5, t: "bat" },
  ];

  it("places one piece a word, a blank between words and a break at each line's end, sized and stretched to the next word", () => {
    const couche = page();
    expect(coucheTexteOcr(couche, mots, 800)).toBe(4);
    expect([...couche.childNodes].map((n) => (n.nodeName === "BR" ? "⏎" : n.textContent))).toEqual(["Le ", "cœur", "⏎", "<b> ", "bat", "⏎"]);
    const pieces = [...couche.querySelectorAll("span")];
    // A word's text is a text node, never markup.
    expect(couche.querySelector("b")).toBeNull();
    expect(pieces.map((s) => [s.style.left, s.style.top, s.style.getPropertyValue("--font-height")])).toEqual([
      ["10%", "5%", "16px"],
      ["20%", "5%", "16px"],
      ["10%", "9%", "20px"],
      ["11%", "9%", "20px"],
    ]);
    // "Le ": to the next word's left edge (100 px over 30); "cœur", a line's end: its own width (80 over 40);
    // "<b> ": its own right edge is further than the next word's left (20 over 40); "bat": 60 over 30.
    expect(pieces.map((s) => s.style.getPropertyValue("--scale-x"))).toEqual(["3.3333", "2.0000", "0.5000", "2.0000"]);
  });

  it("lays long pages out in tasks within the time budget, in order, stretched as a whole layer would be; an emptied layer gets no more", async () => {
    vi.useFakeTimers();
    try {
      // Lines of 90 words half a percent wide, one every percent; measuring a piece costs 0.1 ms of a fake clock.
      const n = 307;
      const longs: MotOcr[] = Array.from({ length: n }, (_, i) => ({ x: (i % 90) + 1, y: 2 * Math.floor(i / 90), l: 0.5, h: 1, t: `m${i}`, ...(i % 90 === 89 ? { fin: true as const } : {}) }));
      const couches = [page(), page()];
      let horloge = 0;
      vi.spyOn(performance, "now").mockImplementation(() => horloge);
      vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
        if (this.tagName === "SPAN") horloge += 0.1;
        const largeur = this.classList.contains("page-texte") ? 1000 : (this.textContent ?? "").length * 10;
        return { left: 0, top: 0, right: largeur, bottom: 10, width: largeur, height: 10, x: 0, y: 0, toJSON: () => ({}) };
      });
      const taches: number[] = [];
      for (const c of couches) {
        const t = horloge;
        expect(coucheTexteOcr(c, longs, 800)).toBe(n);
        taches.push(horloge - t);
      }
      expect(couchesEnAttente()).toBe(2);
      while (couchesEnAttente() > 0) {
        const t = horloge;
        await vi.advanceTimersToNextTimerAsync();
        taches.push(horloge - t);
      }
      // Both pages: 614 words at 0.1 ms, in tasks of at most the budget (a few more tasks than 614 × 0.1 / 8).
      expect(Math.max(...taches)).toBeLessThanOrEqual(BUDGET_COUCHE_MS + 1e-9);
      expect(taches.length).toBeLessThanOrEqual(Math.ceil((2 * n * 0.1) / BUDGET_COUCHE_MS) + 3);
      for (const c of couches) {
        const pieces = [...c.querySelectorAll("span")];
        expect(pieces.map((p) => p.textContent?.trim())).toEqual(longs.map((m) => m.t));
        expect(c.querySelectorAll("br")).toHaveLength(Math.ceil(n / 90));
        // Every word reaches the next word of its line (10 px), a line's last one its own right edge (5 px),
        // whichever slice it fell in.
        expect(pieces.map((p) => p.style.getPropertyValue("--scale-x"))).toEqual(
          longs.map((m, i) => ((m.fin || i === n - 1 ? 5 : 10) / (pieces[i].textContent!.length * 10)).toFixed(4)),
        );
      }

      const videe = page();
      coucheTexteOcr(videe, longs, 800);
      videe.replaceChildren();
      await vi.runAllTimersAsync();
      expect(videe.childElementCount).toBe(0);
      expect(couchesEnAttente()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("leaves a layer that has text, and answers 0 without words", () => {
    const couche = page();
    couche.innerHTML = "<span>texte du PDF</span>";
    expect(coucheTexteOcr(couche, mots, 800)).toBe(0);
    expect(couche.textContent).toBe("texte du PDF");
    expect(coucheTexteOcr(page(), [], 800)).toBe(0);
  });
});

describe("preparerCoucheTexte", () => {
  it("adds the marker and band layer, shares the document listeners between layers and removes them with the last", () => {
    const ajouts = vi.spyOn(document, "addEventListener");
    const retraits = vi.spyOn(document, "removeEventListener");
    const compte = (spy: typeof ajouts): number => spy.mock.calls.filter(([type]) => type === "selectionchange").length;
    const a = page();
    const b = page();
    const defaireA = preparerCoucheTexte(a);
    const defaireB = preparerCoucheTexte(b);
    expect(couchesPreparees()).toBe(2);
    expect(compte(ajouts)).toBe(1);
    expect(a.lastElementChild?.className).toBe("fin-texte");
    expect(a.previousElementSibling?.className).toBe("page-selection");

    defaireA();
    defaireA();
    expect(compte(retraits)).toBe(0);
    expect(a.querySelector(".fin-texte")).toBeNull();
    expect(a.parentElement?.querySelector(".page-selection")).toBeNull();
    defaireB();
    expect(compte(retraits)).toBe(1);
    expect(couchesPreparees()).toBe(0);
  });

  it("selects the word under a double click, snapped across pieces of its line, and refuses a triple click", () => {
    const couche = page();
    couche.innerHTML = "<span>non-</span><span>invasive est</span>";
    const [a, b] = [...couche.querySelectorAll("span")];
    // Pieces of one line, side by side: "non-" at 0, "invasive est" right after it.
    vi.mocked(HTMLElement.prototype.getBoundingClientRect).mockImplementation(function (this: HTMLElement) {
      const gauche = this === b ? 40 : 0;
      const largeur = this === couche ? 1000 : (this.textContent ?? "").length * 10;
      return { left: gauche, top: 0, right: gauche + largeur, bottom: 10, width: largeur, height: 10, x: gauche, y: 0, toJSON: () => ({}) };
    });
    const defaire = preparerCoucheTexte(couche);
    // The caret lands inside "invasive" (its third character).
    (document as unknown as { caretRangeFromPoint(x: number, y: number): Range }).caretRangeFromPoint = () => {
      const r = document.createRange();
      r.setStart(b.firstChild!, 2);
      return r;
    };
    const double = new MouseEvent("dblclick", { bubbles: true, cancelable: true, clientX: 60, clientY: 5 });
    b.dispatchEvent(double);
    expect(double.defaultPrevented).toBe(true);
    expect(document.getSelection()?.toString()).toBe("non-invasive");
    expect(a.isConnected).toBe(true);

    const appuis = [1, 2, 3].map((detail) => {
      const e = new MouseEvent("mousedown", { bubbles: true, cancelable: true, detail, button: 0 });
      b.dispatchEvent(e);
      return e.defaultPrevented;
    });
    expect(appuis).toEqual([false, true, true]);
    defaire();
    delete (document as unknown as { caretRangeFromPoint?: unknown }).caretRangeFromPoint;
  });
});
