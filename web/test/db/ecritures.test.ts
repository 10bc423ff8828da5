// Row writes: the row clock, what writeRow merges and keeps, the cascade of
// the subject tree, and two overlapping writes of one row.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { installerTransport, texteDErreur } from "../../src/lib/shell";
import { langueDEssai, traduireMessageNatif } from "../../src/lib/i18n";
import { horodatageSuivant } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, lignesStockees, nouveauDossier, type Fenetre } from "./outils";

let harness: Harness;
let f: Fenetre;
let horloge: ReturnType<typeof horlogeEssai>;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  horloge = horlogeEssai();
  f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  await f.base.initLocalDB();
});

afterEach(async () => {
  // Nothing of this test may land in the next test's vault.
  await f.base.flushLocalWrites();
});

const T = Date.UTC(2025, 0, 15, 8, 0, 0);
const iso = (ms: number): string => new Date(ms).toISOString();

describe("row clock", () => {
  it.each([
    ["no previous clock", undefined, iso(T)],
    ["an older clock", iso(T - 5000), iso(T)],
    ["the same millisecond", iso(T), iso(T + 1)],
    ["a clock from the future", iso(T + 60_000), iso(T + 60_001)],
    ["a number of milliseconds", T + 10, iso(T + 11)],
    ["an unparseable text", "hier", iso(T)],
    ["an empty text", "", iso(T)],
    ["a non-finite number", Number.NaN, iso(T)],
  ])("%s", (_cas, precedent, attendu) => {
    expect(horodatageSuivant(T, precedent)).toBe(attendu);
  });

  it("stamps two writes of one row in one millisecond 1 ms apart, and a row with a broken clock with now", async () => {
    const a = await f.base.localUpsert("exams", "e1", { title: "A" });
    const b = await f.base.localUpsert("exams", "e1", { title: "B" });
    expect(a.updated_at).toBe(iso(T));
    expect(b.updated_at).toBe(iso(T + 1));
    expect(b.deleted_at).toBeNull();
    await f.base.localDB.put("exams", { id: "e2", title: "C", updated_at: "pas une date" });
    expect((await f.base.localUpsert("exams", "e2", { title: "D" })).updated_at).toBe(iso(T));
  });
});

describe("writeRow", () => {
  it("creates a row from the defaults and the patch, then keeps what a later patch leaves out", async () => {
    const cree = await f.base.writeRow("chapters", "ch1", { subject_id: "s1", name: "Cardio" });
    expect(cree).toEqual({
      id: "ch1", subject_id: "s1", name: "Cardio", position: 0, status: "in_progress", created_at: iso(T),
      updated_at: iso(T), deleted_at: null,
    });
    horloge.ms = T + 60_000;
    const renomme = await f.base.writeRow("chapters", "ch1", { name: "Cardiologie" });
    expect(renomme).toMatchObject({ name: "Cardiologie", subject_id: "s1", position: 0, status: "in_progress", created_at: iso(T) });
    expect(renomme.updated_at).toBe(iso(T + 60_000));
    await f.base.flushLocalWrites();
    expect((await lignesStockees(harness, "chapters")).get("ch1")).toMatchObject({ name: "Cardiologie", created_at: iso(T) });
  });

  it("keeps only catalogue columns, never created_at where the table has none, and clears a column given undefined", async () => {
    await f.base.writeRow("subjects", "s1", { name: "Anatomie", color: "#f00" });
    const patch = { color: undefined, inconnue: 1, id: "autre", updated_at: "1999-01-01T00:00:00.000Z" };
    const ligne = await f.base.writeRow("subjects", "s1", patch as { color: undefined });
    expect(ligne).toEqual({
      id: "s1", semester_id: null, name: "Anatomie", color: null, position: 0, updated_at: iso(T + 1), deleted_at: null,
    });
  });

  it("gives each row its own copy of a JSON default", async () => {
    const a = await f.base.writeRow("qcm_answers", "r1", {});
    const b = await f.base.writeRow("qcm_answers", "r2", {});
    expect(a.options).toEqual([]);
    expect(a.options).not.toBe(b.options);
    expect(a).toMatchObject({ selected: [], is_correct: false, points: 0, prompt: "" });
  });

  it("refuses an unknown table before any change", async () => {
    const depart = harness.envois.length;
    await expect(f.base.writeRow("inconnue" as "exams", "x", {})).rejects.toThrow("table sync inconnue: inconnue");
    expect(() => f.base.localDB.getSync("inconnue" as "exams", "x")).toThrow("table locale inconnue : inconnue");
    expect(harness.envois.length).toBe(depart);
    expect(f.changements()).toBe(0);
    const texte = await f.base.writeRow("inconnue" as "exams", "x", {}).then(() => "", texteDErreur);
    langueDEssai("en");
    try {
      expect(traduireMessageNatif(texte)).toBe("unknown synced table: inconnue");
    } finally {
      langueDEssai(null);
    }
  });

  it("loses neither patch when two writes of one row overlap", async () => {
    await f.base.writeRow("cards", "c1", { note_id: "n1", reps: 0 });
    // Neither awaited before the other starts, as two screens would.
    const p1 = f.base.writeRow("cards", "c1", { reps: 1 });
    const p2 = f.base.writeRow("cards", "c1", { suspended: true });
    await Promise.all([p1, p2]);
    expect(f.base.localDB.getSync("cards", "c1")).toMatchObject({ note_id: "n1", reps: 1, suspended: true });
    await f.base.flushLocalWrites();
    expect((await lignesStockees(harness, "cards")).get("c1")).toMatchObject({ reps: 1, suspended: 1 });
  });

  it("moves a table's version with each change of it in memory, and no other table's", async () => {
    const version = (t: "exams" | "notes") => f.base.localDB.version(t);
    const avant = [version("exams"), version("notes")];
    await f.base.writeRow("exams", "e1", { title: "A" });
    await f.base.writeRow("exams", "e1", { title: "B" });
    expect([version("exams"), version("notes")]).toEqual([avant[0]! + 2, avant[1]]);
    await f.base.removeRow("exams", "e1");
    expect(version("exams")).toBe(avant[0]! + 3);
    await f.base.withBulkWrites(() => f.base.writeRow("exams", "e2", { title: "C" }));
    expect(version("exams")).toBe(avant[0]! + 4);
    await f.base.withBulkWrites(async () => f.base.writeRows("exams", [{ id: "e3", patch: { title: "D" } }, { id: "e4", patch: { title: "E" } }]));
    expect(version("exams")).toBeGreaterThan(avant[0]! + 4);
    expect(version("notes")).toBe(avant[1]);
  });

  it("fires one change event per write outside a bulk section", async () => {
    await f.base.writeRow("exams", "e1", { title: "A" });
    await f.base.removeRow("exams", "e1");
    expect(f.changements()).toBe(2);
    expect(f.base.localDB.getSync("exams", "e1")).toBeUndefined();
  });
});

describe("writeRows", () => {
  it("gives the rows writeRow gives (same keys in the same order, merged, clocked), the review logs included, in one change event", async () => {
    await f.base.withBulkWrites(() => f.base.writeRows("cards", [{ id: "c3", patch: { note_id: "n2" } }]));
    expect(f.changements()).toBe(0);
    // Twins: "x…" rows go through writeRow, the others through writeRows.
    for (const p of ["", "x"]) {
      await f.base.writeRow("cards", `${p}c1`, { note_id: "n1", reps: 4, state: "review" });
      await f.base.writeRow("review_logs", `${p}l0`, { card_id: "c1", rating: 1 });
    }
    horloge.ms = T + 5;
    const cartes = [
      { id: "c1", patch: { suspended: true } },
      { id: "c2", patch: { note_id: "n1", template_index: 1 } },
    ];
    const logs = [
      { id: "l0", patch: { rating: 3 } },
      { id: "l1", patch: { card_id: "c2", rating: 4, reviewed_at: iso(T) } },
    ];
    for (const { id, patch } of cartes) await f.base.writeRow("cards", `x${id}`, patch);
    for (const { id, patch } of logs) await f.base.writeRow("review_logs", `x${id}`, patch);
    const avant = f.changements();
    f.base.writeRows("cards", cartes);
    f.base.writeRows("review_logs", logs);
    expect(f.changements() - avant).toBe(2);
    for (const [table, id] of [["cards", "c1"], ["cards", "c2"], ["review_logs", "l0"], ["review_logs", "l1"]] as const) {
      const sansId = (l: object) => Object.entries(l).map(([k, v]) => (k === "id" ? [k, "…"] : [k, v]));
      expect(sansId(f.base.localDB.getSync(table, id)!), id).toEqual(sansId(f.base.localDB.getSync(table, `x${id}`)!));
    }
    expect(f.base.localDB.getSync("cards", "c1")).toMatchObject({ reps: 4, suspended: true, updated_at: iso(T + 5) });
    expect(() => f.base.writeRows("inconnue" as "cards", [])).toThrow("table sync inconnue: inconnue");
    await f.base.flushLocalWrites();
    const stockees = await lignesStockees(harness, "cards");
    expect([...stockees.keys()].filter((id) => !id.startsWith("x")).sort()).toEqual(["c1", "c2", "c3"]);
    expect(stockees.get("c1")).toMatchObject({ reps: 4, suspended: 1 });
  });
});

describe("removeTreeCascade", () => {
  it("removes a year's branch, detaches its documents and decks, and clears the subject of exams and events", async () => {
    const w = f.base.writeRow;
    await w("academic_years", "y1", { label: "L2" });
    await w("academic_years", "y2", { label: "L3" });
    await w("semesters", "s1", { year_id: "y1" });
    await w("semesters", "s2", { year_id: "y2" });
    await w("subjects", "m1", { semester_id: "s1" });
    await w("subjects", "m2", { semester_id: "s2" });
    await w("chapters", "c1", { subject_id: "m1" });
    await w("chapters", "c2", { subject_id: "m2" });
    await w("documents", "d1", { chapter_id: "c1", subject_id: "m1", title: "Cours 1" });
    await w("documents", "d2", { chapter_id: "c2", subject_id: "m2" });
    await w("documents", "d3", { chapter_id: null, subject_id: "m1" });
    await w("decks", "k1", { chapter_id: "c1", subject_id: "m2" });
    await w("exams", "e1", { subject_id: "m1" });
    await w("calendar_events", "v1", { subject_id: "m1", title: "Partiel" });
    await w("calendar_events", "v2", { subject_id: "m2" });
    await w("doc_groups", "g1", { chapter_id: "c1" });
    // A row marked deleted is not live: it keeps its links.
    await f.base.localDB.put("chapters", { id: "c9", subject_id: "m1", deleted_at: "2025-01-01T00:00:00.000Z" });

    await f.base.removeTreeCascade("academic_years", "y1");
    const db = f.base.localDB;
    const ids = (t: "academic_years" | "semesters" | "subjects" | "chapters") => db.getAllSync(t).map((l) => l.id);
    expect([ids("academic_years"), ids("semesters"), ids("subjects"), ids("chapters")]).toEqual([
      ["y2"], ["s2"], ["m2"], ["c2", "c9"],
    ]);
    expect(db.getSync("documents", "d1")).toMatchObject({ chapter_id: null, subject_id: null, title: "Cours 1" });
    expect(db.getSync("documents", "d2")).toMatchObject({ chapter_id: "c2", subject_id: "m2" });
    expect(db.getSync("documents", "d3")).toMatchObject({ subject_id: null });
    expect(db.getSync("decks", "k1")).toMatchObject({ chapter_id: null, subject_id: "m2" });
    expect(db.getSync("exams", "e1")?.subject_id).toBeNull();
    expect(db.getSync("calendar_events", "v1")).toMatchObject({ subject_id: null, title: "Partiel" });
    expect(db.getSync("calendar_events", "v2")?.subject_id).toBe("m2");
    expect(db.getSync("doc_groups", "g1")?.chapter_id).toBe("c1");
    expect(await f.base.lireSuppressions()).toEqual({});
    expect([...(await lignesStockees(harness, "subjects")).keys()]).toEqual(["m2"]);
  });

  it("starts at any level: a chapter alone", async () => {
    await f.base.writeRow("chapters", "c1", { subject_id: "m1" });
    await f.base.writeRow("decks", "k1", { chapter_id: "c1", subject_id: "m1" });
    await f.base.removeTreeCascade("chapters", "c1");
    expect(f.base.localDB.getSync("chapters", "c1")).toBeUndefined();
    expect(f.base.localDB.getSync("decks", "k1")).toMatchObject({ chapter_id: null, subject_id: "m1" });
  });
});
