// @vitest-environment jsdom
// Secondary windows: their addresses, their labels, how the page opens and
// closes them, and the start-up step of a route window.
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  estFenetreSecondaire,
  fermerFenetre,
  lireFenetre,
  nouvelleEtiquette,
  ouvrirFenetre,
  preparerFenetreRoute,
  urlFenetre,
  type VueFenetre,
} from "../../src/lib/fenetres";
import { installerTransport } from "../../src/lib/shell";
import { transportEssai, type Repondeur } from "../transport-essai";

afterEach(() => {
  installerTransport(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
  history.replaceState(null, "", "/");
  delete (window as { __VELUNARA__?: unknown }).__VELUNARA__;
});

describe("lireFenetre", () => {
  it.each<[string, string, VueFenetre | null]>([
    ["a workshop window", "?fenetre=atelier&doc=d1", { type: "atelier", doc: "d1" }],
    ["a workshop window on a page", "?fenetre=atelier&doc=d1&page=12", { type: "atelier", doc: "d1", page: 12 }],
    ["page 0 is no page", "?fenetre=atelier&doc=d1&page=0", { type: "atelier", doc: "d1" }],
    ["page abc is no page", "?fenetre=atelier&doc=d1&page=abc", { type: "atelier", doc: "d1" }],
    ["an empty page is no page", "?fenetre=atelier&doc=d1&page=", { type: "atelier", doc: "d1" }],
    ["page Infinity is no page", "?fenetre=atelier&doc=d1&page=Infinity", { type: "atelier", doc: "d1" }],
    ["a workshop window without a document", "?fenetre=atelier&page=2", null],
    ["a workshop window with an empty document", "?fenetre=atelier&doc=", null],
    ["a route window", "?fenetre=route&chemin=%2Fplanning", { type: "route", chemin: "/planning" }],
    [
      "a route keeping its query",
      "?fenetre=route&chemin=%2Fqcm%3Fserie%3Ds1%26vue%3Dedition",
      { type: "route", chemin: "/qcm?serie=s1&vue=edition" },
    ],
    ["a route to another host", "?fenetre=route&chemin=%2F%2Fexemple.org%2Fx", null],
    ["a route that is not a path", "?fenetre=route&chemin=javascript%3Aalert(1)", null],
    ["a route with no path", "?fenetre=route", null],
    ["an unknown kind", "?fenetre=reglages&chemin=%2F", null],
    ["no query", "", null],
  ])("%s", (_cas, search, attendu) => {
    expect(lireFenetre(search)).toEqual(attendu);
  });

  it("reads the current address by default", () => {
    history.replaceState(null, "", "/?fenetre=atelier&doc=abc&page=3");
    expect(lireFenetre()).toEqual({ type: "atelier", doc: "abc", page: 3 });
  });
});

describe("urlFenetre", () => {
  it.each<[string, VueFenetre, string]>([
    ["a workshop window without a page", { type: "atelier", doc: "d 1" }, "/?fenetre=atelier&doc=d+1"],
    ["a workshop window on a page", { type: "atelier", doc: "d1", page: 4 }, "/?fenetre=atelier&doc=d1&page=4"],
    ["a route with a query", { type: "route", chemin: "/qcm?serie=s1&x=é" }, "/?fenetre=route&chemin=%2Fqcm%3Fserie%3Ds1%26x%3D%C3%A9"],
  ])("%s", (_cas, vue, attendu) => {
    expect(urlFenetre(vue)).toBe(attendu);
    // The address reads back as the view it was made from.
    expect(lireFenetre(attendu.slice(1))).toEqual(vue);
  });
});

describe("window labels", () => {
  it("have the form fenetre-<time in base 36>-<counter>-<random part>", () => {
    const t = 1_700_000_000_000;
    expect(nouvelleEtiquette(t)).toMatch(new RegExp(`^fenetre-${t.toString(36)}-\\d+-[0-9a-z]{8}$`));
  });

  it("never collide within a page or across pages in the same millisecond", async () => {
    const t = 1_700_000_000_000;
    const etiquettes = new Set<string>();
    for (let page = 0; page < 20; page++) {
      // A new page counts from 0 again: only the random part keeps them apart.
      vi.resetModules();
      const { nouvelleEtiquette: etiquetteDeLaPage } = await import("../../src/lib/fenetres");
      for (let i = 0; i < 5; i++) etiquettes.add(etiquetteDeLaPage(t));
    }
    expect(etiquettes.size).toBe(100);
  });
});

describe("ouvrirFenetre", () => {
  function shell(repondre: Repondeur) {
    const transport = transportEssai(repondre);
    installerTransport(transport);
    return transport;
  }

  it("asks the shell for a 1100 × 900 window with drops left to the page, and says true once created", async () => {
    const transport = shell(() => null);
    await expect(ouvrirFenetre({ type: "atelier", doc: "d1", page: 2 }, "Cardio — poly")).resolves.toBe(true);
    expect(transport.envois).toHaveLength(1);
    const { cmd, args } = transport.envois[0];
    expect(cmd).toBe("plugin:webview|create_webview_window");
    expect(args).toEqual({
      label: expect.stringMatching(/^fenetre-/),
      url: "/?fenetre=atelier&doc=d1&page=2",
      title: "Cardio — poly",
      width: 1100,
      height: 900,
      resizable: true,
      dragDropEnabled: false,
    });
  });

  it("says false and logs when the shell refuses", async () => {
    shell(() => {
      throw "étiquette de fenêtre refusée : x";
    });
    const journal = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(ouvrirFenetre({ type: "route", chemin: "/qcm" }, "Velunara")).resolves.toBe(false);
    expect(journal).toHaveBeenCalledWith("[fenetres] création refusée", "étiquette de fenêtre refusée : x");
  });

  it("presumes the window opened when the shell stays silent for 4 s", async () => {
    vi.useFakeTimers();
    shell(() => new Promise(() => {}));
    let reponse: boolean | undefined;
    void ouvrirFenetre({ type: "route", chemin: "/" }, "Velunara").then((r) => (reponse = r));
    await vi.advanceTimersByTimeAsync(3999);
    expect(reponse).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(reponse).toBe(true);
  });

  it("says false outside the program", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(ouvrirFenetre({ type: "route", chemin: "/" }, "Velunara")).resolves.toBe(false);
  });
});

describe("fermerFenetre", () => {
  it("asks the shell, and closes the page's window directly when the shell cannot", async () => {
    const fermer = vi.spyOn(window, "close").mockImplementation(() => {});
    const transport = transportEssai(() => null);
    installerTransport(transport);
    await fermerFenetre();
    expect(transport.envois.map((e) => e.cmd)).toEqual(["plugin:window|close"]);
    expect(fermer).not.toHaveBeenCalled();
    installerTransport(null);
    await fermerFenetre();
    expect(fermer).toHaveBeenCalledOnce();
  });
});

describe("start-up of a route window", () => {
  async function pageFraiche() {
    vi.resetModules();
    return import("../../src/lib/fenetres");
  }

  it("goes to its route without a history entry, and stays secondary", async () => {
    history.replaceState(null, "", "/?fenetre=route&chemin=%2Fplanning%3Fvue%3Dmois");
    const f = await pageFraiche();
    const longueur = history.length;
    expect(f.preparerFenetreRoute()).toEqual({ type: "route", chemin: "/planning?vue=mois" });
    expect(location.pathname + location.search).toBe("/planning?vue=mois");
    expect(history.length).toBe(longueur);
    expect(f.estFenetreSecondaire()).toBe(true);
  });

  it.each([
    ["another host", "/?fenetre=route&chemin=%2F%2Fexemple.org%2F"],
    ["no leading slash", "/?fenetre=route&chemin=planning"],
  ])("ignores a route to %s", async (_cas, adresse) => {
    history.replaceState(null, "", adresse);
    const f = await pageFraiche();
    expect(f.preparerFenetreRoute()).toBeNull();
    expect(location.pathname + location.search).toBe(adresse);
  });

  it("is secondary by its label even after a reload at its rewritten address", async () => {
    history.replaceState(null, "", "/planning");
    expect((await pageFraiche()).estFenetreSecondaire()).toBe(false);
    Object.defineProperty(window, "__VELUNARA__", { value: { label: "main" }, configurable: true });
    expect((await pageFraiche()).estFenetreSecondaire()).toBe(false);
    Object.defineProperty(window, "__VELUNARA__", { value: { label: "fenetre-lx-0-ab" }, configurable: true });
    expect((await pageFraiche()).estFenetreSecondaire()).toBe(true);
  });

  it("a workshop window is secondary by its address", () => {
    history.replaceState(null, "", "/?fenetre=atelier&doc=d1");
    expect(estFenetreSecondaire()).toBe(true);
    expect(preparerFenetreRoute()).toBeNull();
  });
});
