// The body's font list kept to the families the system has: the families
// read from a CSS list, and which ones a measure finds absent.
import { describe, expect, it } from "vitest";
import { famillesDeListe, listeAllegee } from "../../src/lib/polices";

const LISTE = `-apple-system, BlinkMacSystemFont, "SF Pro Text", "Segoe UI", Roboto, "Noto Sans", Cantarell, sans-serif`;

/**
 * An engine that draws a list in its first installed family: each installed
 * family (and each generic one) has its own width for the sample text.
 */
function moteur(installees: Record<string, number>): (liste: string) => number {
  const largeurs: Record<string, number> = { monospace: 100, serif: 90, "sans-serif": 80, ...installees };
  return (liste) => {
    for (const f of famillesDeListe(liste)) {
      const l = largeurs[f.replace(/^["']|["']$/g, "")];
      if (l !== undefined) return l;
    }
    return largeurs.serif;
  };
}

describe("famillesDeListe", () => {
  it.each([
    [LISTE, ["-apple-system", "BlinkMacSystemFont", '"SF Pro Text"', '"Segoe UI"', "Roboto", '"Noto Sans"', "Cantarell", "sans-serif"]],
    [`"Un, deux", 'trois,quatre' ,serif`, ['"Un, deux"', "'trois,quatre'", "serif"]],
    [" Roboto ,, ", ["Roboto"]],
    ["", []],
  ])("%s", (liste, attendu) => {
    expect(famillesDeListe(liste)).toEqual(attendu);
  });
});

describe("listeAllegee", () => {
  it.each([
    ["nothing installed: only the generic family stays", {}, "sans-serif"],
    ["installed families keep their place", { Roboto: 70, "Segoe UI": 75 }, `"Segoe UI", Roboto, sans-serif`],
    ["a family drawn like monospace is told apart by serif", { Cantarell: 100 }, "Cantarell, sans-serif"],
    ["a family drawn like serif is told apart by monospace", { "Noto Sans": 90 }, `"Noto Sans", sans-serif`],
  ])("%s", (_, installees, attendu) => {
    expect(listeAllegee(LISTE, moteur(installees))).toBe(attendu);
  });

  it("keeps a list whose families are all there, and answers null when the measure cannot tell", () => {
    const tout = { "-apple-system": 1, BlinkMacSystemFont: 2, "SF Pro Text": 3, "Segoe UI": 4, Roboto: 5, "Noto Sans": 6, Cantarell: 7 };
    expect(listeAllegee(LISTE, moteur(tout))).toBe(LISTE);
    expect(listeAllegee("sans-serif, system-ui", moteur({}))).toBe("sans-serif, system-ui");
    // Not laid out: every width 0.
    expect(listeAllegee(LISTE, () => 0)).toBeNull();
    // Both fallbacks drawn by one font.
    expect(listeAllegee(LISTE, moteur({ monospace: 90 }))).toBeNull();
  });
});
