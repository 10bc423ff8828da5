// Scoring of multiple-choice questions, classic and EDN, and the readings of
// stored scales and options that the scorers rely on.
import { describe, expect, it } from "vitest";
import {
  BAREME_CLASSIQUE,
  BAREME_EDN,
  baremeNormalise,
  cochesMax,
  formatDeQuestion,
  libelleFormat,
  minutesSecondes,
  noterEdn,
  noterReponse,
  optionsLues,
  questionPrete,
  lignePrete,
  questionDeLigne,
  type Bareme,
  type FormatQuestion,
  type OptionQcm,
} from "../../src/decks/qcm";

/** Options in a compact notation: "+" right, "-" wrong, "+!" indispensable, "-!" inacceptable. */
function opts(code: string): OptionQcm[] {
  return code.split(" ").map((c, i) => {
    const correct = c.startsWith("+");
    const o: OptionQcm = { text: String.fromCharCode(65 + i), correct };
    if (c.endsWith("!")) return { ...o, statut: correct ? "indispensable" : "inacceptable" };
    return o;
  });
}

const classique = (p: Partial<Bareme> = {}): Bareme => ({ ...BAREME_CLASSIQUE, ...p });

describe("noterReponse, classic scale", () => {
  const cas: [string, FormatQuestion, string, number[], Bareme, boolean, number][] = [
    ["blank with blank −0.5", "qrm", "+ - + - -", [], classique({ blank: -0.5 }), false, -0.5],
    ["qcu right", "qcu", "- + - -", [1], classique(), true, 1],
    ["qcu wrong", "qcu", "- + - -", [0], classique(), false, -0.25],
    ["qrm A,C ticked [A]", "qrm", "+ - + - -", [0], classique(), false, 0.5],
    ["qrm A,C ticked [A,B]", "qrm", "+ - + - -", [0, 1], classique(), false, 0.25],
    ["qrm A,C, all five ticked", "qrm", "+ - + - -", [0, 1, 2, 3, 4], classique(), false, 0.25],
    ["qrm A,C ticked [B,D,E]: floored at wrong", "qrm", "+ - + - -", [1, 3, 4], classique(), false, -0.25],
    ["qrm exact", "qrm", "+ - + - -", [2, 0], classique(), true, 1],
    ["allOrNothing, not exact", "qrm", "+ - + - -", [0], classique({ qrm: "allOrNothing" }), false, -0.25],
    ["allOrNothing, exact", "qrm", "+ - + - -", [0, 2], classique({ qrm: "allOrNothing" }), true, 1],
    ["correct 2 / wrong −1, 2 of 3 right", "qrm", "+ + + - -", [0, 1], classique({ correct: 2, wrong: -1 }), false, 4 / 3],
    ["repeated and out-of-range ticks are ignored", "qcu", "- + - -", [1, 1, 9], classique(), true, 1],
  ];
  it.each(cas)("%s", (_nom, format, code, selected, bareme, correct, delta) => {
    const r = noterReponse({ format, options: opts(code) }, selected, bareme);
    expect(r.correct).toBe(correct);
    expect(r.delta).toBeCloseTo(delta, 4);
  });
});

describe("noterEdn", () => {
  const cas: [string, FormatQuestion, string, number[], number, number, string | null][] = [
    ["QRU right with an inacceptable option is never cancelled", "qcu", "+ -! - -", [0], 1, 0, null],
    ["QRU with two ticks", "qcu", "+ - - -", [0, 1], 0, 1, null],
    ["QRM 0 discordances", "qrm", "+ + - - -", [0, 1], 1, 0, null],
    ["QRM 1 discordance", "qrm", "+ + - - -", [0], 0.5, 1, null],
    ["QRM 2 discordances", "qrm", "+ + - - -", [0, 2], 0.2, 2, null],
    ["QRM 3 discordances", "qrm", "+ + - - -", [0, 2, 3], 0, 3, null],
    ["QRM blank: 2 discordances", "qrm", "+ + - - -", [], 0.2, 2, null],
    ["inacceptable ticked", "qrm", "+ + -! - -", [0, 1, 2], 0, 1, "inacceptable"],
    ["inacceptable wins over a forgotten indispensable", "qrm", "+! + -! - -", [1, 2], 0, 2, "inacceptable"],
    ["indispensable forgotten", "qrm", "+! + - - -", [1], 0, 1, "indispensable"],
    ["QRP right, wrong, right", "qrp", "+ + + - -", [0, 3, 1], 2 / 3, 2, null],
    ["QRP counts only the first n ticks", "qrp", "+ + - -", [2, 0, 1], 0.5, 1, null],
  ];
  it.each(cas)("%s", (_nom, format, code, selected, points, discordances, annulee) => {
    const r = noterEdn(format, opts(code), selected);
    expect(r.points).toBeCloseTo(points, 6);
    expect(r.discordances).toBe(discordances);
    expect(r.annulee).toBe(annulee);
  });

  it("in EDN mode a blank answer scores 0 and an answer is right only at 1 point", () => {
    const q = { format: "qrm" as const, options: opts("+ + - - -") };
    expect(noterEdn(q.format, q.options, []).points).toBeCloseTo(0.2);
    expect(noterReponse(q, [], BAREME_EDN)).toEqual({ correct: false, delta: 0 });
    expect(noterReponse(q, [0], BAREME_EDN)).toEqual({ correct: false, delta: 0.5 });
    expect(noterReponse(q, [1, 0], BAREME_EDN)).toEqual({ correct: true, delta: 1 });
    const qrp = { format: "qrp" as const, options: opts("+ + + - -") };
    expect(noterReponse(qrp, [0, 3, 1], BAREME_EDN).delta).toBeCloseTo(2 / 3);
  });
});

describe("baremeNormalise", () => {
  it.each([
    ["absent", undefined, null],
    ["not an object", [1, 2], null],
    ["empty", {}, { correct: 1, wrong: 0, blank: 0, qrm: "partial" }],
    ["correct 0 reads as 1", { correct: 0, wrong: -1 }, { correct: 1, wrong: -1, blank: 0, qrm: "partial" }],
    ["other qrm is partial", { correct: 2, qrm: "toutOuRien" }, { correct: 2, wrong: 0, blank: 0, qrm: "partial" }],
    ["allOrNothing kept", { qrm: "allOrNothing", blank: -0.5 }, { correct: 1, wrong: 0, blank: -0.5, qrm: "allOrNothing" }],
    ["mode other than edn dropped", { mode: "EDN", correct: 3 }, { correct: 3, wrong: 0, blank: 0, qrm: "partial" }],
    ["non-finite and text numbers ignored", { correct: "2", wrong: Infinity, blank: NaN }, { correct: 1, wrong: 0, blank: 0, qrm: "partial" }],
    ["EDN is always 1 / 0 / 0", { mode: "edn", correct: 4, wrong: -1, blank: -1 }, BAREME_EDN],
  ])("%s", (_nom, brut, attendu) => {
    expect(baremeNormalise(brut)).toEqual(attendu);
  });
});

describe("kinds and readiness", () => {
  it("reads options: literal true only, fitting status only, blank dropped, 25 at most", () => {
    const lues = optionsLues([
      { text: "a", correct: "true", statut: "inacceptable" },
      { text: "b", correct: true, statut: "inacceptable" },
      { text: "  ", correct: true },
      { text: 3, correct: true },
      ...Array.from({ length: 30 }, (_, i) => ({ text: `o${i}`, correct: false })),
    ]);
    expect(lues[0]).toEqual({ text: "a", correct: false, statut: "inacceptable" });
    expect(lues[1]).toEqual({ text: "b", correct: true });
    expect(lues).toHaveLength(2 + 21); // 25 read, two of them blank
  });

  it("names kinds, caps ticks and tells ready questions", () => {
    expect(formatDeQuestion(opts("+ + - -"), false)).toBe("qrm");
    expect(formatDeQuestion(opts("+ + - -"), true)).toBe("qrp");
    expect(formatDeQuestion(opts("+ - - -"), true)).toBe("qcu");
    expect(cochesMax("qrp", opts("+ + - -"))).toBe(2);
    expect(cochesMax("qrm", opts("+ + - -"))).toBe(4);
    expect([libelleFormat("qcu", true), libelleFormat("qcu", false)]).toEqual(["QRU", "QCU"]);
    expect(questionPrete({ enonce: "Q", options: optionsLues([{ text: "a", correct: true }, { text: " " }]) })).toBe(false);
    expect(questionPrete({ enonce: "  ", options: opts("+ -") })).toBe(false);
    expect(questionPrete({ enonce: "Q", options: opts("- -") })).toBe(false);
    expect(questionPrete({ enonce: "Q", options: opts("+ -") })).toBe(true);
  });

  // The row-level reading must agree with reading the question first.
  it.each<[string, Record<string, unknown>, boolean]>([
    ["ready", { prompt: "Q", options: [{ text: "a", correct: true }, { text: "b" }] }, true],
    ["blank statement", { prompt: " \n", options: [{ text: "a", correct: true }, { text: "b" }] }, false],
    ["statement not text", { prompt: 3, options: [{ text: "a", correct: true }, { text: "b" }] }, false],
    ["blank option dropped", { prompt: "Q", options: [{ text: "a", correct: true }, { text: " " }] }, false],
    ["non-objects dropped", { prompt: "Q", options: ["a", null, [1], { text: "a", correct: true }] }, false],
    ["right only if literally true", { prompt: "Q", options: [{ text: "a", correct: 1 }, { text: "b", correct: "true" }] }, false],
    ["right past the 25th ignored", { prompt: "Q", options: [...Array.from({ length: 25 }, (_, i) => ({ text: `o${i}` })), { text: "z", correct: true }] }, false],
    ["options not a list", { prompt: "Q", options: '[{"text":"a","correct":true}]' }, false],
  ])("a stored question row: %s", (_cas, ligne, prete) => {
    const l = { id: "q", series_id: "s", ...ligne };
    expect(lignePrete(l)).toBe(prete);
    expect(questionPrete(questionDeLigne(l))).toBe(prete);
  });

  it("writes durations as minutes and two-digit seconds", () => {
    expect([0, 9, 61, 600, -3].map(minutesSecondes)).toEqual(["0:00", "0:09", "1:01", "10:00", "0:00"]);
  });
});
