// @vitest-environment jsdom
// The settings dialog's rules: its tabs follow the modules (and fall back to
// the first when the shown one goes), the study path turns "j" on or off, the
// folder path reads "~" for a user folder, and only an https community link
// is ever opened.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { cheminCourt, lienCommunaute, modulesPourFiliere, nomDuDossier, ongletsVisibles, phraseJ, Reglages } from "../../src/frame/reglages";
import { langueDEssai } from "../../src/lib/i18n";
import { choisirModules, type ModuleId } from "../../src/lib/modules";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "./outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

const dialogue = (): string | null => document.querySelector(".prm[role=dialog]")?.getAttribute("aria-label") ?? null;

describe("settings dialog", () => {
  it("opens on Ctrl+\",\", and leaves a tab whose module goes off for the first one", async () => {
    choisirModules(["cours", "flashcards", "qcm"]);
    dessin = dessiner(
      <MemoryRouter>
        <Reglages />
      </MemoryRouter>,
    );
    const touche = new KeyboardEvent("keydown", { key: ",", ctrlKey: true, cancelable: true });
    await agir(() => window.dispatchEvent(touche));
    expect(touche.defaultPrevented).toBe(true);
    expect(dialogue()).toBe("Réglages : Général");
    await cliquer(bouton(document.body, "Raccourcis"));
    expect(dialogue()).toBe("Réglages : Raccourcis");
    await agir(() => choisirModules(["cours", "qcm"]));
    await attendre(() => dialogue() === "Réglages : Général", "retour sur Général");
    expect([...document.querySelectorAll(".prm [role=tab]")].map((t) => t.textContent?.trim())).toEqual(["Général", "Dossier", "Communauté"]);
    // The last module on cannot be switched off.
    await agir(() => choisirModules(["qcm"]));
    const qcm = document.querySelector<HTMLInputElement>('.prm input[aria-label="QCM"]');
    expect([qcm?.checked, qcm?.disabled]).toEqual([true, true]);
    await cliquer(bouton(document.body, "OK"));
    expect(dialogue()).toBeNull();
  });

  it.each<[readonly ModuleId[], string[]]>([
    [["cours", "flashcards"], ["general", "etude", "dossier", "raccourcis", "communaute"]],
    [["cours"], ["general", "dossier", "communaute"]],
  ])("tabs with %j", (modules, onglets) => {
    expect(ongletsVisibles(modules)).toEqual(onglets);
  });

  it.each<[readonly ModuleId[], string | null, readonly ModuleId[]]>([
    [["cours"], "droit", ["cours", "j"]],
    [["cours", "j"], "lettres", ["cours"]],
    [["j"], "lettres", ["j"]],
    [["cours"], "autre", ["cours"]],
    [["cours", "j"], null, ["cours", "j"]],
  ])("study path: %j then %s gives %j", (avant, filiere, apres) => {
    expect(modulesPourFiliere(avant, filiere)).toEqual(apres);
  });

  it.each([
    ["/Users/lea/Documents/Velunara", "~/Documents/Velunara"],
    ["/home/lea/Velunara", "~/Velunara"],
    ["/Users/lea", "~"],
    ["/Volumes/Disque/Velunara", "/Volumes/Disque/Velunara"],
    ["/Usersx/lea/V", "/Usersx/lea/V"],
  ])("path %s reads %s", (chemin, court) => {
    expect(cheminCourt(chemin)).toBe(court);
  });

  it("names the folder by its last non-empty component", () => {
    expect([nomDuDossier("/home/lea/Velunara/"), nomDuDossier(null), nomDuDossier("/")]).toEqual(["Velunara", null, null]);
  });

  it.each([
    ["https://chat.example.org/invite/abc", "https://chat.example.org/invite/abc"],
    ["http://chat.example.org/invite/abc", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["", null],
  ])("community link %s → %s", (lien, ouvert) => {
    expect(lienCommunaute(lien)).toBe(ouvert);
  });

  it("first-run sentence under j follows the study path", () => {
    expect(phraseJ({ filiere: "medecine", etape: "externat" }, true)).toMatch(/367 items/);
    expect(phraseJ({ filiere: "medecine", etape: "pass" }, true)).toMatch(/s'ajoutent à l'externat/);
    expect(phraseJ({ filiere: "medecine", etape: "internat" }, true)).toBeNull();
    expect(phraseJ({ filiere: "medecine", etape: "externat" }, false)).toBeNull();
    expect(phraseJ({ filiere: "lettres", etape: null }, false)).toMatch(/dissertation/);
  });
});
