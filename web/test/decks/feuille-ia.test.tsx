// @vitest-environment jsdom
// The instruction sheet: the text in the interface language, a copy through
// the clipboard, the fallback that leaves the text selected when both ways
// are refused, and the hand-over to the importer after closing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { consigne, FeuilleIA } from "../../src/decks/feuille-ia";
import { langueDEssai } from "../../src/lib/i18n";
import { attendre, bouton, cliquer, dessiner, type Dessin } from "../frame/outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
  vi.unstubAllGlobals();
  Reflect.deleteProperty(document, "execCommand");
});

function presse(ecrire: (t: string) => Promise<void>): void {
  vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText: ecrire } });
}

describe("instruction sheet", () => {
  it("keeps the importers' header words and field names in both languages", () => {
    for (const langue of ["fr", "en"]) {
      expect(consigne("cartes", langue)).toContain("recto<TAB>verso<TAB>texte<TAB>remarque<TAB>tags");
      for (const champ of ['"format": "corvith-qcm"', '"enonce"', '"options"', '"correct": true', '"explication"', '"exportedAt"']) {
        expect(consigne("qcm", langue)).toContain(champ);
      }
    }
    expect(consigne("cartes", "en")).toMatch(/^You are a teacher/);
    expect(consigne("qcm", "fr")).toMatch(/^Tu es un enseignant qui rédige un QCM/);
  });

  it("shows and copies the English text with the interface in English", async () => {
    langueDEssai("en");
    const copies: string[] = [];
    presse(async (t) => void copies.push(t));
    dessin = dessiner(<FeuilleIA genre="qcm" surFermer={() => {}} surImporter={() => {}} />);
    expect(dessin.texte()).toContain("Generate a multiple-choice test with an AI");
    expect(dessin.conteneur.querySelector("textarea")?.value).toBe(consigne("qcm", "en"));
    await cliquer(bouton(dessin.conteneur, "Copy the instructions"));
    await attendre(() => dessin!.texte().includes("Copied"), "Copied");
    expect(copies).toEqual([consigne("qcm", "en")]);
  });

  it("falls back to the copy command, and leaves the text selected when that fails too", async () => {
    presse(async () => {
      throw new Error("refusé");
    });
    const commandes: string[] = [];
    let reussit = true;
    Object.defineProperty(document, "execCommand", { configurable: true, value: (c: string) => (commandes.push(c), reussit) });
    dessin = dessiner(<FeuilleIA genre="cartes" surFermer={() => {}} surImporter={() => {}} />);
    const zone = dessin.conteneur.querySelector("textarea")!;
    expect(zone.readOnly).toBe(true);
    expect(zone.getAttribute("spellcheck")).toBe("false");

    await cliquer(bouton(dessin.conteneur, "Copier la consigne"));
    await attendre(() => dessin!.texte().includes("Copiée"), "Copiée");
    expect(commandes).toEqual(["copy"]);

    reussit = false;
    dessin.fin();
    dessin = dessiner(<FeuilleIA genre="cartes" surFermer={() => {}} surImporter={() => {}} />);
    const zone2 = dessin.conteneur.querySelector("textarea")!;
    await cliquer(bouton(dessin.conteneur, "Copier la consigne"));
    await attendre(() => dessin!.texte().includes("Copie refusée : sélectionne le texte et copie-le à la main."), "copie refusée");
    expect(document.activeElement).toBe(zone2);
    expect([zone2.selectionStart, zone2.selectionEnd]).toEqual([0, consigne("cartes", "fr").length]);
    expect(bouton(dessin.conteneur, "Copier la consigne")).toBeTruthy();
  });

  it("closes before opening the importer, and closes on a click outside", async () => {
    const appels: string[] = [];
    dessin = dessiner(<FeuilleIA genre="cartes" surFermer={() => appels.push("fermer")} surImporter={() => appels.push("importer")} />);
    await cliquer(bouton(dessin.conteneur, "Importer le fichier"));
    expect(appels).toEqual(["fermer", "importer"]);
    await cliquer(dessin.conteneur.querySelector<HTMLElement>(".modal-back")!);
    await cliquer(dessin.conteneur.querySelector<HTMLElement>(".feuille-ia")!);
    expect(appels).toEqual(["fermer", "importer", "fermer"]);
  });
});
