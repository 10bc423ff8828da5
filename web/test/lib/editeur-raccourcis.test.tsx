// @vitest-environment jsdom
// The shortcut editor: recording a binding from a key press, resetting, and
// the modal's ways out.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FenetreRaccourcis } from "../../src/lib/EditeurRaccourcis";
import { raccourcisDe } from "../../src/lib/raccourcis";
import { langueDEssai } from "../../src/lib/i18n";
import { monter, type Monte } from "./rendu";

let monte: Monte | null = null;
const fermer = vi.fn();
const pageVoit = vi.fn();

function ligne(libelle: string): HTMLElement {
  const trouvee = [...document.querySelectorAll<HTMLElement>(".sc-ligne")].find(
    (l) => l.querySelector(".sc-libelle")?.textContent === libelle,
  );
  if (!trouvee) throw new Error(`pas de ligne « ${libelle} »`);
  return trouvee;
}

const touche = (l: HTMLElement) => l.querySelector<HTMLButtonElement>(".sc-touche")!;

function presser(init: KeyboardEventInit): void {
  act(() => {
    document.body.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  });
}

function cliquer(el: Element): void {
  act(() => (el as HTMLElement).click());
}

beforeEach(() => {
  localStorage.clear();
  langueDEssai("fr");
  vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
  window.addEventListener("keydown", pageVoit);
  monte = monter(<FenetreRaccourcis onClose={fermer} />);
});

afterEach(() => {
  monte?.fin();
  window.removeEventListener("keydown", pageVoit);
  fermer.mockReset();
  pageVoit.mockReset();
  vi.restoreAllMocks();
  langueDEssai(null);
});

describe("recording a binding", () => {
  it("keeps listening through a lone modifier, stores the press, and keeps it from the page", () => {
    const suspend = ligne("Mettre la carte de côté");
    expect(touche(suspend).textContent).toBe("S");
    cliquer(touche(suspend));
    expect(touche(suspend).textContent).toBe("Appuie sur une touche…");
    presser({ code: "ControlLeft", key: "Control", ctrlKey: true });
    expect(touche(suspend).textContent).toBe("Appuie sur une touche…");
    presser({ code: "KeyK", key: "k", ctrlKey: true });
    expect(touche(suspend).textContent).toBe("Ctrl+K");
    expect(raccourcisDe("suspend")).toEqual([{ code: "KeyK", ctrl: true }]);
    expect(pageVoit).not.toHaveBeenCalled();
    expect(fermer).not.toHaveBeenCalled();
  });

  it("Escape ends recording unchanged and does not close the modal; a second Escape does", () => {
    const reveal = ligne("Révéler la réponse");
    cliquer(touche(reveal));
    presser({ code: "Escape", key: "Escape" });
    expect(touche(reveal).textContent).toBe("Entrée / Espace");
    expect(localStorage.getItem("corvith.shortcuts")).toBeNull();
    expect(fermer).not.toHaveBeenCalled();
    presser({ code: "Escape", key: "Escape" });
    expect(fermer).toHaveBeenCalledOnce();
  });

  it("resets one action and then all", () => {
    const undo = ligne("Annuler (la dernière note, le dernier masque)");
    cliquer(touche(undo));
    presser({ code: "KeyU", key: "u" });
    cliquer(touche(ligne("Enregistrer la carte")));
    presser({ code: "KeyE", key: "e", altKey: true });
    // undo sits in both groups, with one set of bindings.
    expect(document.querySelectorAll(".sc-touche")).toHaveLength(23);
    expect([...document.querySelectorAll(".sc-touche")].filter((b) => b.textContent === "U")).toHaveLength(2);
    cliquer(undo.querySelector(".sc-reinit")!);
    expect(touche(undo).textContent).toBe("Ctrl+Z");
    expect(touche(ligne("Enregistrer la carte")).textContent).toBe("Alt+E");
    cliquer([...document.querySelectorAll(".sc-pied button")][0]);
    expect(touche(ligne("Enregistrer la carte")).textContent).toBe("Ctrl+Entrée");
  });
});

describe("the modal", () => {
  it("closes on a click outside the card and on its close icon, not inside", () => {
    cliquer(document.querySelector(".sc-titre")!);
    expect(fermer).not.toHaveBeenCalled();
    cliquer(document.querySelector(".sc-overlay")!);
    cliquer(document.querySelector(".sc-fermer")!);
    expect(fermer).toHaveBeenCalledTimes(2);
  });
});
