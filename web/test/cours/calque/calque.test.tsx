// @vitest-environment jsdom
// The annotation layer drawn in a document: inert behind the card workshop
// (no editing controls, an eraser that deletes nothing), the eraser dragged
// across bands and ink, and the editing of a post-it (a new empty one
// cancelled is deleted, an edited one cancelled gets its text back).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Annotation } from "../../../src/cours/annotations";
import { CalqueAnnotations } from "../../../src/cours/calque/CalqueAnnotations";
import { langueDEssai } from "../../../src/lib/i18n";
import { agir, dessiner, type Dessin } from "../../frame/outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  langueDEssai(null);
  dessin?.fin();
  dessin = null;
});

const PAGE = { largeur: 1000, hauteur: 1000 };
const base = { documentId: "doc", page: 1, texte: null, intention: null, creeLe: "" };
const bande = (id: string, y: number): Annotation => ({
  ...base, id, kind: "surlignage", couleur: "#FDE68A", geometrie: { rects: [{ x: 10, y, l: 80, h: 4 }] },
});
const encre: Annotation = {
  ...base, id: "encre", kind: "trace", couleur: "#185452", geometrie: { traits: [[{ x: 50, y: 5 }, { x: 50, y: 95 }]], epaisseur: 2 },
};
const postit = (id: string, texte: string | null): Annotation => ({
  ...base, id, kind: "postit", couleur: "#FEF3C7", texte, geometrie: { boite: { x: 60, y: 70, l: 20, h: 10 } },
});

function pointeur(el: Element, type: string, x: number, y: number): void {
  el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, buttons: 1 }));
}

function dessinerCalque(annotations: Annotation[], inert: boolean, outil = "gomme") {
  const supprimer = vi.fn();
  const modifier = vi.fn();
  dessin = dessiner(
    <div style={{ position: "relative" }}>
      <CalqueAnnotations annotations={annotations} page={PAGE} outil={outil} supprimer={supprimer} modifier={modifier} inert={inert} />
    </div>,
  );
  const calque = dessin.conteneur.querySelector(".calque-annotations")!;
  return { supprimer, modifier, calque };
}

async function glisserEnDiagonale(calque: Element): Promise<void> {
  await agir(() => {
    pointeur(calque, "pointerdown", 500, 100);
    for (let y = 100; y <= 500; y += 20) pointeur(calque, "pointermove", 500, y);
    pointeur(calque, "pointerup", 500, 500);
  });
}

describe("the eraser", () => {
  const annotations = [bande("b1", 10), bande("b2", 20), bande("b3", 30), encre, bande("b4", 80), postit("p", "note")];

  it("deletes every band and stroke a drag crosses, once each", async () => {
    const { supprimer, calque } = dessinerCalque(annotations, false);
    await glisserEnDiagonale(calque);
    expect(supprimer.mock.calls.map((c) => c[0]).sort()).toEqual(["b1", "b2", "b3", "encre"]);
  });

  it("deletes nothing when the layer is inert, whose post-its have no editing controls", async () => {
    const { supprimer, calque } = dessinerCalque([...annotations, postit("vide", null)], true);
    await glisserEnDiagonale(calque);
    expect(supprimer).not.toHaveBeenCalled();
    const postits = dessin!.conteneur.querySelectorAll(".postit");
    expect(postits).toHaveLength(2);
    expect(dessin!.conteneur.querySelectorAll(".postit button, .postit textarea, .postit-coin")).toHaveLength(0);
    expect(postits[0]!.textContent).toBe("note");
  });
});

describe("post-it editing", () => {
  const taper = (champ: HTMLTextAreaElement, texte: string): void => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(champ, texte);
    champ.dispatchEvent(new Event("input", { bubbles: true }));
  };
  const touche = (champ: Element, key: string, ctrlKey = false): void =>
    void champ.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true, cancelable: true }));

  it("opens a new empty post-it for editing; Escape deletes it", async () => {
    const { supprimer, modifier } = dessinerCalque([postit("neuf", null)], false, "postit");
    const champ = dessin!.conteneur.querySelector("textarea")!;
    expect(champ.placeholder).toBe("Ta note…");
    await agir(() => touche(champ, "Escape"));
    expect(supprimer).toHaveBeenCalledWith("neuf");
    expect(modifier).not.toHaveBeenCalled();
  });

  it("gives an edited post-it its text back when cancelled, and saves with Ctrl + Enter", async () => {
    const { supprimer, modifier } = dessinerCalque([postit("p", "avant")], false, "lecture");
    const texte = (): Element => dessin!.conteneur.querySelector(".postit-texte")!;
    await agir(() => pointeur(texte(), "pointerdown", 0, 0));
    await agir(() => taper(texte() as HTMLTextAreaElement, "après"));
    await agir(() => touche(texte(), "Escape"));
    expect(texte().tagName).toBe("DIV");
    expect(texte().textContent).toBe("avant");
    expect(modifier).not.toHaveBeenCalled();

    await agir(() => pointeur(texte(), "pointerdown", 0, 0));
    expect((texte() as HTMLTextAreaElement).value).toBe("avant");
    await agir(() => taper(texte() as HTMLTextAreaElement, "après"));
    await agir(() => touche(texte(), "Enter", true));
    expect(modifier).toHaveBeenCalledWith("p", { texte: "après" });
    expect(supprimer).not.toHaveBeenCalled();
  });
});
