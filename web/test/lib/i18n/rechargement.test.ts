// @vitest-environment jsdom
// The stored preference and the reload of the windows when it changes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { choisirLangue, initLangue, langueCourante, langueDEssai, preferenceLangue } from "../../../src/lib/i18n";
import { setVaultRoot, vaultRoot } from "../../../src/lib/bridge";

const recharger = vi.fn();

beforeEach(() => {
  localStorage.clear();
  recharger.mockClear();
  vi.stubGlobal("location", { reload: recharger });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  langueDEssai(null);
});

describe("choisirLangue", () => {
  it.each([
    ["fr", "fr", "fr"],
    ["en", "en", "en"],
    ["auto", null, "auto"],
  ] as const)("%s stores %j and reloads", (choix, stocke, preference) => {
    localStorage.setItem("velunara.langue", "en");
    choisirLangue(choix);
    expect(localStorage.getItem("velunara.langue")).toBe(stocke);
    expect(preferenceLangue()).toBe(preference);
    expect(recharger).toHaveBeenCalledOnce();
  });

  it("reads any other stored value as auto", () => {
    localStorage.setItem("velunara.langue", "de");
    expect(preferenceLangue()).toBe("auto");
  });

  it("still reloads when storage refuses the write", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("quota", "QuotaExceededError");
    });
    choisirLangue("en");
    expect(recharger).toHaveBeenCalledOnce();
  });
});

describe("initLangue", () => {
  function autreFenetre(cle: string | null, valeur: string | null): void {
    if (cle !== null) {
      if (valeur === null) localStorage.removeItem(cle);
      else localStorage.setItem(cle, valeur);
    }
    window.dispatchEvent(new StorageEvent("storage", { key: cle, newValue: valeur }));
  }

  it("marks the document and reloads only when the resolved language changes", () => {
    langueDEssai("fr");
    const arreter = initLangue();
    expect(document.documentElement.lang).toBe(langueCourante());
    autreFenetre("velunara.langue", "fr");
    autreFenetre("autre.cle", "en");
    expect(recharger).not.toHaveBeenCalled();
    autreFenetre("velunara.langue", "en");
    expect(recharger).toHaveBeenCalledOnce();
    arreter();
    autreFenetre("velunara.langue", "fr");
    autreFenetre("velunara.langue", "en");
    expect(recharger).toHaveBeenCalledOnce();
  });

  it("follows a preference removed elsewhere back to the device's language", () => {
    vi.stubGlobal("navigator", { languages: ["en-US"], language: "en-US" });
    localStorage.setItem("velunara.langue", "fr");
    langueDEssai("fr");
    const arreter = initLangue();
    autreFenetre(null, null);
    localStorage.clear();
    autreFenetre(null, null);
    expect(recharger).toHaveBeenCalledOnce();
    arreter();
  });
});

describe("the remembered vault folder", () => {
  it("is stored under corvith.vaultRoot", () => {
    expect(vaultRoot()).toBeNull();
    setVaultRoot("/home/u/Velunara");
    expect(localStorage.getItem("corvith.vaultRoot")).toBe("/home/u/Velunara");
    expect(vaultRoot()).toBe("/home/u/Velunara");
  });

  it("swallows storage refusals", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("refusé", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("refusé", "SecurityError");
    });
    expect(() => setVaultRoot("/x")).not.toThrow();
    expect(vaultRoot()).toBeNull();
  });
});
