// Backlog tools, the next due date, a card's history and the leech list.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { apercuNote, cardHistory } from "../../src/decks/historique";
import { HEURE, JOUR, MIN, coffre, isoDe, revue } from "./coffre";

const MAINTENANT = Date.parse("2024-03-31T08:00:00.000Z");

describe("etalerLeRetard", () => {
  it("10 overdue cards over 3 days: 4 now, 4 tomorrow, 2 the day after, most overdue first", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    for (let i = 0; i < 10; i++) {
      v.note(`n${i}`, "d1");
      v.carte(`c${i}`, `n${i}`, revue(-(i + 1) * HEURE));
    }
    v.note("x", "d1");
    v.carte("neuve", "x", { dueDans: -JOUR });
    v.carte("pause", "x", { ...revue(-JOUR), suspended: true });
    v.carte("future", "x", revue(HEURE));
    expect(await v.ops.etalerLeRetard({ deckId: "d1" }, 3)).toBe(10);
    const due = (id: string) => Date.parse(String(v.m.getSync("cards", id)!.due));
    const parJour = [0, 1, 2].map((j) => [...Array(10).keys()].filter((i) => due(`c${i}`) === MAINTENANT + j * JOUR).length);
    expect(parJour).toEqual([4, 4, 2]);
    expect([due("c9"), due("c0")]).toEqual([MAINTENANT, MAINTENANT + 2 * JOUR]);
    expect(due("neuve")).toBe(MAINTENANT - JOUR);
    expect(due("pause")).toBe(MAINTENANT - JOUR);
  });

  it("scopes by deck and by subject; nothing overdue answers 0", async () => {
    const v = coffre(MAINTENANT);
    v.m.semer("chapters", { id: "ch", subject_id: "s1" });
    v.deck("d1", { chapter_id: "ch" });
    v.deck("d2", { subject_id: "s2" });
    v.note("a", "d1");
    v.note("b", "d2");
    v.carte("a", "a", revue(-HEURE));
    v.carte("b", "b", revue(-HEURE));
    expect(await v.ops.etalerLeRetard({ subjectId: "s1" }, 0)).toBe(1);
    expect(await v.ops.etalerLeRetard({ deckId: "d2" }, 2)).toBe(1);
    expect(await v.ops.etalerLeRetard({}, 2)).toBe(2);
    v.m.horloge.maintenant = MAINTENANT - JOUR;
    expect(await v.ops.etalerLeRetard({}, 2)).toBe(0);
  });
});

describe("reporterEcheances", () => {
  it.each<[number, number]>([
    [0.4, 0],
    [-2, -2],
    [1.6, 2],
  ])("%s days moves reviewed cards by %s days", async (jours, attendu) => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.note("n", "d1");
    v.carte("r", "n", revue(5 * JOUR));
    v.carte("neuve", "n", { dueDans: 0 });
    v.carte("epoch", "n", { ...revue(0), due: "1970-01-01T00:00:00.000Z" });
    expect(await v.ops.reporterEcheances({}, jours)).toBe(attendu === 0 ? 0 : 1);
    expect(v.m.getSync("cards", "r")!.due).toBe(isoDe(MAINTENANT + (5 + attendu) * JOUR));
    expect(v.m.getSync("cards", "neuve")!.due).toBe(isoDe(MAINTENANT));
  });
});

describe("nextDueLocal", () => {
  it("the earliest due after now and the count, per deck", () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.deck("d2");
    v.note("a", "d1");
    v.note("b", "d2");
    v.carte("a1", "a", revue(3 * HEURE));
    v.carte("a2", "a", revue(HEURE));
    v.carte("a3", "a", revue(-HEURE));
    v.carte("a4", "a", { ...revue(MIN), suspended: true });
    v.carte("b1", "b", revue(30 * MIN));
    v.carte("orpheline", "absente", revue(MIN));
    expect(v.ops.nextDueLocal("d1")).toEqual({ nextDue: isoDe(MAINTENANT + HEURE), scheduled: 2 });
    expect(v.ops.nextDueLocal()).toEqual({ nextDue: isoDe(MAINTENANT + MIN), scheduled: 4 });
    expect(v.ops.nextDueLocal("vide")).toEqual({ nextDue: null, scheduled: 0 });
  });
});

describe("cardHistory", () => {
  it("keeps the last eight reviews with their gaps in local days", () => {
    // 10 reviews, one a day at 23:30 local, then one at 00:30 after the clock change.
    const avant = Date.parse("2024-03-20T22:30:00.000Z");
    const revues = [...Array(10).keys()].map((i) => ({ reviewedAt: isoDe(avant + i * JOUR), rating: (i % 4) + 1 }));
    revues.push({ reviewedAt: "2024-03-30T23:30:00.000Z", rating: 3 }); // 00:30 on the 31st
    revues.push({ reviewedAt: "illisible", rating: 1 });
    const h = cardHistory(revues, "2024-04-02T06:00:00.000Z", MAINTENANT);
    expect(h.total).toBe(11);
    expect(h.coupes).toBe(3);
    expect(h.passages).toHaveLength(8);
    expect(h.passages[0]).toEqual({ cle: `${isoDe(avant + 3 * JOUR)}#3`, le: isoDe(avant + 3 * JOUR), note: 4, ecartJours: 1 });
    // 23:30 on the 29th, then 00:30 on the 31st: two calendar days.
    expect(h.passages.at(-1)).toMatchObject({ note: 3, ecartJours: 2 });
    expect(h.prochainJours).toBe(2);
  });

  it("the very first review has no gap; no due gives null", () => {
    const h = cardHistory([{ reviewedAt: isoDe(MAINTENANT), rating: "3" }], null, MAINTENANT);
    expect(h.passages).toEqual([{ cle: `${isoDe(MAINTENANT)}#0`, le: isoDe(MAINTENANT), note: 0, ecartJours: null }]);
    expect(h.prochainJours).toBeNull();
  });
});

describe("leeches", () => {
  it.each<[unknown, string]>([
    [{ front: "<p>Le&nbsp;nerf</p>  <b>vague</b>" }, "Le nerf vague"],
    [{ front: "  ", text: "Le nerf {{c1::vague::indice}} innerve {{c2::le cœur}}." }, "Le nerf vague innerve le cœur."],
    [{ latex: "x^2", back: "b" }, "x^2"],
    [{ front: "<img data-mkey='img:1.png'>" }, "(carte sans texte)"],
    [null, "(carte sans texte)"],
    [{ front: "é".repeat(200) }, "é".repeat(140)],
  ])("preview of %j", (fields, attendu) => {
    expect(apercuNote(fields)).toBe(attendu);
  });

  it("lists leeches of live notes, most lapses first, then by preview", () => {
    const v = coffre(MAINTENANT);
    v.deck("d1", { name: "Anatomie" });
    v.note("n1", "d1", { fields: { front: "Éléphant" } });
    v.note("n2", "d1", { fields: { front: "abeille" } });
    v.note("n3", "gone", { fields: { front: "zèbre" } });
    v.note("n4", "d1", { deleted_at: isoDe(MAINTENANT) });
    v.carte("e", "n1", { ...revue(JOUR), is_leech: 1, lapses: 9 });
    v.carte("a", "n2", { ...revue(JOUR), is_leech: true, lapses: 9, suspended: true });
    v.carte("z", "n3", { ...revue(JOUR), is_leech: true, lapses: 12 });
    v.carte("morte", "n4", { ...revue(JOUR), is_leech: true, lapses: 20 });
    v.carte("saine", "n1", revue(JOUR));
    v.log("a", MAINTENANT - 2 * JOUR, { rating: 1 });
    v.log("a", MAINTENANT - JOUR, { rating: 2 });
    const liste = v.ops.cartesMaudites();
    expect(liste.map((l) => [l.cardId, l.deckNom, l.oublis, l.enPause])).toEqual([
      ["z", "(deck supprimé)", 12, false],
      ["a", "Anatomie", 9, true],
      ["e", "Anatomie", 9, false],
    ]);
    expect(liste[1]!.vie.passages.map((p) => p.note)).toEqual([1, 2]);
  });
});
