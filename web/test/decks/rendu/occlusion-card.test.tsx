// @vitest-environment jsdom
// The occlusion view: which masks are drawn, opened on reveal and by a click,
// painted in their group's colour, and what shows before the picture is known.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { OcclusionCard, brancherImages } from "../../../src/decks/rendu";
import type { NoteFields } from "../../../src/decks/notes";
import { langueDEssai } from "../../../src/lib/i18n";
import { agir, attendre, cliquer, dessiner, type Dessin } from "../../frame/outils";

let dessin: Dessin | null = null;
beforeEach(() => {
  langueDEssai("fr");
  brancherImages(async (cle) => {
    if (cle === "img:absente.png") throw new Error(`image absente de ce dossier Velunara : ${cle}`);
    return `blob:velunara://app/${cle}`;
  });
});
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

const masque = (answer: string, g?: number) => ({ x: 0.1, y: 0.1, w: 0.2, h: 0.2, answer, hint: `indice ${answer}`, ...(g ? { g } : {}) });

async function voir(fields: NoteFields, templateIndex: number, revealed: boolean): Promise<Dessin> {
  dessin?.fin();
  dessin = dessiner(<OcclusionCard fields={fields} templateIndex={templateIndex} revealed={revealed} />);
  const d = dessin;
  await attendre(() => !d.texte().includes("Chargement de l'image…"), "l'image");
  return d;
}

const masques = (d: Dessin) =>
  [...d.conteneur.querySelectorAll<HTMLElement>(".occ-masque")].map((m) => ({
    ouvert: m.classList.contains("ouvert"),
    teste: m.classList.contains("teste"),
    texte: m.textContent,
    fond: m.style.background,
  }));

describe("OcclusionCard", () => {
  it("in group mode opens the tested group together on reveal, painted in its colour while closed", async () => {
    const fields = { imageKey: "img:a.png", mode: "group", occlusions: [masque("A", 1), masque("B", 1), masque("C")] };
    const ferme = await voir(fields, 0, false);
    expect(ferme.conteneur.querySelector("img")?.getAttribute("src")).toBe("blob:velunara://app/img:a.png");
    expect(masques(ferme)).toEqual([
      { ouvert: false, teste: true, texte: "indice A", fond: "rgb(220, 38, 38)" },
      { ouvert: false, teste: true, texte: "indice B", fond: "rgb(220, 38, 38)" },
      { ouvert: false, teste: false, texte: "", fond: "" },
    ]);
    const ouvert = await voir(fields, 0, true);
    expect(masques(ouvert).map((m) => [m.ouvert, m.texte])).toEqual([
      [true, "A"],
      [true, "B"],
      [false, ""],
    ]);
    expect(masques(await voir(fields, 1, true)).map((m) => m.ouvert)).toEqual([false, false, true]);
  });

  it("in hideOne mode draws only the tested mask, and a click opens any mask", async () => {
    const fields = { imageKey: "img:a.png", mode: "hideOne", occlusions: [masque("A"), masque("B"), masque("C")] };
    const d = await voir(fields, 1, false);
    expect(masques(d)).toEqual([{ ouvert: false, teste: true, texte: "indice B", fond: "" }]);
    expect(d.conteneur.querySelector<HTMLElement>(".occ-masque")!.title).toBe("Cliquer pour révéler");
    await cliquer(d.conteneur.querySelector<HTMLElement>(".occ-masque")!);
    expect(masques(d)[0]).toMatchObject({ ouvert: true, texte: "B" });
    await cliquer(d.conteneur.querySelector<HTMLElement>(".occ-masque")!);
    expect(masques(d)[0]).toMatchObject({ ouvert: false });
  });

  it("says when the note cannot be read, waits for the picture, and says when it is missing", async () => {
    expect((await voir({ imageKey: "img:a.png", occlusions: [] }, 0, false)).texte()).toBe("Occlusion illisible.");
    dessin?.fin();
    let liberer: (url: string) => void = () => undefined;
    brancherImages(() => new Promise((r) => (liberer = r)));
    dessin = dessiner(<OcclusionCard fields={{ imageKey: "img:lente.png", occlusions: [masque("A")] }} templateIndex={0} revealed={false} />);
    expect(dessin.texte()).toBe("Chargement de l'image…");
    await agir(() => liberer("blob:velunara://app/lente"));
    expect(dessin.conteneur.querySelector("img")?.getAttribute("src")).toBe("blob:velunara://app/lente");
    brancherImages(async () => {
      throw new Error("absente");
    });
    const d = dessiner(<OcclusionCard fields={{ imageKey: "img:absente.png", occlusions: [masque("A")] }} templateIndex={0} revealed={false} />);
    await attendre(() => d.texte() === "Image introuvable.", "l'échec");
    d.fin();
  });
});
