// Relative times of due dates and the letter diff of a typed answer.
import { describe, expect, it } from "vitest";
import { diffSaisie } from "../../../src/decks/revision/diff";
import { tempsRelatif } from "../../../src/decks/revision/temps";
import { tailleDePartiels } from "../../../src/decks/revision/seance";
import { langueDEssai } from "../../../src/lib/i18n";

const MIN = 60_000;
const H = 60 * MIN;
const J = 24 * H;

describe("tempsRelatif", () => {
  it.each<[number, string]>([
    [0, "1 min"],
    [-5 * MIN, "1 min"],
    [2 * MIN, "2 min"],
    [59 * MIN + 29_000, "59 min"],
    [59 * MIN + 31_000, "1 h"],
    [3 * H + 20 * MIN, "3 h"],
    [23 * H + 31 * MIN, "1 j"],
    [2 * J, "2 j"],
    [29 * J + 11 * H, "29 j"],
    [45 * J, "2 mois"],
    [344 * J, "11 mois"],
    [346 * J, "0.9 an"],
    [401 * J, "1.1 an"],
    [3 * 365 * J, "3.0 an"],
  ])("%d ms ahead reads %s", (delta, texte) => {
    const maintenant = Date.UTC(2025, 0, 10, 12);
    expect(tempsRelatif(maintenant + delta, maintenant)).toBe(texte);
  });

  it("is written in English in English", () => {
    langueDEssai("en");
    try {
      expect(tempsRelatif(2 * J, 0)).toBe("2 d");
      expect(tempsRelatif(401 * J, 0)).toBe("1.1 yr");
    } finally {
      langueDEssai(null);
    }
  });
});

describe("diffSaisie", () => {
  const lettres = (tape: string, attendu: string) => diffSaisie(tape, attendu).map((m) => `${m.genre}:${m.texte}`);

  it("shows an unaccented letter as wrong followed by the accented one as missing", () => {
    expect(lettres("femur", "fémur")).toEqual(["d-ok:f", "d-bad:e", "d-miss:é", "d-ok:mur"]);
  });

  it.each<[string, string, string[]]>([
    ["fémur", "fémur", ["d-ok:fémur"]],
    ["", "os", ["d-miss:os"]],
    ["os", "", ["d-bad:os"]],
    ["Femur", "fémur", ["d-bad:Fe", "d-miss:fé", "d-ok:mur"]],
    ["tibia", "tibias", ["d-ok:tibia", "d-miss:s"]],
    ["xtibia", "tibia", ["d-bad:x", "d-ok:tibia"]],
    // Code points, not UTF-16 units: one emoji is one letter.
    ["a😀b", "a😃b", ["d-ok:a", "d-bad:😀", "d-miss:😃", "d-ok:b"]],
  ])("%j against %j", (tape, attendu, attendus) => {
    expect(lettres(tape, attendu)).toEqual(attendus);
  });
});

describe("tailleDePartiels", () => {
  it.each<[string | null, number]>([
    [null, 300],
    ["", 300],
    ["abc", 300],
    ["40", 40],
    ["0", 1],
    ["900", 500],
    ["12.6", 13],
  ])("%j gives %d", (brut, n) => expect(tailleDePartiels(brut)).toBe(n));
});
