// Reading passes and the chrono: what a click on a dot does, the prompt's
// answer, durations and the tooltip, the stored rows over a real vault, and
// the chrono's clock through hiding, pausing and resetting.
import { describe, expect, it } from "vitest";
import { basculerPause, changerVisibilite, chronoMontre, chronoNeuf, ecoule, formaterChrono, remettreAZero } from "../../src/cours/chrono";
import { clicSurRond, dureePassage, minutesSaisies, textePassages, type PassageLecture } from "../../src/cours/passages";
import { langueDEssai } from "../../src/lib/i18n";
import { banc, harnessPartage } from "./rythme/outils";

const harness = harnessPartage();

describe("the dots", () => {
  it.each([
    ["2 passes, dot 2", 2, 2, undefined, { action: "retirer", auDela: 1 }],
    ["2 passes, dot 1", 2, 1, undefined, { action: "retirer", auDela: 1 }],
    ["2 passes, dot 3 after 25 min", 2, 3, 25.4, { action: "poser", minutes: 25 }],
    ["2 passes, dot 3 after 59 s", 2, 3, 59 / 60, { action: "poser", minutes: null }],
    ["1 pass, dot 5", 1, 5, 12, { action: "confirmer", n: 4, total: 5 }],
    ["no pass, dot 1 in the library", 0, 1, undefined, { action: "demander" }],
    ["9 stored, dot 6", 9, 6, undefined, { action: "retirer", auDela: 5 }],
  ])("%s", (_, nombre, d, mesurees, attendu) => {
    expect(clicSurRond(d, nombre, mesurees)).toEqual(attendu);
  });

  it.each([
    ["30", 30],
    [" 45 ", 45],
    ["0", null],
    ["abc", null],
    ["12min", null],
    ["", null],
    [null, null],
  ])("the prompt's answer %j counts %j minutes", (reponse, minutes) => {
    expect(minutesSaisies(reponse)).toBe(minutes);
  });

  it("writes durations and the tooltip, with the rhythm's hint last", () => {
    langueDEssai("fr");
    try {
      expect([45, 60, 65, 125, 0, null].map(dureePassage)).toEqual(["45 min", "1 h", "1 h 05", "2 h 05", null, null]);
      expect(textePassages([])).toBe("Jamais déclaré — clique un rond quand tu l'as relu.");
      const passes: PassageLecture[] = [
        { id: "a", rank: 1, doneAt: "2025-03-08T11:00:00.000Z", minutes: 30 },
        { id: "b", rank: 2, doneAt: "n'importe quoi", minutes: null },
      ];
      expect(textePassages(passes, "Méthode des J : J3 aujourd'hui").split("\n")).toEqual([
        "1. 8 mars — 30 min",
        "2. ?",
        "Méthode des J : J3 aujourd'hui",
      ]);
    } finally {
      langueDEssai(null);
    }
  });
});

describe("stored passes", () => {
  it("adds up to six, nothing for an equal count, minutes on the last new row only, and removes above a rank", async () => {
    const b = await banc(harness());
    const p = b.passages;
    expect(await p.poserPassages("doc", 2, 10, "2025-03-01T12:00:00.000Z")).toBe(2);
    expect(await p.poserPassages("doc", 2, 99)).toBe(0);
    expect(await p.poserPassages("doc", 9, 25)).toBe(4);
    const liste = p.lirePassages("doc");
    expect(liste.map((x) => [x.rank, x.minutes])).toEqual([[1, null], [2, 10], [3, null], [4, null], [5, null], [6, 25]]);
    expect(liste[0]!.doneAt).toBe("2025-03-01T12:00:00.000Z");
    expect(await p.retirerPassagesAuDela("doc", 2.7)).toBe(4);
    await p.oublierPassages("doc");
    expect([p.lirePassages("doc"), b.lignes("doc_passes")]).toEqual([[], []]);
  });
});

describe("the chrono", () => {
  it("stops while hidden, and stays paused after the window shows again", () => {
    let e = chronoNeuf(0, false);
    e = changerVisibilite(e, true, 10_000);
    expect(ecoule(e, 60_000)).toBe(10_000);
    e = changerVisibilite(e, false, 60_000);
    expect(ecoule(e, 65_000)).toBe(15_000);
    e = basculerPause(e, 65_000);
    e = changerVisibilite(changerVisibilite(e, true, 70_000), false, 80_000);
    expect([e.enPause, ecoule(e, 200_000)]).toEqual([true, 15_000]);
    e = basculerPause(e, 200_000);
    expect(ecoule(e, 203_000)).toBe(18_000);
  });

  it("does not start when opened hidden or resumed while hidden, and restarts from 0", () => {
    let e = chronoNeuf(0, true);
    expect(ecoule(e, 5_000)).toBe(0);
    e = basculerPause(basculerPause(e, 1_000), 2_000);
    expect(ecoule(e, 9_000)).toBe(0);
    e = changerVisibilite(e, false, 9_000);
    e = remettreAZero(e, 20_000);
    expect(ecoule(e, 21_500)).toBe(1_500);
  });

  it.each([
    [0, "0:00"],
    [59, "0:59"],
    [61, "1:01"],
    [3599, "59:59"],
    [3600, "1:00:00"],
    [3725, "1:02:05"],
  ])("shows %i s as %s", (s, texte) => {
    expect(formaterChrono(s)).toBe(texte);
  });

  it.each([
    ["non", false],
    ["oui", true],
    [null, true],
    ["autre", true],
  ])("stored choice %j shows it in full: %j", (v, montre) => {
    expect(chronoMontre(v)).toBe(montre);
  });
});
