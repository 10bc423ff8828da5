// @vitest-environment jsdom
// A sheet drawn once aside before the first one is opened (its code, the
// sanitiser, the typesetter, its text sizes and fonts then run warm): its
// drawing is taken down at once, a copy of its elements without ids is laid
// out hidden and out of reach until the fonts it asked for have loaded, then
// taken away, leaving the document as it was; it is drawn once. Its own
// module state, so a file of its own.
import { afterAll, beforeAll, expect, it } from "vitest";
import { dessinerCopieAPart } from "../../src/decks/epreuves/copie";
import { choisirTailleTexte, tailleTexte } from "../../src/decks/epreuves/taille";
import { langueDEssai } from "../../src/lib/i18n";
import { agir, attendre } from "../frame/outils";

let chargees: () => void = () => undefined;
beforeAll(() => {
  langueDEssai("fr");
  // The fonts the layout asked for, loaded when the test says so.
  const ready = new Promise<void>((ok) => (chargees = ok));
  Object.defineProperty(document, "fonts", { value: { ready }, configurable: true });
});
afterAll(() => {
  langueDEssai(null);
  delete (document as { fonts?: unknown }).fonts;
});

/** The frames the aside is laid out in, each time one is put in the document. */
function cadresPoses(): { readonly poses: HTMLElement[]; readonly fin: () => void } {
  const poses: HTMLElement[] = [];
  const o = new MutationObserver((rs) => {
    for (const r of rs) for (const n of r.addedNodes) if (n instanceof HTMLElement && n.classList.contains("qcm-copie-a-part")) poses.push(n);
  });
  o.observe(document.body, { childList: true });
  return { poses, fin: () => o.disconnect() };
}

const pause = (ms: number): Promise<void> => agir(() => new Promise((ok) => setTimeout(ok, ms)));

it("lays out a hidden sheet without ids once, until its fonts have loaded, and leaves the document as it was", async () => {
  choisirTailleTexte(1.5);
  const avant = document.body.innerHTML;
  const { poses, fin } = cadresPoses();

  // Cancelled before it is drawn: nothing reaches the document.
  dessinerCopieAPart()();
  await pause(100);
  expect(poses).toHaveLength(0);

  dessinerCopieAPart();
  await attendre(() => poses.length > 0, "the sheet laid out aside");
  const cadre = poses[0]!;
  expect(cadre.isConnected).toBe(true);
  expect(cadre.getAttribute("aria-hidden")).toBe("true");
  expect(cadre.inert).toBe(true);
  // The sheet's own elements, at the student's text size, its formula typeset.
  const copie = cadre.querySelector<HTMLElement>(".qcm-copie")!;
  expect(copie.style.getPropertyValue("--qcm-taille")).toBe("1.5");
  expect(cadre.querySelectorAll(".qcm-copie-question")).toHaveLength(2);
  expect(cadre.querySelector(".qcm-copie-question.faux .qcm-enonce .katex")).not.toBeNull();
  expect(cadre.querySelector(".qcm-option-copie.oubliee")).not.toBeNull();
  expect(cadre.querySelector(".qcm-grille .qcm-cellule.juste")).not.toBeNull();
  // No id or test id a real sheet's could be mistaken for.
  expect(cadre.querySelectorAll("[id], [data-testid]")).toHaveLength(0);
  // Its drawing was taken down: the text size control no longer hears its keys.
  window.dispatchEvent(new KeyboardEvent("keydown", { key: "+", ctrlKey: true }));
  expect(tailleTexte()).toBe(1.5);

  // Kept while the fonts load, then taken away.
  await pause(50);
  expect(cadre.isConnected).toBe(true);
  chargees();
  await attendre(() => !cadre.isConnected, "the sheet aside taken away");
  expect(document.body.innerHTML).toBe(avant);

  // Once only.
  dessinerCopieAPart();
  await pause(100);
  expect(poses).toHaveLength(1);
  fin();
});
