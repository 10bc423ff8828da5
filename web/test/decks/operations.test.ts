// The deck operations over the local database: notes and their cards,
// settings rows, grades with their logs, undo, suspending, burying.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { langueDEssai } from "../../src/lib/i18n";
import { HEURE, JOUR, MIN, coffre, isoDe, revue } from "./coffre";

const MAINTENANT = Date.parse("2024-03-31T08:00:00.000Z");

const cartesDe = (v: ReturnType<typeof coffre>, note: string) =>
  v.m
    .table("cards")
    .filter((c) => c.note_id === note)
    .map((c) => [c.template_index, c.id, c.state] as const)
    .sort((a, b) => Number(a[0]) - Number(b[0]));

describe("notes and their cards", () => {
  it("a new note gets one new card per template index; an existing one keeps its cards", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    expect(await v.ops.upsertFlashNote("n1", "d1", "cloze", { text: "{{c1::a}} {{c2::b}} {{c1::c}}" }, "doc-1")).toBe(2);
    expect(v.m.getSync("notes", "n1")).toMatchObject({
      deck_id: "d1",
      type: "cloze",
      source_document_id: "doc-1",
      source_chunk_id: null,
      notion_id: null,
      ai_generated: false,
    });
    expect(cartesDe(v, "n1")).toEqual([
      [0, "id-1", "new"],
      [1, "id-2", "new"],
    ]);
    expect(v.m.getSync("cards", "id-1")).toMatchObject({ due: isoDe(MAINTENANT), stability: null, reps: 0, is_leech: false, suspended: false });
    await v.ops.upsertFlashNote("n1", "d1", "cloze", { text: "{{c1::a}} {{c2::b}} {{c3::c}}" });
    expect(cartesDe(v, "n1")).toHaveLength(2);
  });

  it.each<[string, "fr" | "en", string]>([
    ["a missing deck", "fr", "Ce deck n'existe plus. Choisis un autre deck avant d'enregistrer."],
    ["a missing deck, in English", "en", "This deck no longer exists. Choose another deck before saving."],
  ])("refuses %s", async (_nom, langue, texte) => {
    langueDEssai(langue);
    try {
      const v = coffre(MAINTENANT);
      v.deck("efface", { deleted_at: isoDe(MAINTENANT) });
      await expect(v.ops.upsertFlashNote("n", "absent", "basic", { front: "a" })).rejects.toThrow(texte);
      await expect(v.ops.upsertFlashNote("n", "efface", "basic", { front: "a" })).rejects.toThrow(texte);
      await expect(v.ops.updateFlashNoteFields("absente", {})).rejects.toThrow(langue === "fr" ? "Note introuvable." : "Note not found.");
      expect(v.m.ecritures).toEqual([]);
    } finally {
      langueDEssai(null);
    }
  });

  it("removing c1 keeps c2's schedule on c2's card, now index 0", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    await v.ops.upsertFlashNote("n1", "d1", "cloze", { text: "{{c1::a}} {{c2::b}}", tags: ["t"] });
    await v.ops.reviewCardLocal("id-2", 4); // c2 earns a schedule
    const c2 = v.m.getSync("cards", "id-2")!;
    await v.ops.updateFlashNoteFields("n1", { text: "a {{c2::b}}", tags: ["t"] });
    expect(v.m.getSync("cards", "id-1")).toBeUndefined();
    expect(v.m.getSync("cards", "id-2")).toMatchObject({ template_index: 0, state: c2.state, due: c2.due, stability: c2.stability, reps: 1 });
    // A new c3 gets a new card after it.
    await v.ops.updateFlashNoteFields("n1", { text: "a {{c2::b}} {{c3::c}}" });
    expect(cartesDe(v, "n1").map(([i, , s]) => [i, s])).toEqual([
      [0, "review"],
      [1, "new"],
    ]);
  });

  it("an occlusion edit keeps tags, context, extra and source, and moves cards with their masks", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    const mk = (id: string) => ({ id, x: 0.1, y: 0.1, w: 0.2, h: 0.2, answer: "", hint: "", g: 0 });
    const avant = {
      imageKey: "img:1.png",
      mode: "hideAll",
      occlusions: [mk("a"), mk("b"), mk("c")],
      tags: ["anat"],
      context: [{ label: "Source", html: "p. 3" }],
      extra: "mnémo",
      sourceNoteId: "n0",
    };
    await v.ops.upsertFlashNote("n1", "d1", "image_occlusion", avant);
    await v.ops.reviewCardLocal("id-3", 3); // mask c
    await v.ops.updateFlashNoteFields("n1", { imageKey: "img:1.png", mode: "hideAll", occlusions: [mk("a"), mk("c")] });
    expect(v.m.getSync("notes", "n1")!.fields).toEqual({ ...avant, occlusions: [mk("a"), mk("c")] });
    expect(cartesDe(v, "n1").map(([i, id, s]) => [i, id, s])).toEqual([
      [0, "id-1", "new"],
      [1, "id-3", "learning"],
    ]);
  });

  it("a card deleted by hand is made again; a card that stays keeps its memory", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    await v.ops.upsertFlashNote("n1", "d1", "basic_reversed", { front: "a", back: "b" });
    await v.ops.reviewCardLocal("id-2", 3);
    v.m.tables.get("cards")!.delete("id-1");
    await v.ops.updateFlashNoteFields("n1", { front: "A", back: "B" });
    expect(cartesDe(v, "n1").map(([i, , s]) => [i, s])).toEqual([
      [0, "new"],
      [1, "learning"],
    ]);
  });

  it("deleting a note logs it with its deck and removes its cards; a deck takes its notes and cards", async () => {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.deck("d2");
    await v.ops.upsertFlashNote("n1", "d1", "basic_reversed", { front: "a", back: "b" });
    await v.ops.upsertFlashNote("n2", "d2", "cloze", { text: "{{c1::x}}" });
    await v.ops.upsertFlashNote("n3", "d2", "basic", { front: "y" });
    await v.ops.reviewCardLocal("id-3", 3);
    v.reglages("d2", {});
    v.m.semer("deck_deadlines", { id: "dl", deck_id: "d2", due_on: "2024-05-01" });
    await v.ops.removeFlashNote("n1");
    expect(v.m.suppressions).toEqual([{ table: "notes", id: "n1", deckId: "d1" }]);
    expect(cartesDe(v, "n1")).toEqual([]);
    await v.ops.removeDeckCascade("d2");
    expect(v.m.suppressions.slice(1)).toEqual([
      { table: "decks", id: "d2" },
      { table: "notes", id: "n2", deckId: "d2" },
      { table: "notes", id: "n3", deckId: "d2" },
    ]);
    expect(v.m.table("notes")).toEqual([]);
    expect(v.m.table("cards")).toEqual([]);
    expect(v.m.table("review_logs")).toHaveLength(1);
    expect(v.m.table("study_config")).toHaveLength(1);
    expect(v.m.table("deck_deadlines")).toHaveLength(1);
  });
});

describe("settings rows", () => {
  it("save, follow, own and drop", async () => {
    const v = coffre(MAINTENANT);
    await v.ops.saveStudyConfig(null, { nouvellesParJour: null });
    expect(v.ops.studyConfigFor("d1").nouvellesParJour).toBeNull();
    await v.ops.ensureOwnStudyConfig("d1");
    expect(v.ops.hasOwnStudyConfig("d1")).toBe(true);
    await v.ops.saveStudyConfig(null, { nouvellesParJour: 5 });
    await v.ops.saveStudyConfig("d1", { exigence: 0.85 });
    expect(v.ops.studyConfigFor("d1")).toMatchObject({ nouvellesParJour: null, exigence: 0.85 });
    expect(v.ops.studyConfigFor("d2")).toMatchObject({ nouvellesParJour: 5, exigence: 0.9 });
    expect(v.m.table("study_config")).toHaveLength(2);
    await v.ops.dropOwnStudyConfig("d1");
    expect(v.ops.studyConfigFor("d1").nouvellesParJour).toBe(5);
  });

  it("two global rows: saving rewrites the newer and leaves the older", async () => {
    const v = coffre(MAINTENANT);
    v.reglages(null, { id: "vieux", new_per_day: 1, updated_at: isoDe(MAINTENANT - 2 * JOUR) });
    v.reglages(null, { id: "neuf", new_per_day: 2, updated_at: isoDe(MAINTENANT - JOUR) });
    await v.ops.saveStudyConfig(null, { revisionsParJour: 9 });
    expect(v.m.getSync("study_config", "neuf")).toMatchObject({ new_per_day: 2, reviews_per_day: 9 });
    expect(v.m.getSync("study_config", "vieux")).toMatchObject({ new_per_day: 1, reviews_per_day: 200 });
  });
});

describe("grading and card tools", () => {
  function uneCarte() {
    const v = coffre(MAINTENANT);
    v.deck("d1");
    v.note("n1", "d1");
    v.carte("c1", "n1", { dueDans: -MIN });
    return v;
  }

  it("a grade writes the card, then one log row, and the queue sees it at once", async () => {
    const v = uneCarte();
    const r = await v.ops.reviewCardLocal("c1", 3, 5123.4);
    expect(r).toMatchObject({ state: "learning", due: isoDe(MAINTENANT + 10 * MIN), misDeCote: false });
    expect(v.m.ecritures).toEqual([
      { kind: "put", table: "cards", id: "c1" },
      { kind: "put", table: "review_logs", id: r!.undo.logId },
    ]);
    expect(v.m.getSync("review_logs", r!.undo.logId)).toMatchObject({ card_id: "c1", rating: 3, state_before: "new", duration_ms: 5123 });
    expect(Object.keys(v.m.getSync("cards", "c1")!).sort()).toEqual(
      ["id", "note_id", "template_index", "state", "due", "stability", "difficulty", "elapsed_days", "scheduled_days", "reps", "lapses", "last_review", "is_leech", "suspended", "created_at", "updated_at", "deleted_at"].sort(),
    );
    expect(v.ops.plafondsDuJour("d1").reglages.nouvellesParJour).toBe(20);
    expect(await v.ops.reviewCardLocal("absente", 3)).toBeNull();
  });

  it("uses the retention of the card's deck", async () => {
    const v = uneCarte();
    v.reglages("d1", { target_retention: 0.7 });
    v.carte("c2", "n1", { ...revue(-HEURE), stability: 20, last_review: isoDe(MAINTENANT - 20 * JOUR) });
    v.note("n2", "absent");
    v.carte("c3", "n2", { ...revue(-HEURE), stability: 20, last_review: isoDe(MAINTENANT - 20 * JOUR) });
    const r2 = await v.ops.reviewCardLocal("c2", 3);
    const r3 = await v.ops.reviewCardLocal("c3", 3);
    // A lower retention asks for longer intervals.
    expect(Date.parse(r2!.due)).toBeGreaterThan(Date.parse(r3!.due) + 5 * JOUR);
  });

  it("undo puts the card back and removes the log, even once the card is gone", async () => {
    const v = uneCarte();
    const avant = v.m.getSync("cards", "c1")!;
    const r = (await v.ops.reviewCardLocal("c1", 1))!;
    expect(await v.ops.buildStudyQueue({ deckId: "d1", sansEnterrement: true })).toEqual([]);
    await v.ops.undoReviewLocal(r.undo);
    const { updated_at: _a, ...attendu } = avant;
    expect(v.m.getSync("cards", "c1")).toMatchObject(attendu);
    expect(v.m.table("review_logs")).toEqual([]);
    expect(await v.ops.buildStudyQueue({ deckId: "d1" })).toHaveLength(1);

    const r2 = (await v.ops.reviewCardLocal("c1", 3))!;
    v.m.tables.get("cards")!.delete("c1");
    await v.ops.undoReviewLocal(r2.undo);
    expect(v.m.getSync("cards", "c1")).toBeUndefined();
    expect(v.m.table("review_logs")).toEqual([]);
  });

  it("suspends a card or a note, and puts a card back to new", async () => {
    const v = uneCarte();
    v.carte("c2", "n1", { ...revue(-MIN), is_leech: true, lapses: 9, suspended: true });
    expect(await v.ops.suspendCardLocal("c1", true)).toBe(true);
    expect(await v.ops.suspendCardLocal("absente", true)).toBe(false);
    expect(await v.ops.buildStudyQueue({})).toEqual([]);
    expect(await v.ops.suspendNoteLocal("n1", false)).toBe(2);
    expect(await v.ops.suspendNoteLocal("n1", false)).toBe(0);
    expect(await v.ops.repartirDeZero("c2")).toBe(true);
    expect(v.m.getSync("cards", "c2")).toMatchObject({ state: "new", due: isoDe(MAINTENANT), stability: null, lapses: 0, is_leech: false, suspended: false });
    expect(await v.ops.repartirDeZero("absente")).toBe(false);
  });

  it("burying writes the day and the note; unburying an unburied note writes nothing", async () => {
    const v = uneCarte();
    await v.ops.buryNote("n1");
    await v.ops.buryNote("n2");
    expect(v.m.meta.get("enterrees")).toEqual({ jour: "2024-03-31", noteIds: ["n1", "n2"] });
    v.m.meta.set("enterrees", { jour: "2024-03-30", noteIds: ["vieux"] });
    await v.ops.unburyNote("vieux");
    expect(v.m.meta.get("enterrees")).toEqual({ jour: "2024-03-30", noteIds: ["vieux"] });
    await v.ops.buryNote("n1");
    expect(v.m.meta.get("enterrees")).toEqual({ jour: "2024-03-31", noteIds: ["n1"] });
    // Two burials not awaited one after the other both stay.
    await Promise.all([v.ops.buryNote("a"), v.ops.buryNote("b"), v.ops.unburyNote("n1")]);
    expect(v.m.meta.get("enterrees")).toEqual({ jour: "2024-03-31", noteIds: ["a", "b"] });
  });

  it("each card's history from the index", async () => {
    const v = uneCarte();
    v.log("c1", MAINTENANT - 3 * JOUR, { rating: 2 });
    await v.ops.reviewCardLocal("c1", 4);
    const h = v.ops.historiqueDeCarte("c1");
    expect(h.passages.map((p) => [p.note, p.ecartJours])).toEqual([
      [2, null],
      [4, 3],
    ]);
    expect(v.ops.logsDeLaCarte("c1")).toHaveLength(2);
  });
});
