// @vitest-environment jsdom
// The dialog service drawn in a page: how each kind answers, what it shows,
// and how Escape and overlapping dialogs behave.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  PromptProvider,
  reponseSaisie,
  serviceChoix,
  serviceConfirmation,
  serviceSaisie,
  type Choisir,
  type Confirmer,
  type Saisir,
} from "../../src/lib/dialogues";
import { langueDEssai } from "../../src/lib/i18n";
import { monter, type Monte } from "./rendu";

interface Services {
  confirmer: Confirmer;
  saisir: Saisir;
  choisir: Choisir;
}

/** A page with the provider at its root; the services as a screen below it gets them. */
function page(avecFournisseur = true): { services: Services; monte: Monte } {
  const services = {} as Services;
  function Ecran() {
    services.confirmer = serviceConfirmation();
    services.saisir = serviceSaisie();
    services.choisir = serviceChoix();
    return <main />;
  }
  const monte = monter(avecFournisseur ? <PromptProvider><Ecran /></PromptProvider> : <Ecran />);
  return { services, monte };
}

/** Starts a request inside `act`, so that its dialog is drawn when this returns. */
function demander<T>(fn: () => Promise<T>): Promise<T> {
  let promesse!: Promise<T>;
  act(() => {
    promesse = fn();
  });
  return promesse;
}

function $(selecteur: string): HTMLElement {
  const trouve = document.querySelector<HTMLElement>(selecteur);
  if (!trouve) throw new Error(`rien ne répond à ${selecteur}`);
  return trouve;
}

function boutons(): HTMLButtonElement[] {
  return [...document.querySelectorAll<HTMLButtonElement>(".prompt-box button")];
}

function cliquer(el: Element): void {
  act(() => {
    (el as HTMLElement).click();
  });
}

function taper(champ: HTMLInputElement, texte: string): void {
  act(() => {
    // React tracks the value it set; go through the native setter as typing does.
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(champ, texte);
    champ.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Presses a key on `cible`; returns whether the press was marked handled. */
function presser(cible: Element, key: string): boolean {
  const evenement = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  act(() => {
    cible.dispatchEvent(evenement);
  });
  return evenement.defaultPrevented;
}

let courant: Monte | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  courant?.fin();
  courant = null;
  langueDEssai(null);
});

describe("prompt", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["   ", null],
    ["\t\n ", null],
    ["  Anatomie  ", "Anatomie"],
    ["Cardio  S1", "Cardio  S1"],
  ])("trims %j to %j", (texte, attendu) => {
    expect(reponseSaisie(texte)).toBe(attendu);
  });

  it.each<[string, string | null]>([
    ["   ", null],
    ["  Annales 2024 ", "Annales 2024"],
  ])("submitted with %j answers %j", async (texte, attendu) => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.saisir({ title: "Nouvelle série", placeholder: "Annales…", defaultValue: "x" }));
    const champ = $(".prompt-box input") as HTMLInputElement;
    expect(champ.value).toBe("x");
    expect(champ.placeholder).toBe("Annales…");
    expect(document.activeElement).toBe(champ);
    taper(champ, texte);
    act(() => {
      champ.form?.requestSubmit();
    });
    await expect(reponse).resolves.toBe(attendu);
    expect(document.querySelector(".prompt-overlay")).toBeNull();
  });

  it("a plain text is the title; cancel always reads Annuler; Escape in the field answers null and is marked handled", async () => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.saisir("Nom du rangement"));
    expect($(".prompt-box").getAttribute("aria-labelledby")).toBe($(".prompt-titre").id);
    expect($(".prompt-titre").textContent).toBe("Nom du rangement");
    expect(boutons().map((b) => b.textContent)).toEqual(["Annuler", "OK"]);
    expect(presser($(".prompt-box input"), "Escape")).toBe(true);
    await expect(reponse).resolves.toBeNull();
  });

  it("an overlay click cancels, a click inside the box does not", async () => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.saisir({ title: "T", defaultValue: "garde", okLabel: "Renommer" }));
    cliquer($(".prompt-titre"));
    expect(document.querySelector(".prompt-overlay")).not.toBeNull();
    cliquer($(".prompt-overlay"));
    await expect(reponse).resolves.toBeNull();
  });

  it("a new prompt opens empty after the last one was answered with text", async () => {
    const { services, monte } = page();
    courant = monte;
    const premiere = demander(() => services.saisir("Un"));
    taper($(".prompt-box input") as HTMLInputElement, "texte");
    cliquer(boutons()[1]);
    await expect(premiere).resolves.toBe("texte");
    const seconde = demander(() => services.saisir("Deux"));
    expect(($(".prompt-box input") as HTMLInputElement).value).toBe("");
    cliquer(boutons()[0]);
    await expect(seconde).resolves.toBeNull();
  });
});

describe("confirm", () => {
  it("answers true from the focused confirm button, drawn as danger when asked", async () => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() =>
      services.confirmer({ title: "Supprimer ?", message: "Action irréversible.", okLabel: "Supprimer", danger: true }),
    );
    expect($(".prompt-message").textContent).toBe("Action irréversible.");
    const [annuler, ok] = boutons();
    expect(annuler.className).toBe("link");
    expect(ok.textContent).toBe("Supprimer");
    expect(ok.classList.contains("danger")).toBe(true);
    expect(document.activeElement).toBe(ok);
    cliquer(ok);
    await expect(reponse).resolves.toBe(true);
  });

  it("has its default labels, ignores Escape, and answers false on cancel", async () => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.confirmer("Continuer ?"));
    expect(boutons().map((b) => b.textContent)).toEqual(["Annuler", "Confirmer"]);
    expect(boutons()[1].classList.contains("danger")).toBe(false);
    expect(presser(boutons()[1], "Escape")).toBe(false);
    expect(document.querySelector(".prompt-overlay")).not.toBeNull();
    cliquer(boutons()[0]);
    await expect(reponse).resolves.toBe(false);
  });

  it("speaks English in an English page", async () => {
    langueDEssai("en");
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.confirmer("Supprimer ?"));
    expect(boutons().map((b) => b.textContent)).toEqual(["Cancel", "Confirm"]);
    cliquer($(".prompt-overlay"));
    await expect(reponse).resolves.toBe(false);
  });
});

describe("choice", () => {
  const options = [
    { valeur: 1, libelle: "Fusionner", aide: "Garde les deux" },
    { valeur: 2, libelle: "Remplacer" },
  ];

  it("answers the chosen value; the first option has the focus", async () => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.choisir({ title: "Et ensuite ?", options, cancelLabel: "Plus tard" }));
    const items = [...document.querySelectorAll<HTMLButtonElement>(".prompt-choix .prompt-choix-item")];
    expect(items.map((b) => b.textContent)).toEqual(["FusionnerGarde les deux", "Remplacer"]);
    expect(document.activeElement).toBe(items[0]);
    expect(boutons().at(-1)?.textContent).toBe("Plus tard");
    cliquer(items[1]);
    await expect(reponse).resolves.toBe(2);
  });

  it("Escape anywhere in the box answers null and is marked handled", async () => {
    const { services, monte } = page();
    courant = monte;
    const reponse = demander(() => services.choisir({ title: "?", options }));
    expect(boutons().at(-1)?.textContent).toBe("Annuler");
    expect(presser($(".prompt-titre"), "Escape")).toBe(true);
    await expect(reponse).resolves.toBeNull();
  });
});

describe("several dialogs", () => {
  it("draws the prompt above the confirm, and the confirm above the choice", async () => {
    const { services, monte } = page();
    courant = monte;
    const choix = demander(() => services.choisir({ title: "choix", options: [{ valeur: "a", libelle: "A" }] }));
    const confirmation = demander(() => services.confirmer("confirmation"));
    const saisie = demander(() => services.saisir("saisie"));
    const ordre = [...document.querySelectorAll(".prompt-overlay .prompt-titre")].map((t) => t.textContent);
    expect(ordre).toEqual(["choix", "confirmation", "saisie"]);
    cliquer(document.querySelectorAll(".prompt-overlay")[2]);
    cliquer(document.querySelectorAll(".prompt-overlay")[1]);
    cliquer(document.querySelectorAll(".prompt-overlay")[0]);
    await expect(Promise.all([choix, confirmation, saisie])).resolves.toEqual([null, false, null]);
  });

  it("a second request of a kind replaces the first, which gets the cancel answer", async () => {
    const { services, monte } = page();
    courant = monte;
    const premiere = demander(() => services.confirmer("un"));
    const seconde = demander(() => services.confirmer("deux"));
    await expect(premiere).resolves.toBe(false);
    expect(document.querySelectorAll(".prompt-overlay")).toHaveLength(1);
    expect($(".prompt-titre").textContent).toBe("deux");
    cliquer(boutons()[1]);
    await expect(seconde).resolves.toBe(true);
  });

  it("a provider that goes away cancels what it shows", async () => {
    const { services, monte } = page();
    const reponse = demander(() => services.saisir("x"));
    monte.fin();
    await expect(reponse).resolves.toBeNull();
  });
});

describe("outside a provider", () => {
  it("answers at once: false, null, null", async () => {
    const { services, monte } = page(false);
    courant = monte;
    await expect(services.confirmer("?")).resolves.toBe(false);
    await expect(services.saisir("?")).resolves.toBeNull();
    await expect(services.choisir({ title: "?", options: [{ valeur: 1, libelle: "un" }] })).resolves.toBeNull();
    expect(document.querySelector(".prompt-overlay")).toBeNull();
  });
});

describe("on a touch screen", () => {
  it("moves the focus into the gesture before the box appears, then to the field", async () => {
    const { services, monte } = page();
    courant = monte;
    const bouton = document.createElement("button");
    document.body.append(bouton);
    bouton.focus();
    window.dispatchEvent(Object.assign(new Event("pointerdown"), { pointerType: "touch" }));
    let focaliseAvant: Element | null = null;
    let reponse!: Promise<string | null>;
    act(() => {
      reponse = services.saisir("Nom");
      focaliseAvant = document.activeElement;
    });
    expect(focaliseAvant).toBe($(".prompt-relais"));
    expect(document.activeElement).toBe($(".prompt-box input"));
    cliquer(boutons()[0]);
    await expect(reponse).resolves.toBeNull();
    bouton.remove();
  });

  it("leaves the focus alone with a mouse", () => {
    const { services, monte } = page();
    courant = monte;
    window.dispatchEvent(Object.assign(new Event("pointerdown"), { pointerType: "mouse" }));
    let focaliseAvant: Element | null = null;
    act(() => {
      void services.saisir("Nom");
      focaliseAvant = document.activeElement;
    });
    expect(focaliseAvant).toBe(document.body);
  });
});
