// The device language rule and the language a page takes when it loads.
import { describe, expect, it } from "vitest";
import { langueAuChargement, langueDeLAppareil, PAYS_FRANCOPHONES, tagsDeLAppareil } from "../../../src/lib/i18n/langue";

describe("langueDeLAppareil", () => {
  it.each<[string[], "fr" | "en"]>([
    [[], "fr"],
    [[""], "fr"],
    [["fr"], "fr"],
    [["FR-ca"], "fr"],
    [["fr_BE"], "fr"],
    [["en-US", "fr-FR"], "fr"],
    [["de-DE", "fr"], "fr"],
    [["en-GB"], "en"],
    [["en-CA"], "fr"],
    [["en_ca"], "fr"],
    [["pt_BR"], "en"],
    [["es-419-CA"], "fr"],
    // Only the first two-letter subtag after the primary one counts.
    [["en-US-CA"], "en"],
    [["zh-Hant-TW"], "en"],
    [["ar-MA"], "fr"],
    [["en", ""], "en"],
    [["", "de"], "en"],
    // Three letters are not a country, and the primary subtag is never one.
    [["ca"], "en"],
    [["en-CAN"], "en"],
    [["i-klingon"], "en"],
    [["x-fr"], "fr"],
  ])("%j gives %s", (tags, attendu) => {
    expect(langueDeLAppareil(tags)).toBe(attendu);
  });

  it("knows the 45 French-speaking countries", () => {
    expect(PAYS_FRANCOPHONES).toHaveLength(45);
    expect(new Set(PAYS_FRANCOPHONES).size).toBe(45);
    for (const pays of PAYS_FRANCOPHONES) expect(langueDeLAppareil([`en-${pays.toLowerCase()}`])).toBe("fr");
  });
});

describe("tagsDeLAppareil", () => {
  it.each([
    [{ languages: ["en-US", "", "fr"], language: "de" }, ["en-US", "fr"]],
    [{ languages: [], language: "en-GB" }, ["en-GB"]],
    [{ language: "" }, []],
    [undefined, []],
  ])("%j gives %j", (nav, attendu) => {
    expect(tagsDeLAppareil(nav)).toEqual(attendu);
  });

  it("reads the system's list from the shell, not the web view's, which says the page's language", () => {
    const global = globalThis as { __VELUNARA__?: unknown };
    global.__VELUNARA__ = { label: "main", langues: ["de-DE", 3, "en-GB"] };
    try {
      expect(tagsDeLAppareil()).toEqual(["de-DE", "en-GB"]);
      expect(langueAuChargement({ getItem: () => null })).toBe("en");
    } finally {
      delete global.__VELUNARA__;
    }
  });
});

describe("langueAuChargement", () => {
  const stockage = (valeur: string | null) => ({ getItem: () => valeur });
  const refuse = {
    getItem(): string | null {
      throw new Error("SecurityError");
    },
  };
  it.each([
    ["a preference for English on a French device", stockage("en"), ["fr-FR"], "en"],
    ["a preference for French on an English device", stockage("fr"), ["en-US"], "fr"],
    ["another stored value", stockage("de"), ["en-US"], "en"],
    ["another stored value", stockage("auto"), ["de", "fr"], "fr"],
    ["no preference", stockage(null), ["en-CA"], "fr"],
    ["a refused storage", refuse, ["en-US"], "en"],
    ["no storage at all", undefined, [], "fr"],
  ])("%s follows the rule", (_cas, s, languages, attendu) => {
    expect(langueAuChargement(s, { languages })).toBe(attendu);
  });
});
