// The study queue and the daily caps, on 31 March 2024 in Paris: the night
// before lost an hour, so today's local midnight is 23:00 UTC on the 30th.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { BANDS, bandOfCard, parseBandFilter, writeBandFilter } from "../../src/decks/file";
import { previewDues, schedulerForRetention } from "../../src/decks/planificateur";
import { HEURE, JOUR, MIN, coffre, revue } from "./coffre";

const MAINTENANT = Date.parse("2024-03-31T08:00:00.000Z"); // 10:00 in Paris (UTC+2 since 03:00)
const MINUIT = Date.parse("2024-03-30T23:00:00.000Z"); // 00:00 in Paris (still UTC+1)

/** A deck "d1" with `n` new cards, each of its own note, due in the past. */
function avecNeuves(n: number) {
  const v = coffre(MAINTENANT);
  v.deck("d1");
  for (let i = 0; i < n; i++) {
    v.note(`n${i}`, "d1");
    v.carte(`c${i}`, `n${i}`, { dueDans: -(i + 1) * MIN });
  }
  return v;
}

describe("daily caps", () => {
  it("30 new cards due and a cap of 20 give 20, then 15 after 5 new cards today", async () => {
    const v = avecNeuves(30);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(20);
    for (let i = 0; i < 5; i++) {
      v.note(`vu${i}`, "d1");
      v.carte(`vu${i}`, `vu${i}`, { state: "learning", stability: 3, difficulty: 5, reps: 1, dueDans: HEURE });
      v.log(`vu${i}`, MINUIT + (i + 1) * MIN); // 00:01 to 00:05 local
    }
    const file = await v.ops.buildStudyQueue({ deckId: "d1" });
    expect(file).toHaveLength(15);
    expect(v.ops.plafondsDuJour("d1")).toMatchObject({ atteint: true, nouvellesRetenues: 15, revisionsRetenues: 0 });
  });

  it("a log at 23:59 the evening before does not count for today", async () => {
    const v = avecNeuves(30);
    v.note("hier", "d1");
    v.carte("hier", "hier", { state: "learning", stability: 3, difficulty: 5, reps: 1, dueDans: HEURE });
    v.log("hier", MINUIT - MIN);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(20);
    v.log("hier", MINUIT);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(19);
  });

  it("logs of cards outside the scope or of deleted cards do not count", async () => {
    const v = avecNeuves(25);
    v.deck("d2");
    v.note("autre", "d2");
    v.carte("autre", "autre", { state: "learning", stability: 3, difficulty: 5, reps: 1, dueDans: HEURE });
    for (let i = 0; i < 4; i++) v.log("autre", MINUIT + i * MIN);
    v.log("disparue", MINUIT + MIN);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(20);
    expect(await v.ops.buildStudyQueue({})).toHaveLength(16);
  });

  it("review cap counts every log not of a new card", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.reglages(null, { reviews_per_day: 3 });
    for (let i = 0; i < 5; i++) {
      v.note(`n${i}`, "d1");
      v.carte(`c${i}`, `n${i}`, revue(-i * HEURE));
    }
    v.note("x", "d1");
    v.carte("x", "x", revue(JOUR));
    v.log("x", MINUIT + MIN, { state_before: "review" });
    v.log("x", MINUIT + 2 * MIN, { state_before: "relearning" });
    // Bury is on: x's note was seen today, the others are one card each.
    expect((await v.ops.buildStudyQueue({ deckId: "d1" })).map((i) => i.cardId).sort()).toEqual(["c4"]);
    expect(v.ops.plafondsDuJour("d1").revisionsRetenues).toBe(4);
  });

  it("among equal due dates the cap keeps card order", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.reglages(null, { new_per_day: 3, session_order: "redaction" });
    for (const id of ["e", "d", "c", "b", "a"]) {
      v.note(id, "d1", { created_at: "2024-01-01T00:00:00.000Z" });
      v.carte(id, id, { dueDans: -HEURE });
    }
    expect((await v.ops.buildStudyQueue({ deckId: "d1" })).map((i) => i.cardId)).toEqual(["c", "d", "e"]);
  });

  it("null caps are no caps; a cap of 0 serves no new card", async () => {
    const v = avecNeuves(30);
    v.reglages(null, { new_per_day: null });
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(30);
    v.reglages("d1", { new_per_day: 0 });
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(0);
    expect(v.ops.plafondsDuJour("d1")).toMatchObject({ atteint: true, nouvellesRetenues: 30 });
  });
});

describe("limit", () => {
  it.each<[string, number | null | undefined, number]>([
    ["0 yields an empty queue", 0, 0],
    ["absent is 50", undefined, 50],
    ["null is 50", null, 50],
    ["900 is cut to 500", 900, 500],
    ["7", 7, 7],
    ["a negative limit is 0", -3, 0],
  ])("%s", async (_nom, limit, attendu) => {
    const v = avecNeuves(600);
    v.reglages(null, { new_per_day: null });
    expect(await v.ops.buildStudyQueue({ deckId: "d1", limit })).toHaveLength(attendu);
  });
});

describe("siblings and burying", () => {
  function clozeDeTrois() {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.note("cl", "d1", { type: "cloze", fields: { text: "{{c1::a}} {{c2::b}} {{c3::c}}" } });
    v.carte("k0", "cl", { template_index: 0, ...revue(-HEURE) });
    v.carte("k1", "cl", { template_index: 1, ...revue(-3 * HEURE) });
    v.carte("k2", "cl", { template_index: 2, ...revue(-2 * HEURE) });
    return v;
  }

  it("one card of a note, the most overdue; none once the note was graded today", async () => {
    const v = clozeDeTrois();
    expect((await v.ops.buildStudyQueue({ deckId: "d1" })).map((i) => i.cardId)).toEqual(["k1"]);
    await v.ops.reviewCardLocal("k1", 3);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toEqual([]);
    expect(v.ops.plafondsDuJour("d1").soeursEnterrees).toBe(2);
    expect((await v.ops.buildStudyQueue({ deckId: "d1", sansEnterrement: true })).map((i) => i.cardId).sort()).toEqual(["k0", "k2"]);
  });

  it("bury off serves every sibling", async () => {
    const v = clozeDeTrois();
    v.reglages(null, { bury_siblings: false });
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(3);
    expect(v.ops.plafondsDuJour("d1").soeursEnterrees).toBe(0);
  });

  it("a buried note waits until the next local day", async () => {
    const v = clozeDeTrois();
    await v.ops.buryNote("cl");
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toEqual([]);
    expect(await v.ops.buildStudyQueue({ deckId: "d1", sansEnterrement: true })).toHaveLength(3);
    v.m.horloge.maintenant = MINUIT + JOUR + MIN;
    expect(await v.ops.notesEnterrees()).toEqual(new Set());
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(1);
    v.m.horloge.maintenant = MAINTENANT;
    await v.ops.unburyNote("cl");
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(1);
  });

  it("cram serves cards due next month, no caps, but still holds siblings back", async () => {
    const v = avecNeuves(0);
    for (let i = 0; i < 30; i++) {
      v.note(`n${i}`, "d1");
      v.carte(`c${i}`, `n${i}`, { dueDans: 30 * JOUR });
    }
    v.note("cl", "d1");
    v.carte("s1", "cl", revue(20 * JOUR));
    v.carte("s2", "cl", revue(25 * JOUR));
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toEqual([]);
    const file = await v.ops.buildStudyQueue({ deckId: "d1", cram: true, limit: 200 });
    expect(file).toHaveLength(31);
    expect(file.filter((i) => i.noteId === "cl").map((i) => i.cardId)).toEqual(["s1"]);
  });
});

describe("exam cap", () => {
  function avecExamen(debutDans: number, finDans?: number) {
    const v = coffre(MAINTENANT);
    v.m.semer("chapters", { id: "ch1", subject_id: "s1" });
    v.deck("d1", { subject_id: "s1" });
    v.deck("d2", { chapter_id: "ch1" }); // same subject through its chapter
    v.deck("d3", { subject_id: "s2" });
    for (let i = 0; i < 30; i++) {
      const deck = i < 20 ? "d1" : "d2";
      v.note(`n${i}`, deck);
      v.carte(`c${i}`, `n${i}`, { dueDans: -MIN, suspended: i >= 25 });
    }
    v.note("ailleurs", "d3");
    v.carte("ailleurs", "ailleurs", { dueDans: -MIN });
    v.m.semer("calendar_events", {
      id: "exam",
      is_exam: true,
      subject_id: "s1",
      starts_at: new Date(MAINTENANT + debutDans).toISOString(),
      ends_at: finDans === undefined ? null : new Date(MAINTENANT + finDans).toISOString(),
    });
    return v;
  }

  it("an exam in 2.5 days with 30 new cards in the subject (suspended ones counted) caps at 10", async () => {
    const v = avecExamen(2.5 * JOUR);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(10);
    // 3 new cards of the subject graded today leave 7.
    for (let i = 0; i < 3; i++) v.log(`c${20 + i}`, MINUIT + i * MIN);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(7);
  });

  // No daily cap, and 25 new cards of the subject already graded today.
  it.each<[string, number, number | undefined, number]>([
    ["started yesterday, ends tomorrow: counts, one day left", -JOUR, JOUR, 5],
    ["over since an hour: no exam cap", -3 * HEURE, -HEURE, 20],
    ["in 10 days: 3 a day, done already", 10 * JOUR, undefined, 0],
  ])("%s", async (_nom, debut, fin, attendu) => {
    const v = avecExamen(debut, fin);
    v.reglages(null, { new_per_day: null });
    for (let i = 0; i < 25; i++) v.log(`c${20 + (i % 10)}`, MINUIT + i * MIN);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(attendu);
  });

  it("applies to one deck only, and never in cram", async () => {
    const v = avecExamen(10 * JOUR);
    expect(await v.ops.buildStudyQueue({ deckIds: ["d1", "d2"] })).toHaveLength(20);
    expect(await v.ops.buildStudyQueue({ deckId: "d1", cram: true })).toHaveLength(20);
  });
});

describe("scope, bands and order", () => {
  it("several decks take the global caps and each card's own deck retention for its preview", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.deck("d2");
    v.reglages(null, { new_per_day: 2 });
    v.reglages("d2", { new_per_day: 50, target_retention: 0.8 });
    for (let i = 0; i < 6; i++) {
      v.note(`n${i}`, i % 2 ? "d2" : "d1");
      v.carte(`c${i}`, `n${i}`, i === 1 ? revue(-HEURE) : { dueDans: -MIN * (i + 1) });
    }
    expect(await v.ops.buildStudyQueue({ deckId: "d2" })).toHaveLength(3);
    const file = await v.ops.buildStudyQueue({ deckIds: ["d1", "", "d2"] });
    expect(file).toHaveLength(3); // one review and two new cards
    const c1 = file.find((i) => i.cardId === "c1");
    expect(c1?.preview).toEqual(previewDues(v.m.getSync("cards", "c1")!, MAINTENANT, schedulerForRetention(0.8)));
  });

  it("band filters", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.note("a", "d1");
    v.carte("neuve", "a", { dueDans: -MIN });
    for (const [id, d] of [["f", 2], ["m", 5], ["d", 7], ["t", 9]] as const) {
      v.note(id, "d1");
      v.carte(id, id, revue(-HEURE, d));
    }
    const ids = async (tranches: string) =>
      (await v.ops.buildStudyQueue({ deckId: "d1", tranches: parseBandFilter(tranches) })).map((i) => i.cardId).sort();
    expect(await ids("difficile,tres_difficile")).toEqual(["d", "t"]);
    expect(await ids("nouvelle")).toEqual(["neuve"]);
    expect(await ids(BANDS.join(","))).toHaveLength(5);
    const comptes = v.ops.comptesParTranche({ deckId: "d1" });
    expect(comptes.parTranche).toEqual({ nouvelle: 1, facile: 1, moyenne: 1, difficile: 1, tres_difficile: 1 });
    expect(comptes.parTrancheDues).toEqual(comptes.parTranche);
  });

  it.each<[string, string | null, string | null]>([
    ["all five is no filter", "tres_difficile,facile,nouvelle,moyenne,difficile", null],
    ["unknown names dropped, fixed order", "difficile, x ,nouvelle", "nouvelle,difficile"],
    ["nothing known", "x,y", null],
    ["empty", "", null],
  ])("parse %s", (_nom, texte, attendu) => {
    const f = parseBandFilter(texte);
    expect(f === null ? null : writeBandFilter(f)).toBe(attendu);
  });

  it.each<[Record<string, unknown>, string]>([
    [{ state: "new", reps: 3, difficulty: 9 }, "nouvelle"],
    [{ state: "review", reps: 0, difficulty: 9 }, "nouvelle"],
    [{ state: "review", reps: "2", difficulty: 9 }, "nouvelle"],
    [{ state: "review", reps: 2, difficulty: 8 }, "tres_difficile"],
    [{ state: "review", reps: 2, difficulty: 6 }, "difficile"],
    [{ state: "review", reps: 2, difficulty: 4 }, "moyenne"],
    [{ state: "review", reps: 2, difficulty: null }, "facile"],
  ])("band of %j is %s", (card, bande) => {
    expect(bandOfCard(card)).toBe(bande);
  });

  it("writing order: note creation, note id, template index", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.reglages(null, { session_order: "redaction", bury_siblings: false });
    v.note("b", "d1", { created_at: "2024-01-02T00:00:00.000Z" });
    v.note("a", "d1", { created_at: "2024-01-02T00:00:00.000Z" });
    v.note("z", "d1", { created_at: "2024-01-01T00:00:00.000Z" });
    v.carte("b1", "b", { template_index: 1, dueDans: -MIN });
    v.carte("b0", "b", { template_index: 0, dueDans: -2 * MIN });
    v.carte("a0", "a", { dueDans: -3 * MIN });
    v.carte("z0", "z", { dueDans: -4 * MIN });
    expect((await v.ops.buildStudyQueue({ deckId: "d1" })).map((i) => i.cardId)).toEqual(["z0", "a0", "b0", "b1"]);
  });

  it("items carry the note, the template index and the deck badge", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1", { badge: "  S2 ", badge_couleur: "#123456" });
    v.deck("d2", { badge: "   " });
    v.note("n1", "d1", { type: "cloze", fields: { text: "{{c1::a}}" } });
    v.note("n2", "d2", { fields: null });
    v.carte("c1", "n1", { template_index: "1", dueDans: -MIN });
    v.carte("c2", "n2", { dueDans: -MIN });
    const file = await v.ops.buildStudyQueue({});
    expect(file.find((i) => i.cardId === "c1")).toMatchObject({ noteId: "n1", noteType: "cloze", templateIndex: 0, badge: "S2", badgeCouleur: "#123456" });
    const c2 = file.find((i) => i.cardId === "c2");
    expect(c2?.fields).toEqual({});
    expect(c2 && "badge" in c2).toBe(false);
  });

  it("suspended cards, deleted notes and cards without a due text", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.note("n1", "d1");
    v.note("n2", "d1", { deleted_at: "2024-01-01T00:00:00.000Z" });
    v.note("n3", "d1");
    v.note("n4", "d1");
    v.carte("pause", "n1", { suspended: 1, dueDans: -MIN });
    v.carte("orpheline", "n2", { dueDans: -MIN });
    v.carte("sans-due", "n3", { due: null });
    v.carte("due-illisible", "n4", { due: "un jour" });
    expect((await v.ops.buildStudyQueue({})).map((i) => i.cardId).sort()).toEqual(["due-illisible", "sans-due"]);
  });

  it("a review card without stability makes the queue and its preview", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.note("n1", "d1");
    v.carte("importee", "n1", { state: "review", stability: null, difficulty: null, reps: 5, lapses: 1, last_review: "2024-03-01T00:00:00.000Z", dueDans: -JOUR });
    const [item] = await v.ops.buildStudyQueue({ deckId: "d1" });
    expect(item?.cardId).toBe("importee");
    expect(Date.parse(item!.preview["3"])).toBe(MAINTENANT + 10 * MIN);
    const resultat = await v.ops.reviewCardLocal("importee", 3);
    expect(resultat).toMatchObject({ state: "learning", due: new Date(MAINTENANT + 10 * MIN).toISOString() });
  });
});
