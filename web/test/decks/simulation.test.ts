// The retention simulation against the scheduler itself, the duration texts,
// the fit of a J sequence and the confirmation's sentences.
import { Rating, createEmptyCard, fsrs, generatorParameters } from "ts-fsrs";
import { describe, expect, it } from "vitest";
import {
  FRANCAIS,
  INSTANT_REFERENCE,
  bestRetentionForSequence,
  chargeQuotidienne,
  formatDayGap,
  paliersCumules,
  rhythmChangeText,
  sequenceForRetention,
  simulateSteps,
} from "../../src/decks/simulation";

const JOUR = 86_400_000;

/** The "Bien" chain as ts-fsrs gives it, walked by hand. */
function chaineFsrs(retention: number, k: number): { jours: number; cumul: number }[] {
  const f = fsrs(generatorParameters({ request_retention: retention, enable_fuzz: false }));
  let carte = createEmptyCard(new Date(INSTANT_REFERENCE));
  let t = INSTANT_REFERENCE;
  const out: { jours: number; cumul: number }[] = [];
  while (out.length < k) {
    const debut = t;
    carte = f.next(carte, new Date(t), Rating.Good).card;
    const due = carte.due.getTime();
    t = due;
    if (due - debut < JOUR) continue;
    const pas = { jours: Math.round((due - debut) / JOUR), cumul: Math.round((due - INSTANT_REFERENCE) / JOUR) };
    if (pas.cumul > 366) break;
    out.push(pas);
  }
  return out;
}

describe("simulateSteps", () => {
  it("gives the chain of the scheduler for 0.9, growing, within the year", () => {
    const s = simulateSteps(0.9, 5);
    expect(s.paliers).toEqual(chaineFsrs(0.9, 5));
    expect(s.paliers.length).toBeGreaterThanOrEqual(3);
    for (let i = 1; i < s.paliers.length; i++) expect(s.paliers[i]!.cumul).toBeGreaterThan(s.paliers[i - 1]!.cumul);
    expect(s.suivant).not.toBeNull();
    expect(s.rappelsParAn).toBeGreaterThanOrEqual(s.paliers.length);
  });

  it("a higher retention tightens the chain and adds reviews", () => {
    const basse = simulateSteps(0.75, 5);
    const haute = simulateSteps(0.95, 5);
    expect(haute.paliers[0]!.jours).toBeLessThanOrEqual(basse.paliers[0]!.jours);
    expect(haute.paliers[1]!.cumul).toBeLessThan(basse.paliers[1]!.cumul);
    expect(haute.rappelsParAn).toBeGreaterThan(basse.rappelsParAn);
  });

  it("keeps no step past 366 days; the first one left out is the next", () => {
    const s = simulateSteps(0.7, 8);
    expect(s.paliers.every((p) => p.cumul <= 366)).toBe(true);
    expect(s.paliers.length).toBeLessThan(8);
    expect(s.suivant).toBeGreaterThan(0);
  });
});

describe("texts and load", () => {
  it.each([
    [1, "1 j"],
    [59, "59 j"],
    [60, "2 mois"],
    [364, "12 mois"],
    [365, "1 an"],
    [583, "1 an"],
    [584, "2 ans"],
    [585, "2 ans"],
    [1100, "3 ans"],
  ])("formatDayGap(%i) is %s", (jours, texte) => {
    expect(formatDayGap(jours)).toBe(texte);
  });

  it("daily load: none without new cards, else rounded", () => {
    expect(chargeQuotidienne(null, 7)).toBeNull();
    expect(chargeQuotidienne(0, 7)).toBeNull();
    expect(chargeQuotidienne(20, 7)).toBe(140);
    expect(chargeQuotidienne(1.5, 3)).toBe(5);
  });
});

describe("fit between a retention and a J sequence", () => {
  it("J0 alone fits as the default sequence", () => {
    expect(bestRetentionForSequence([0])).toBe(bestRetentionForSequence([0, 1, 3, 7, 15, 30]));
  });

  it("a retention's own sequence fits back to it", () => {
    for (const r of [0.75, 0.85, 0.9, 0.95]) {
      expect(Math.abs(bestRetentionForSequence(sequenceForRetention(r)) - r)).toBeLessThanOrEqual(0.02);
    }
    expect(sequenceForRetention(0.9)).toEqual([0, ...paliersCumules(0.9).slice(0, 6)]);
  });

  it("extra steps pay 0.5 each, pulling towards longer chains within the year", () => {
    // More steps than any chain holds: only retentions with many steps in the year can answer.
    const longue = [0, 1, 2, 3, 5, 8, 12, 20, 35, 60, 100, 200];
    const r = bestRetentionForSequence(longue);
    const cout = (c: number) => {
      const cum = paliersCumules(c);
      const s = longue.slice(1);
      const m = Math.min(s.length, cum.length);
      let somme = 0;
      for (let i = 0; i < m; i++) somme += (Math.log(cum[i]!) - Math.log(s[i]!)) ** 2;
      return somme / m + (s.length - m) * 0.5;
    };
    for (let c = 70; c <= 97; c++) expect(cout(r)).toBeLessThanOrEqual(cout(c / 100) + 1e-12);
    expect(paliersCumules(r).length).toBe(8);
  });
});

describe("rhythmChangeText", () => {
  const defaut = [0, 1, 3, 7, 15, 30];
  const autre = [0, 2, 6, 14, 30, 60];
  it.each([
    ["rise", { sequence: defaut, exigence: 0.9, coursTouches: 0, decksAPart: 0 }, { sequence: defaut, exigence: 0.93 }, ["J0 J1 J3 J7 J15 J30.", "de 90 % à 93 % d'exigence : plus de révisions"], ["cours suivi", "deck"]],
    ["fall", { sequence: defaut, exigence: 0.9, coursTouches: 0, decksAPart: 0 }, { sequence: defaut, exigence: 0.85 }, ["de 90 % à 85 % d'exigence : moins de révisions, plus espacées."], ["plus de révisions"]],
    ["courses touched", { sequence: defaut, exigence: 0.9, coursTouches: 3, decksAPart: 0 }, { sequence: autre, exigence: 0.9 }, ["J0 J2 J6 J14 J30 J60.", "3 cours suivis en méthode des J changent de séquence"], ["Tes flashcards"]],
    ["one course", { sequence: defaut, exigence: 0.9, coursTouches: 1, decksAPart: 0 }, { sequence: autre, exigence: 0.9 }, ["1 cours suivi en méthode des J change de séquence"], []],
    ["decks apart", { sequence: defaut, exigence: 0.9, coursTouches: 0, decksAPart: 2 }, { sequence: defaut, exigence: 0.8 }, ["2 decks ont leurs propres réglages et ne changent pas."], []],
    ["one deck apart", { sequence: defaut, exigence: 0.9, coursTouches: 0, decksAPart: 1 }, { sequence: defaut, exigence: 0.8 }, ["1 deck a ses propres réglages et ne change pas."], []],
    ["no change", { sequence: defaut, exigence: 0.9, coursTouches: 4, decksAPart: 2 }, { sequence: defaut, exigence: 0.902 }, ["Tes cours et tes cartes partagent un seul rythme : J0 J1 J3 J7 J15 J30."], ["cours suivi", "flashcards", "deck"]],
  ])("%s", (_nom, avant, apres, contient, absent) => {
    const texte = rhythmChangeText(avant, apres, FRANCAIS);
    for (const c of contient) expect(texte).toContain(c);
    for (const a of absent) expect(texte).not.toContain(a);
    expect(texte).not.toMatch(/ {2}|\{/);
  });
});
