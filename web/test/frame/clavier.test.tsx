// @vitest-environment jsdom
// Keys that belong to the whole page: Escape (going back, closing panels) and
// Backspace, and the on-screen keyboard guard of touch laptops.
import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { BrowserRouter, useLocation, useNavigate, type NavigateFunction } from "react-router";
import { installerRetourSurEchap, retourSurEchap, type NavigationEchap } from "../../src/frame/echap";
import { enregistrerFermeture, fermerSurEchap } from "../../src/lib/echap";
import { gardeRetourArriere, sansClavierEcran } from "../../src/frame/clavier";
import { agir, dessiner } from "./outils";

const nettoyages: Array<() => void> = [];
afterEach(() => {
  while (nettoyages.length) nettoyages.pop()?.();
  document.body.replaceChildren();
});

function element(html: string): HTMLElement {
  const boite = document.createElement("div");
  boite.innerHTML = html;
  document.body.append(boite);
  return boite.firstElementChild as HTMLElement;
}

function touche(cible: EventTarget, key: string, options: KeyboardEventInit = {}): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...options });
  cible.dispatchEvent(e);
  return e;
}

const deferral = () => new Promise((r) => setTimeout(r, 0));

describe("page-wide Escape", () => {
  function navigation(premiere: boolean, chemin: string) {
    const faits: string[] = [];
    const nav: NavigationEchap = {
      premierePage: () => premiere,
      chemin: () => chemin,
      accueil: () => faits.push("accueil"),
      reculer: () => faits.push("reculer"),
    };
    nettoyages.push(installerRetourSurEchap(nav));
    return faits;
  }

  it.each<[string, boolean, string, string[]]>([
    ["goes back one step", false, "/qcm", ["reculer"]],
    ["goes home from the window's first page", true, "/library", ["accueil"]],
    ["does nothing on the first page when already home", true, "/", []],
  ])("%s", async (_cas, premiere, chemin, attendu) => {
    const faits = navigation(premiere, chemin);
    touche(document.body, "Escape");
    expect(faits).toEqual([]); // only after the other handlers had their turn
    await deferral();
    expect(faits).toEqual(attendu);
  });

  it.each<[string, () => EventTarget, KeyboardEventInit]>([
    ["another key", () => document.body, {}],
    ["a held key", () => document.body, { repeat: true }],
    ["a press typed in a field", () => element("<input>"), {}],
    ["a press in an editable area", () => element("<div contenteditable><span>x</span></div>").firstElementChild!, {}],
    ["a press while an overlay is open", () => (element('<div class="cmdk-overlay"></div>'), document.body), {}],
    ["a press while a dialog is open", () => (element('<div role="dialog"></div>'), document.body), {}],
  ])("ignores %s", async (cas, cible, options) => {
    const faits = navigation(false, "/qcm");
    touche(cible(), cas === "another key" ? "Enter" : "Escape", options);
    await deferral();
    expect(faits).toEqual([]);
  });

  it("leaves a press alone once a panel has handled it", async () => {
    const faits = navigation(false, "/qcm");
    const fermer = vi.fn();
    nettoyages.push(enregistrerFermeture(fermer));
    touche(document.body, "Escape");
    await deferral();
    expect(fermer).toHaveBeenCalledTimes(1);
    expect(faits).toEqual([]);
  });
});

describe("page-wide Escape in the window's router", () => {
  it("goes back through the window's history, then home from its first page", async () => {
    history.replaceState(null, "", "/library");
    let naviguer!: NavigateFunction;
    let chemin = "";
    function Sonde() {
      retourSurEchap();
      naviguer = useNavigate();
      chemin = useLocation().pathname;
      return null;
    }
    const d = dessiner(
      <BrowserRouter>
        <Sonde />
      </BrowserRouter>,
    );
    nettoyages.push(() => d.fin());
    // history.back() lands later through popstate: wait for the path, not for a fixed time.
    const echap = (attendu: string) => agir(async () => {
      touche(document.body, "Escape");
      for (let i = 0; i < 1000 && chemin !== attendu; i++) await new Promise((r) => setTimeout(r, 5));
      await deferral();
    });

    await agir(() => naviguer("/qcm"));
    expect(chemin).toBe("/qcm");
    await echap("/library");
    expect(chemin).toBe("/library");
    await echap("/"); // the window's first page: home
    expect(chemin).toBe("/");
    expect(location.pathname).toBe("/");
    await echap("/"); // home in place of the first page: nothing more
    expect(chemin).toBe("/");
  }, 60000);
});

describe("fermerSurEchap", () => {
  it("closes the innermost open panel first, one per press, and nothing while a prompt is open", async () => {
    function Panneau({ nom, enfant }: { nom: string; enfant?: React.ReactNode }) {
      const [ouvert, setOuvert] = useState(true);
      fermerSurEchap(() => setOuvert(false), ouvert);
      return ouvert ? (
        <div data-panneau={nom}>
          {nom}
          {enfant}
        </div>
      ) : null;
    }
    const d = dessiner(<Panneau nom="dehors" enfant={<Panneau nom="dedans" />} />);
    nettoyages.push(() => d.fin());
    const ouverts = () => [...d.conteneur.querySelectorAll("[data-panneau]")].map((p) => p.getAttribute("data-panneau"));

    const invite = element('<div class="prompt-overlay"></div>');
    await agir(() => void touche(document.body, "Escape"));
    expect(ouverts()).toEqual(["dehors", "dedans"]);
    invite.remove();

    let e!: KeyboardEvent;
    await agir(() => void (e = touche(document.body, "Escape")));
    expect(ouverts()).toEqual(["dehors"]);
    expect(e.defaultPrevented).toBe(true);
    await agir(() => void touche(document.body, "Escape"));
    expect(ouverts()).toEqual([]);
    // Nobody left: the press stays unhandled.
    await agir(() => void (e = touche(document.body, "Escape")));
    expect(e.defaultPrevented).toBe(false);
  });

  it("leaves a press that someone already handled", () => {
    const fermer = vi.fn();
    nettoyages.push(enregistrerFermeture(fermer));
    const champ = element("<input>");
    champ.addEventListener("keydown", (e) => e.preventDefault());
    touche(champ, "Escape");
    expect(fermer).not.toHaveBeenCalled();
  });
});

describe("Backspace", () => {
  it.each<[string, string, boolean]>([
    ["a button", "<button>b</button>", true],
    ["the page background", "<div>fond</div>", true],
    ["a text field", "<input>", false],
    ["a text area", "<textarea></textarea>", false],
    ["an editable area", "<div contenteditable>x</div>", false],
  ])("on %s: navigation prevented = %s", (_cas, html, empeche) => {
    nettoyages.push(gardeRetourArriere());
    expect(touche(element(html), "Backspace").defaultPrevented).toBe(empeche);
    expect(touche(element(html), "a").defaultPrevented).toBe(false);
  });
});

describe("sansClavierEcran", () => {
  function pointeur(cible: Element, pointerType: string): void {
    cible.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, pointerType }));
  }

  it("keeps the on-screen keyboard shut for a mouse click and opens it for a finger", () => {
    nettoyages.push(sansClavierEcran(document, { pointsTactiles: 10, evenementsPointeur: true }));
    const champ = element('<input inputmode="decimal">');
    const sans = element("<textarea></textarea>");

    pointeur(champ, "mouse");
    expect(champ.getAttribute("inputmode")).toBe("none");
    pointeur(champ, "touch");
    expect(champ.getAttribute("inputmode")).toBe("decimal");

    // Focus after a mouse press: silenced; losing focus: its own value back.
    pointeur(document.body, "mouse");
    sans.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    expect(sans.getAttribute("inputmode")).toBe("none");
    sans.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    expect(sans.hasAttribute("inputmode")).toBe(false);

    // Fields that raise no keyboard are left alone.
    const case_ = element('<input type="checkbox">');
    const lecture = element("<input readonly>");
    pointeur(case_, "mouse");
    pointeur(lecture, "mouse");
    expect(case_.hasAttribute("inputmode") || lecture.hasAttribute("inputmode")).toBe(false);
  });

  it("does nothing on a device without touch points", () => {
    nettoyages.push(sansClavierEcran(document, { pointsTactiles: 0, evenementsPointeur: true }));
    const champ = element("<input>");
    pointeur(champ, "mouse");
    expect(champ.hasAttribute("inputmode")).toBe(false);
  });
});
