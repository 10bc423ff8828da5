// The rhythm's pure rules: sequences, the next gap, one follow-up's schedule,
// J references, and the EDN list as shipped.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import {
  ITEMS_EDN,
  calendrierJ,
  chercherItems,
  ecartSuivant,
  jourPlus,
  joursEntre,
  labelItem,
  lireJRef,
  lireSequence,
  listeStockee,
  memeValeur,
  normaliserSequence,
  numeroEdn,
  texteSequence,
  type PassageJ,
} from "../../../src/cours/rythme";

const CLASSIQUE = [0, 1, 3, 7, 15, 30];
const p = (rang: number, jour: string, ressenti: PassageJ["ressenti"] = null): PassageJ => ({ rang, jour, ressenti });

describe("sequences", () => {
  it.each<[string, unknown, number[]]>([
    ["mixed values", [5, 3, 3, 0, -1, 400, "7", 2.9], [0, 2, 3, 5, 7]],
    ["a text", "0 1 3", CLASSIQUE],
    ["an empty list", [], CLASSIQUE],
    ["J0 alone", [0], CLASSIQUE],
    ["twenty values", Array.from({ length: 20 }, (_, i) => i + 1), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]],
    ["not finite", [Number.NaN, Infinity, 4, null, {}], [0, 4]],
    ["365 kept", [365, 366], [0, 365]],
  ])("normaliserSequence: %s", (_, valeurs, attendu) => {
    expect(normaliserSequence(valeurs)).toEqual(attendu);
  });

  it("reads every run of digits of a text, and writes it back", () => {
    expect(lireSequence("J2 J5 J5 J400")).toEqual([0, 2, 5]);
    expect(lireSequence("J0 J1 J3 J7")).toEqual([0, 1, 3, 7]);
    expect(lireSequence(42)).toEqual(CLASSIQUE);
    expect(texteSequence([0, 1, 3])).toBe("J0 J1 J3");
  });

  it("reads stored sequences under guard", () => {
    expect(listeStockee([1, 2])).toEqual([1, 2]);
    expect(listeStockee("[0,4,9]")).toEqual([0, 4, 9]);
    expect(listeStockee("[0,4")).toBeNull();
    expect(listeStockee('{"a":1}')).toBeNull();
    expect(listeStockee(7)).toBeNull();
  });

  it.each<[PassageJ["ressenti"], string]>([
    ["facile", "2025-03-03"],
    ["difficile", "2025-03-02"],
    ["correct", "2025-03-02"],
    [null, "2025-03-02"],
  ])("J1 after J0 on 03-01 done %s falls on %s", (ressenti, jour) => {
    expect(jourPlus("2025-03-01", ecartSuivant(CLASSIQUE, 2, ressenti))).toBe(jour);
    const etat = calendrierJ(CLASSIQUE, [p(1, "2025-03-01", ressenti)], "2025-03-01");
    expect(etat.cases[1]!.jour).toBe(jour);
  });

  it("counts days across both daylight-saving changes", () => {
    expect(jourPlus("2025-03-29", 2)).toBe("2025-03-31");
    expect(joursEntre("2025-10-25", "2025-10-27")).toBe(2);
    expect(jourPlus("2025-03-30", -1)).toBe("2025-03-29");
  });
});

describe("calendrierJ", () => {
  it("moves only the step after the exam eve to the eve", () => {
    const faits = [p(1, "2025-03-01"), p(2, "2025-03-02"), p(3, "2025-03-04"), p(4, "2025-03-08")];
    const etat = calendrierJ(CLASSIQUE, faits, "2025-03-08", "2025-03-10");
    expect(etat.cases.map((c) => [c.nom, c.jour, c.statut, c.veilleExamen])).toEqual([
      ["J0", "2025-03-01", "fait", false],
      ["J1", "2025-03-02", "fait", false],
      ["J3", "2025-03-04", "fait", false],
      ["J7", "2025-03-08", "fait", false],
      ["J15", "2025-03-09", "prevu", true],
      ["J30", "2025-03-24", "prevu", false],
    ]);
    expect(etat.prochain?.nom).toBe("J15");
  });

  it("marks the first step not done overdue and counts the next ones from today", () => {
    // J1 was due on 03-02; today is 03-05.
    const etat = calendrierJ(CLASSIQUE, [p(1, "2025-03-01")], "2025-03-05");
    expect(etat.cases[1]).toMatchObject({ jour: "2025-03-02", statut: "retard", retard: 3 });
    expect(etat.cases[2]).toMatchObject({ jour: "2025-03-07", statut: "prevu", retard: 0 });
    expect(calendrierJ(CLASSIQUE, [p(1, "2025-03-01")], "2025-03-02").cases[1]!.statut).toBe("aujourdhui");
  });

  it("puts a pinned step on its day, whatever the exam eve", () => {
    const etat = calendrierJ(CLASSIQUE, [p(1, "2025-03-01")], "2025-03-01", "2025-03-03", new Map([[2, "2025-03-05"]]));
    expect(etat.cases[1]).toMatchObject({ jour: "2025-03-05", veilleExamen: false });
    expect(etat.cases[2]!.jour).toBe("2025-03-07");
  });

  it("names done steps by their position, finishes, and counts passes beyond the sequence", () => {
    const huit = Array.from({ length: 8 }, (_, i) => p(i + 1, jourPlus("2025-01-01", i)));
    const etat = calendrierJ([0, 1, 7, 30], huit, "2025-02-01");
    expect(etat.cases.map((c) => c.statut)).toEqual(["fait", "fait", "fait", "fait"]);
    expect(etat).toMatchObject({ termine: true, demarre: true, enPlus: 4, prochain: null });
    expect(calendrierJ(CLASSIQUE, [], "2025-01-01")).toMatchObject({ cases: [], demarre: false, termine: false, enPlus: 0 });
    // Sorted by day, a stored rank does not rename a step; a passage without a valid day is ignored.
    const melanges = calendrierJ(CLASSIQUE, [p(5, "2025-01-01"), p(1, "2025-01-03"), p(2, "2025-02-30")], "2025-01-03");
    expect(melanges.cases.filter((c) => c.statut === "fait").map((c) => [c.nom, c.jour])).toEqual([
      ["J0", "2025-01-01"],
      ["J1", "2025-01-03"],
    ]);
  });
});

describe("lireJRef", () => {
  it.each<[unknown, { suiviId: string; rang: number } | null]>([
    ["abc:3", { suiviId: "abc", rang: 3 }],
    ["a:b:12", { suiviId: "a:b", rang: 12 }],
    [":3", null],
    ["abc:0", null],
    ["abc:", null],
    ["abc:2.5", null],
    ["abc", null],
    [42, null],
  ])("%s", (texte, attendu) => {
    expect(lireJRef(texte)).toEqual(attendu);
  });
});

describe("the EDN list", () => {
  it("holds items 1 to 367 in order, none without a title", () => {
    expect(ITEMS_EDN).toHaveLength(367);
    ITEMS_EDN.forEach(([n, titre], i) => {
      expect(n).toBe(i + 1);
      expect(titre.trim()).not.toBe("");
    });
    expect(ITEMS_EDN[223]).toEqual([224, "Hypertension artérielle de l'adulte et de l'enfant"]);
  });

  it("searches by the start of the number, or by words whatever the accents and case", () => {
    expect(chercherItems("22").map(([n]) => n)).toEqual([22, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229]);
    expect(chercherItems("HYPERTENSION").map(([n]) => n)).toContain(224);
    expect(chercherItems("artérielle").map(([n]) => n)).toEqual(chercherItems("ARTERIELLE").map(([n]) => n));
    expect(chercherItems("")).toHaveLength(367);
    expect(chercherItems("zzzz")).toEqual([]);
  });

  it("builds and recognises item labels", () => {
    const label = labelItem(ITEMS_EDN[223]!);
    expect(label).toBe("Item 224 · Hypertension artérielle de l'adulte et de l'enfant");
    expect(numeroEdn(label)).toBe(224);
    expect(numeroEdn("Item 224 · autre chose")).toBeNull();
  });
});

describe("the projection's comparison", () => {
  it.each<[unknown, unknown, boolean]>([
    [undefined, null, true],
    [0, false, true],
    [1, true, true],
    ["30", 30, true],
    [30, "30", true],
    ["", 0, false],
    [null, 0, false],
    ["2025-03-09", "2025-03-09", true],
    ["a", "b", false],
  ])("%s and %s are the same: %s", (a, b, attendu) => {
    expect(memeValeur(a, b)).toBe(attendu);
  });
});
