// @vitest-environment jsdom
// The shell drawn around a page: navigation entries by module, the active
// entry, Ctrl+K, the title-bar tools by page, the layout slots; and the
// palette's keys, stale answers and opening a result.
import { act } from "react";
import { createPortal } from "react-dom";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AppShell, PaletteRecherche, type ResultatRecherche } from "../../../src/frame/cadre";
import { langueDEssai } from "../../../src/lib/i18n";
import { choisirModules, type ModuleId } from "../../../src/lib/modules";
import { emplacementBarreTitre, emplacementNavigation } from "../../../src/lib/widgets";
import { monter, type Monte } from "../../lib/rendu";

let monte: Monte | null = null;

beforeEach(() => {
  localStorage.clear();
  langueDEssai("fr");
  vi.stubGlobal("matchMedia", (media: string) => ({ media, matches: false, addEventListener() {}, removeEventListener() {} }));
});

afterEach(() => {
  monte?.fin();
  monte = null;
  vi.unstubAllGlobals();
  langueDEssai(null);
  choisirModules(["cours", "flashcards", "qcm", "planning", "j"]);
});

function Adresse() {
  const { pathname, search } = useLocation();
  return <output className="adresse">{pathname + search}</output>;
}

let rendusDeLaPage = 0;

function PageAvecEmplacements() {
  rendusDeLaPage++;
  const nav = emplacementNavigation();
  const titre = emplacementBarreTitre();
  return (
    <>
      <p className="contenu">page</p>
      {nav && createPortal(<ul className="navp" />, nav)}
      {titre && createPortal(<h1>Titre de page</h1>, titre)}
    </>
  );
}

async function dessiner(chemin: string, modules: readonly ModuleId[] = ["cours", "flashcards", "qcm", "planning", "j"]) {
  choisirModules(modules);
  monte = monter(
    <MemoryRouter initialEntries={[chemin]}>
      <Routes>
        <Route element={<AppShell reglages={<button className="reglages">Réglages</button>} />}>
          <Route path="*" element={<PageAvecEmplacements />} />
        </Route>
      </Routes>
      <Adresse />
    </MemoryRouter>,
  );
  // Let the countdown's data arrive inside act.
  await act(async () => {});
  return monte.conteneur;
}

const libelles = (c: HTMLElement) => [...c.querySelectorAll(".appnav-item")].map((e) => e.textContent);
const $ = (c: HTMLElement, s: string) => c.querySelector<HTMLElement>(s);

function ctrlK(options: KeyboardEventInit = { ctrlKey: true }): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key: "k", code: "KeyK", bubbles: true, cancelable: true, ...options });
  act(() => {
    window.dispatchEvent(e);
  });
  return e;
}

describe("AppShell", () => {
  it.each<[string, ModuleId[], string[]]>([
    ["all five", ["cours", "flashcards", "qcm", "planning", "j"], ["Tableau de bord", "Planning", "Cours", "Flashcards", "QCM"]],
    ["flashcards off hides the dashboard", ["cours", "qcm", "planning"], ["Planning", "Cours", "QCM"]],
    ["the planner stays with the J-method alone", ["j"], ["Planning"]],
    ["MCQs only", ["qcm"], ["QCM"]],
  ])("shows the navigation entries of the modules that are on: %s", async (_cas, modules, attendus) => {
    expect(libelles(await dessiner("/qcm", modules))).toEqual(attendus);
  });

  it.each([
    ["/", "Tableau de bord"],
    ["/planning/semaine", "Planning"],
    ["/library/semestre/s1", "Cours"],
    ["/flashcards/partiels", "Flashcards"],
  ])("marks the entry of %s active", async (chemin, actif) => {
    const c = await dessiner(chemin);
    expect([...c.querySelectorAll(".appnav-item.active")].map((e) => e.textContent)).toEqual([actif]);
    expect($(c, ".appnav-item.active")?.title).toBe(actif);
  });

  it("lays out the frame, fills the slots, and drops the obsolete navigation key", async () => {
    localStorage.setItem("corvith.navmode", "rail");
    const c = await dessiner("/");
    expect($(c, ".page > .shell > .shell-body > .appnav .brand .brand-nom")?.textContent).toBe("Velunara");
    expect($(c, ".appcol > .titlebar > .titlebar-page h1")?.textContent).toBe("Titre de page");
    expect($(c, ".appnav > .appnav-page > .navp")).not.toBeNull();
    expect($(c, ".appnav-foot .reglages")).not.toBeNull();
    expect($(c, ".appcol > .appmain .contenu")).not.toBeNull();
    expect(localStorage.getItem("corvith.navmode")).toBeNull();
  });

  it("fills the slots in the shell's first commit, and keeps their places across the compact layout", async () => {
    vi.stubGlobal("matchMedia", (media: string) => ({ media, matches: true, addEventListener() {}, removeEventListener() {} }));
    rendusDeLaPage = 0;
    const c = await dessiner("/");
    expect(rendusDeLaPage).toBe(1);
    const enfants = (s: string) => [...($(c, s)?.children ?? [])].map((e) => e.className);
    const enOrdre = ["brand", "appnav-list", "appnav-page", "appnav-foot"];
    expect(enfants(".appnav")).toEqual(enOrdre);
    expect(enfants(".titlebar")).toEqual(["titlebar-page", "titlebar-right"]);
    try {
      await act(async () => document.documentElement.classList.add("doigt"));
      expect(enfants(".appnav")).toEqual(["brand", "appnav-list"]);
      expect($(c, ".titlebar-right .reglages")).not.toBeNull();
      expect($(c, ".titlebar-page h1")?.textContent).toBe("Titre de page");
    } finally {
      await act(async () => document.documentElement.classList.remove("doigt"));
    }
    expect(enfants(".appnav")).toEqual(enOrdre);
    expect($(c, ".appnav-page > .navp")).not.toBeNull();
    expect(enfants(".titlebar")).toEqual(["titlebar-page", "titlebar-right"]);
  });

  it("offers search on home and the planner only, and only with courses on", async () => {
    expect($(await dessiner("/"), ".titlebar-search")?.textContent).toBe("Chercher un poly…");
    monte?.fin();
    expect($(await dessiner("/planning"), ".titlebar-search")).not.toBeNull();
    monte?.fin();
    expect($(await dessiner("/qcm"), ".titlebar-search")).toBeNull();
    monte?.fin();
    expect($(await dessiner("/", ["flashcards", "planning"]), ".titlebar-search")).toBeNull();
  });

  it("opens the last semester visited from the Cours entry", async () => {
    localStorage.setItem("corvith.lastSemester", "s42");
    const c = await dessiner("/");
    act(() => [...c.querySelectorAll<HTMLElement>(".appnav-item")].find((e) => e.textContent === "Cours")?.click());
    expect($(c, ".adresse")?.textContent).toBe("/library/semestre/s42");
  });

  it("toggles the palette with Ctrl+K or ⌘K while courses are on, and leaves the key alone otherwise", async () => {
    const c = await dessiner("/library");
    const e = ctrlK();
    expect(e.defaultPrevented).toBe(true);
    expect($(document.body, ".cmdk-overlay")).not.toBeNull();
    expect(document.activeElement).toBe($(c, ".cmdk-input"));
    ctrlK({ metaKey: true });
    expect($(document.body, ".cmdk-overlay")).toBeNull();
    expect(ctrlK({ shiftKey: true }).defaultPrevented).toBe(false);

    act(() => choisirModules(["qcm"]));
    const refusee = ctrlK();
    expect(refusee.defaultPrevented).toBe(false);
    expect($(document.body, ".cmdk-overlay")).toBeNull();
  });
});

describe("PaletteRecherche", () => {
  const resultat = (id: string, href: string): ResultatRecherche => ({ kind: "document", id, label: `Titre ${id}`, context: "A › B", href, score: 100 });

  function palette(source: (q: string) => Promise<ResultatRecherche[]>) {
    const fermetures: number[] = [];
    function Ecran() {
      return (
        <>
          <PaletteRecherche open onClose={() => fermetures.push(1)} source={source} />
          <Adresse />
        </>
      );
    }
    monte = monter(
      <MemoryRouter initialEntries={["/"]}>
        <Ecran />
      </MemoryRouter>,
    );
    return { c: monte.conteneur, fermetures };
  }

  async function taper(c: HTMLElement, texte: string) {
    const champ = c.querySelector<HTMLInputElement>(".cmdk-input")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(champ, texte);
      champ.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }

  function touche(key: string): KeyboardEvent {
    const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
    act(() => {
      window.dispatchEvent(e);
    });
    return e;
  }

  it("moves with the arrows within the rows and opens the selected one with Enter", async () => {
    const { c, fermetures } = palette(async () => [resultat("a", "/library"), resultat("b", "/library/matiere/m1"), resultat("c", "/library/groupe/c1?doc=d")]);
    await taper(c, "ti");
    const choisie = () => c.querySelector(".cmdk-item.on .cmdk-titre")?.textContent;
    expect(choisie()).toBe("Titre a");
    expect(touche("ArrowUp").defaultPrevented).toBe(true);
    expect(choisie()).toBe("Titre a");
    touche("ArrowDown");
    touche("ArrowDown");
    touche("ArrowDown");
    expect(choisie()).toBe("Titre c");
    expect(c.querySelector(".cmdk-item.on .cmdk-genre")?.textContent).toBe("Document");
    expect(touche("Enter").defaultPrevented).toBe(true);
    expect(c.querySelector(".adresse")?.textContent).toBe("/library/groupe/c1?doc=d");
    expect(fermetures).toEqual([1]);
    expect(touche("Escape").defaultPrevented).toBe(true);
    expect(fermetures).toEqual([1, 1]);
  });

  it("asks for one more character, says when nothing matches, and drops answers that arrive late", async () => {
    const attentes = new Map<string, (r: ResultatRecherche[]) => void>();
    const { c } = palette((q) => new Promise((resoudre) => attentes.set(q.trim(), resoudre)));
    await taper(c, " r ");
    expect(c.querySelector(".cmdk-vide")?.textContent).toBe("Encore un caractère…");
    await taper(c, "re");
    await taper(c, "rei");
    await act(async () => attentes.get("rei")?.([]));
    expect(c.querySelector(".cmdk-vide")?.textContent).toBe("Aucun résultat pour « rei ».");
    // The answer to "re" comes last and is ignored.
    await act(async () => attentes.get("re")?.([resultat("vieux", "/library")]));
    expect(c.querySelector(".cmdk-item")).toBeNull();
  });
});
