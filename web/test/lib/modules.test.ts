// @vitest-environment jsdom
// Module switches and study path: what a page reads from storage when it
// loads, and what a choice stores.
import { beforeEach, describe, expect, it, vi } from "vitest";

type Modules = typeof import("../../src/lib/modules");

/** A fresh page load over the current storage (in English, with its dictionary, as the start-up waits for it). */
async function charger(): Promise<Modules> {
  vi.resetModules();
  const modules = await import("../../src/lib/modules");
  await (await import("../../src/lib/i18n")).dictionnaireCharge();
  return modules;
}

// The page's language follows the stored preference; French unless a test says otherwise.
const TOUS = ["cours", "flashcards", "qcm", "planning", "j"];

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem("velunara.langue", "fr");
});

describe("reading the stored modules", () => {
  it.each<[string, string | null, string | null, string[], string | null, string | null]>([
    // case, stored list, flag, modules read, list afterwards, flag afterwards
    ["nothing stored", null, null, TOUS, null, null],
    ["an empty text", "", null, TOUS, "", null],
    ["invalid JSON", "[planning", null, TOUS, "[planning", null],
    ["not a list", '{"0":"qcm"}', "1", TOUS, '{"0":"qcm"}', "1"],
    ["planning before the J module", '["planning"]', null, ["planning", "j"], '["planning","j"]', "1"],
    ["planning after the upgrade", '["planning"]', "1", ["planning"], '["planning"]', "1"],
    ["planning with J already", '["j","planning"]', null, ["planning", "j"], '["j","planning"]', "1"],
    ["an unknown id", '["qcm","agenda"]', "1", ["qcm"], '["qcm","agenda"]', "1"],
    ["an unknown id before the upgrade", '["qcm","agenda"]', null, ["qcm"], '["qcm"]', "1"],
    ["only unknown ids", '["agenda"]', "1", TOUS, '["agenda"]', "1"],
    ["an empty list", "[]", "1", TOUS, "[]", "1"],
  ])("%s", async (_cas, stocke, drapeau, attendu, liste, drapeauApres) => {
    if (stocke !== null) localStorage.setItem("velunara.usage", stocke);
    if (drapeau !== null) localStorage.setItem("velunara.usage.j", drapeau);
    const m = await charger();
    expect(m.modulesActifs()).toEqual(attendu);
    expect(localStorage.getItem("velunara.usage")).toBe(liste);
    expect(localStorage.getItem("velunara.usage.j")).toBe(drapeauApres);
  });

  it("usageChoisi is true only for a non-empty choice", async () => {
    const m = await charger();
    expect(m.usageChoisi()).toBe(false);
    localStorage.setItem("velunara.usage", '["agenda"]');
    expect(m.usageChoisi()).toBe(false);
    localStorage.setItem("velunara.usage", '["qcm"]');
    expect(m.usageChoisi()).toBe(true);
  });

  it("a storage that refuses to be read gives all five, without an error", async () => {
    const lire = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("refusé", "SecurityError");
    });
    try {
      const m = await charger();
      expect(m.modulesActifs()).toHaveLength(5);
      expect(m.parcoursCourant()).toEqual({ filiere: null, etape: null });
    } finally {
      lire.mockRestore();
    }
  });
});

describe("choisirModules", () => {
  it.each<[string, string[], string[]]>([
    ["keeps canonical order", ["j", "qcm", "cours"], ["cours", "qcm", "j"]],
    ["drops unknown ids and repeats", ["qcm", "agenda", "qcm"], ["qcm"]],
    ["an empty choice enables all five", [], TOUS],
    ["a choice of only unknown ids enables all five", ["agenda"], TOUS],
  ])("%s", async (_cas, choix, attendu) => {
    const m = await charger();
    const { renderHook, agir } = await import("./rendu");
    const rendu = renderHook(() => m.modulesObserves());
    await agir(() => m.choisirModules(choix as Parameters<Modules["choisirModules"]>[0]));
    expect(m.modulesActifs()).toEqual(attendu);
    expect(rendu.valeur()).toEqual(attendu);
    expect(JSON.parse(localStorage.getItem("velunara.usage") ?? "null")).toEqual(attendu);
    expect(localStorage.getItem("velunara.usage.j")).toBe("1");
    rendu.fin();
    // Read again at the next load, unchanged.
    expect((await charger()).modulesActifs()).toEqual(attendu);
  });

  it("contientModule takes one module or a list", async () => {
    const { contientModule } = await charger();
    expect(contientModule(["qcm"], "qcm")).toBe(true);
    expect(contientModule(["qcm"], "cours")).toBe(false);
    expect(contientModule(["j"], ["planning", "j"])).toBe(true);
    expect(contientModule(["qcm"], ["planning", "j"])).toBe(false);
  });
});

describe("study path", () => {
  it.each<[string, string | null, { filiere: string | null; etape: string | null }]>([
    ["nothing stored", null, { filiere: null, etape: null }],
    ["invalid JSON", "{", { filiere: null, etape: null }],
    ["a valid path", '{"filiere":"medecine","etape":"externat"}', { filiere: "medecine", etape: "externat" }],
    ["a year of another field", '{"filiere":"droit","etape":"externat"}', { filiere: "droit", etape: null }],
    ["an unknown field", '{"filiere":"astrologie","etape":"licence"}', { filiere: null, etape: null }],
    ["a field with no years", '{"filiere":"autre","etape":"licence"}', { filiere: "autre", etape: null }],
  ])("%s", async (_cas, stocke, attendu) => {
    if (stocke !== null) localStorage.setItem("velunara.parcours", stocke);
    expect((await charger()).parcoursCourant()).toEqual(attendu);
  });

  it("choisirParcours validates, stores and announces", async () => {
    const m = await charger();
    const { renderHook, agir } = await import("./rendu");
    const rendu = renderHook(() => m.parcoursObserve());
    await agir(() => m.choisirParcours({ filiere: "lycee", etape: "master" }));
    expect(rendu.valeur()).toEqual({ filiere: "lycee", etape: null });
    expect(JSON.parse(localStorage.getItem("velunara.parcours") ?? "null")).toEqual({ filiere: "lycee", etape: null });
    rendu.fin();
  });

  it("derives the J default and the externat wording", async () => {
    const m = await charger();
    expect(["medecine", "sante", "droit", "lettres", "lycee", null].map(m.filiereAvecJ)).toEqual([
      true, true, true, false, null, null,
    ]);
    expect(m.libelleSuivreCours({ filiere: "medecine", etape: "externat" })).toBe("Ajouter des items");
    expect(m.libelleSuivreCours({ filiere: "medecine", etape: "internat" })).toBe("Suivre un cours");
    expect(m.libelleSuivreCours({ filiere: "sante", etape: "pass" })).toBe("Suivre un cours");
    localStorage.setItem("velunara.langue", "en");
    const anglais = await charger();
    expect(anglais.libelleSuivreCours({ filiere: "medecine", etape: "externat" })).toBe("Add items");
    expect(anglais.libelleSuivreCours({ filiere: null, etape: null })).toBe("Track a course");
  });
});
