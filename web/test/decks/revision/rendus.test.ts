// @vitest-environment jsdom
// Sides of the queued cards: shown at once with the picture addresses already
// known, then rendered in the background once their pictures are found.
import { describe, expect, it } from "vitest";
import type { StudyQueueItem } from "../../../src/decks/file";
import { brancherImages } from "../../../src/decks/rendu";
import { CARTES_EN_AVANCE, RendusDeSeance, clesDeLItem, estSaisie, rendreItem } from "../../../src/decks/revision/rendus";
import { laisserFiler } from "./outils";

function item(cardId: string, noteType: string, fields: StudyQueueItem["fields"]): StudyQueueItem {
  const p = "2025-01-01T00:00:00.000Z";
  return { cardId, noteId: `n-${cardId}`, templateIndex: 0, noteType, fields, preview: { "1": p, "2": p, "3": p, "4": p } };
}

describe("rendered sides", () => {
  it("names the pictures an item shows", () => {
    const occ = item("o", "image_occlusion", { imageKey: "img:fond.png", extra: '<img data-mkey="img:x.png">' });
    expect(clesDeLItem(occ)).toEqual(["img:fond.png", "img:x.png"]);
    const basique = item("b", "basic", { front: "<img data-mkey='img:a.png'>", back: "b", context: [{ label: "L", html: '<img data-mkey="img:c.png">' }] });
    expect(clesDeLItem(basique)).toEqual(["img:a.png", "img:c.png"]);
  });

  it("takes the expected answer of a basic type-in card only", () => {
    expect(rendreItem(item("t", "basic", { front: "Q", back: "<b>fémur</b>&nbsp;", typein: true }), new Map(), true).attendu).toBe("fémur");
    expect(estSaisie(item("r", "basic_reversed", { front: "Q", back: "R", typein: true }))).toBe(false);
    expect(rendreItem(item("c", "cloze", { text: "{{c1::a}}", typein: true }), new Map(), true).attendu).toBeNull();
  });

  it("shows a card at once without its pictures, then with them once found", async () => {
    let liberer: () => void = () => undefined;
    const attente = new Promise<void>((r) => (liberer = r));
    brancherImages(async (cle) => {
      await attente;
      return `blob:velunara://app/${cle}`;
    });
    const rendus = new RendusDeSeance();
    let avis = 0;
    rendus.abonner(() => avis++);
    const carte = item("b", "basic", { front: 'Voir <img data-mkey="img:a.png">', back: "R", extra: "E", context: [{ label: "", html: "<p>ctx</p>" }] });
    const immediat = rendus.de(carte);
    expect(immediat.complete).toBe(false);
    expect(immediat.recto).toBe('Voir <img data-mkey="img:a.png">');
    expect(immediat.contexte).toEqual([{ label: "", html: "<p>ctx</p>" }]);

    rendus.preparer([carte], 0);
    await laisserFiler();
    expect(rendus.de(carte).complete).toBe(false);
    liberer();
    await laisserFiler();
    expect(avis).toBe(1);
    expect(rendus.de(carte)).toMatchObject({ complete: true, recto: 'Voir <img data-mkey="img:a.png" src="blob:velunara://app/img:a.png">' });
  });
});

// The background rendering with a pause the test runs by hand: one pause
// before each card, and one between its sides (the front, the back, the rest).
describe("rendering ahead, one side per task", () => {
  const pauses = (): { pause: (fn: () => void) => void; suivante: () => Promise<boolean> } => {
    const file: (() => void)[] = [];
    return {
      pause: (fn) => file.push(fn),
      suivante: async () => {
        const fn = file.shift();
        fn?.();
        await laisserFiler();
        return fn !== undefined;
      },
    };
  };
  const carte = item("k", "basic", { front: "Aire <i>du disque</i>", back: "<b>R</b>", extra: "E" });

  it("hands the page back between the sides, and keeps the card once whole", async () => {
    const { pause, suivante } = pauses();
    const rendus = new RendusDeSeance(pause);
    rendus.preparer([carte], 0);
    const versions: number[] = [];
    while (await suivante()) versions.push(rendus.versionCourante());
    // Three tasks before the card is kept: nothing kept after the first two.
    expect(versions).toEqual([0, 0, 1]);
    expect(rendus.de(carte)).toEqual(rendreItem(carte, new Map(), true));
  });

  it("a card shown meanwhile keeps the rendering it was shown with; a screen closed meanwhile takes the card up again", async () => {
    const { pause, suivante } = pauses();
    const rendus = new RendusDeSeance(pause);
    let avis = 0;
    rendus.abonner(() => avis++);
    rendus.preparer([carte], 0);
    await suivante();
    const montre = rendus.de(carte);
    while (await suivante());
    expect(avis).toBe(0);
    expect(rendus.de(carte)).toBe(montre);

    const autre = item("m", "basic", { front: "Q <sup>2</sup>", back: "R" });
    rendus.preparer([autre], 0);
    await suivante();
    rendus.fermer();
    while (await suivante());
    expect(rendus.versionCourante()).toBe(0);
    rendus.ouvrir();
    while (await suivante());
    expect(rendus.versionCourante()).toBe(1);
    expect(rendus.de(autre)).toEqual(rendreItem(autre, new Map(), true));
  });

  // Only the next few cards from the current one: the rest of a fetch comes
  // as the session moves on, and a card reached unrendered is rendered when shown.
  it("renders ahead the next few cards from the current one, and more as it moves", async () => {
    const { pause, suivante } = pauses();
    const rendus = new RendusDeSeance(pause);
    const file = Array.from({ length: 12 }, (_, i) => item(`c${i}`, "basic", { front: `Q${i} <i>x</i>`, back: "R" }));
    rendus.preparer(file, 0);
    while (await suivante());
    // One version per card rendered in the background.
    expect(rendus.versionCourante()).toBe(CARTES_EN_AVANCE);
    rendus.preparer(file, 2);
    while (await suivante());
    expect(rendus.versionCourante()).toBe(CARTES_EN_AVANCE + 2);
    // Rendered in the background, whole; past them, rendered when shown.
    expect(rendus.de(file[2 + CARTES_EN_AVANCE - 1]!).complete).toBe(true);
    expect(rendus.de(file[2 + CARTES_EN_AVANCE]!).complete).toBe(false);
  });
});
