// Merges of equivalent rows of the subject tree, over a real local database
// (the harness's vault): reuse before creation, merging siblings parents
// first, references following everywhere, and the merge record replayed,
// chains and cycles included.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import { accesArbreDe, creerArbre, META_FUSIONS, type Arbre } from "../../src/sync";
import type { LigneBrute, TableName } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { fenetre, lignesStockees, nouveauDossier, type Fenetre } from "../db/outils";

let harness: Harness;
let f: Fenetre;
let arbre: Arbre;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
// Each test's writes reach its own vault before the next test opens another.
afterEach(async () => {
  await f.base.flushLocalWrites();
});
beforeEach(async () => {
  f = fenetre(await nouveauDossier(harness));
  expect(await f.base.initLocalDB()).toMatchObject({ status: "ready" });
  arbre = creerArbre(accesArbreDe(f.base));
});

const db = () => f.base.localDB;

/** Puts rows as they are (older rows may carry any column), then waits for the store. */
async function semer(table: TableName, ...rows: LigneBrute[]): Promise<void> {
  for (const row of rows) await db().put(table, { updated_at: "2025-01-01T00:00:00.000Z", deleted_at: null, ...row });
}

const ids = (table: TableName): string[] => db().getAllSync(table).map((r) => r.id).sort();

describe("equivalentExistant", () => {
  beforeEach(async () => {
    await semer("academic_years", { id: "y1", label: "PASS 2024-2025" }, { id: "y2", label: "DFGSM2" });
    await semer(
      "subjects",
      { id: "m1", semester_id: "s1", name: "Cardiologie" },
      { id: "m2", semester_id: "s1", name: "Pneumologie" },
      { id: "m3", semester_id: "s2", name: "Cardio" },
      { id: "m4", semester_id: "s1", name: "Néphrologie", deleted_at: "2025-01-02T00:00:00.000Z" },
    );
    await semer("chapters", { id: "c1", subject_id: "m1", name: "Chapitre 1" }, { id: "c2", subject_id: "m1", name: "Chapitre 2" });
  });

  it.each<[string, string | null, string, { id: string; niveau: string } | null]>([
    ["subjects", "s1", "cardio", { id: "m1", niveau: "egal" }],
    ["subjects", "s2", "Cardiologie", { id: "m3", niveau: "egal" }],
    ["subjects", "s1", "Pneumologi", { id: "m2", niveau: "probable" }],
    // Only live siblings of the same parent count.
    ["subjects", "s3", "Cardio", null],
    ["subjects", "s1", "nephro", null],
    // Years have no parent: any year is a sibling.
    ["academic_years", null, "2ème année", { id: "y2", niveau: "egal" }],
    ["academic_years", "ignoré", "P1", { id: "y1", niveau: "probable" }],
    ["chapters", "m1", "Chapitre 1", { id: "c1", niveau: "egal" }],
    // Two chapters one edit away: ambiguous, so no answer at all.
    ["chapters", "m1", "Chapitre 3", null],
  ])("%s under %j, %j", (table, parent, libelle, attendu) => {
    const trouve = arbre.equivalentExistant(table as "subjects", parent, libelle);
    expect(trouve && { id: trouve.row.id, niveau: trouve.niveau }).toEqual(attendu);
  });
});

describe("reunirLesEquivalents", () => {
  it("merges the later of two equivalent subjects into the earlier, its chapters and references with it", async () => {
    await semer("semesters", { id: "s1", year_id: "y1", label: "S1" });
    await semer(
      "subjects",
      // The later one first in memory: the order comes from created_at, not from the table.
      { id: "a-bioch", semester_id: "s1", name: "Bioch", created_at: "2025-01-10T10:05:00.000Z" },
      { id: "z-biochimie", semester_id: "s1", name: "Biochimie", created_at: "2025-01-10T10:00:00.000Z" },
      { id: "m-cardio", semester_id: "s1", name: "Cardio" },
    );
    await semer("chapters", { id: "c1", subject_id: "a-bioch", name: "Enzymes" }, { id: "c2", subject_id: "z-biochimie", name: "Lipides" });
    await f.base.writeRow("decks", "d1", { name: "Enzymes", subject_id: "a-bioch", filter: { subjects: ["a-bioch", "m-cardio"] } });
    await f.base.writeRow("calendar_events", "e1", { title: "Partiel", subject_id: "a-bioch" });

    const rapport = await arbre.reunirLesEquivalents();

    expect(rapport).toEqual({ reunis: [{ table: "subjects", garde: "Biochimie", fondu: "Bioch" }], suggestions: [] });
    expect(ids("subjects")).toEqual(["m-cardio", "z-biochimie"]);
    expect(db().getSync("chapters", "c1")?.subject_id).toBe("z-biochimie");
    expect(db().getSync("decks", "d1")).toMatchObject({ subject_id: "z-biochimie", filter: { subjects: ["z-biochimie", "m-cardio"] } });
    expect(db().getSync("calendar_events", "e1")?.subject_id).toBe("z-biochimie");
    expect(await db().getMeta(META_FUSIONS)).toEqual({ "a-bioch": "z-biochimie" });

    await f.base.flushLocalWrites();
    expect(f.base.localWriteError()).toBeNull();
    const stockes = await lignesStockees(harness, "subjects");
    expect([...stockes.keys()].sort()).toEqual(["m-cardio", "z-biochimie"]);
    expect((await lignesStockees(harness, "chapters")).get("c1")?.subject_id).toBe("z-biochimie");
  });

  it("merges two equivalent years, then their semesters and subjects, and only suggests probable pairs", async () => {
    await semer(
      "academic_years",
      { id: "y1", label: "PASS 2024-2025", created_at: "2024-09-01T00:00:00.000Z" },
      { id: "y2", label: "PACES 2024", created_at: "2024-09-02T00:00:00.000Z" },
      { id: "y3", label: "P1", created_at: "2024-09-03T00:00:00.000Z" },
    );
    await semer("semesters", { id: "s1", year_id: "y1", label: "S1" }, { id: "s2", year_id: "y2", label: "Premier semestre" });
    await semer(
      "subjects",
      { id: "m1", semester_id: "s1", name: "Anatomie" },
      { id: "m2", semester_id: "s2", name: "anat" },
      { id: "m3", semester_id: "s2", name: "Chapitre 1" },
      { id: "m4", semester_id: "s2", name: "Chapitre 2" },
    );

    const rapport = await arbre.reunirLesEquivalents();

    expect(rapport.reunis).toEqual([
      { table: "academic_years", garde: "PASS 2024-2025", fondu: "PACES 2024" },
      { table: "semesters", garde: "S1", fondu: "Premier semestre" },
      { table: "subjects", garde: "Anatomie", fondu: "anat" },
    ]);
    expect(rapport.suggestions.map((s) => [s.table, s.a.id, s.b.id])).toEqual([
      ["academic_years", "y1", "y3"],
      ["subjects", "m3", "m4"],
    ]);
    expect(ids("academic_years")).toEqual(["y1", "y3"]);
    expect(ids("semesters")).toEqual(["s1"]);
    // ‘Chapitre 1’ and ‘Chapitre 2’ stay two rows.
    expect(ids("subjects")).toEqual(["m1", "m3", "m4"]);
    expect(db().getSync("subjects", "m3")?.semester_id).toBe("s1");
    expect(await db().getMeta(META_FUSIONS)).toEqual({ y2: "y1", s2: "s1", m2: "m1" });
  });

  it("keeps a deleted row deleted while its references follow", async () => {
    await semer("subjects", { id: "m1", semester_id: "s1", name: "Cardiologie" }, { id: "m2", semester_id: "s1", name: "Cardio" });
    await semer("documents", { id: "doc", subject_id: "m2", title: "Ancien", deleted_at: "2025-01-05T00:00:00.000Z" });

    await arbre.reunirLesEquivalents();

    const doc = db().getSync("documents", "doc");
    expect(doc).toMatchObject({ subject_id: "m1", deleted_at: "2025-01-05T00:00:00.000Z" });
    expect(Date.parse(String(doc?.updated_at))).toBeGreaterThan(Date.parse("2025-01-01T00:00:00.000Z"));
  });
});

describe("suivreLesFusions", () => {
  it("follows a chain recorded elsewhere to its end", async () => {
    await semer("subjects", { id: "a", name: "A" }, { id: "b", name: "B" }, { id: "c", name: "C" });
    await semer("chapters", { id: "ca", subject_id: "a", name: "1" }, { id: "cb", subject_id: "b", name: "2" });
    await semer("exams", { id: "x", subject_id: "a", title: "Examen" });
    await db().setMeta(META_FUSIONS, { a: "b", b: "c" });

    expect(await arbre.suivreLesFusions()).toBe(5);
    expect(ids("subjects")).toEqual(["c"]);
    expect(db().getSync("chapters", "ca")?.subject_id).toBe("c");
    expect(db().getSync("chapters", "cb")?.subject_id).toBe("c");
    expect(db().getSync("exams", "x")?.subject_id).toBe("c");
    // Nothing left to do the second time.
    expect(await arbre.suivreLesFusions()).toBe(0);
  });

  it("answers 0 without a record", async () => {
    await semer("subjects", { id: "a", name: "A" });
    expect(await arbre.suivreLesFusions()).toBe(0);
    expect(ids("subjects")).toEqual(["a"]);
  });

  it("keeps exactly one row of a cycle, with every child and reference", async () => {
    // Two devices merged the same two subjects in opposite directions.
    await semer("subjects", { id: "m-b", name: "Cardiologie" }, { id: "m-a", name: "Cardio" });
    await semer("chapters", { id: "c1", subject_id: "m-a", name: "Souffles" }, { id: "c2", subject_id: "m-b", name: "ECG" });
    await semer("decks", { id: "d1", subject_id: "m-b", name: "ECG", filter: { matiere: "m-b" } });
    await db().setMeta(META_FUSIONS, { "m-a": "m-b", "m-b": "m-a" });
    const avant = db().getSync("subjects", "m-a")?.updated_at;

    await arbre.suivreLesFusions();

    expect(ids("subjects")).toEqual(["m-a"]);
    expect(db().getSync("chapters", "c1")?.subject_id).toBe("m-a");
    expect(db().getSync("chapters", "c2")?.subject_id).toBe("m-a");
    expect(db().getSync("decks", "d1")).toMatchObject({ subject_id: "m-a", filter: { matiere: "m-a" } });
    // The kept row's own clock moves past the removal the other device made of it.
    expect(String(db().getSync("subjects", "m-a")?.updated_at) > String(avant)).toBe(true);
    expect(await arbre.suivreLesFusions()).toBe(0);
  });

  it("keeps one row of a three-way cycle", async () => {
    await semer("subjects", { id: "z", name: "Z" }, { id: "y", name: "Y" }, { id: "x", name: "X" });
    await semer("chapters", { id: "cz", subject_id: "z", name: "1" });
    await db().setMeta(META_FUSIONS, { x: "y", y: "z", z: "x" });
    await arbre.suivreLesFusions();
    expect(ids("subjects")).toEqual(["x"]);
    expect(db().getSync("chapters", "cz")?.subject_id).toBe("x");
  });
});

describe("reunirDeux", () => {
  beforeEach(async () => {
    await semer("subjects", { id: "a", name: "Cardio" }, { id: "b", name: "Cardiologie" });
    await semer("chapters", { id: "ca", subject_id: "a", name: "1" }, { id: "cb", subject_id: "b", name: "2" });
  });

  it("merges the second row into the first and records it", async () => {
    expect(await arbre.reunirDeux("subjects", "b", "a")).toBe(true);
    expect(ids("subjects")).toEqual(["b"]);
    expect(db().getSync("chapters", "ca")?.subject_id).toBe("b");
    expect(await db().getMeta(META_FUSIONS)).toEqual({ a: "b" });
  });

  it("does not undo a merge by merging back the other way", async () => {
    await arbre.reunirDeux("subjects", "b", "a");
    expect(await arbre.reunirDeux("subjects", "a", "b")).toBe(false);
    expect(ids("subjects")).toEqual(["b"]);
    expect(db().getSync("chapters", "ca")?.subject_id).toBe("b");
    expect(db().getSync("chapters", "cb")?.subject_id).toBe("b");
    expect(await db().getMeta(META_FUSIONS)).toEqual({ a: "b" });
  });

  it("completes a merge recorded elsewhere when asked the other way round", async () => {
    // The record says a went into b; this device still has a.
    await db().setMeta(META_FUSIONS, { a: "b" });
    await arbre.reunirDeux("subjects", "a", "b");
    expect(ids("subjects")).toEqual(["b"]);
    expect(db().getSync("chapters", "ca")?.subject_id).toBe("b");
  });

  it("merges nothing into a row that is not there", async () => {
    expect(await arbre.reunirDeux("subjects", "absent", "a")).toBe(false);
    expect(ids("subjects")).toEqual(["a", "b"]);
    expect(db().getSync("chapters", "ca")?.subject_id).toBe("a");
    expect(await db().getMeta(META_FUSIONS)).toBeUndefined();
  });
});

describe("remplacerPartout", () => {
  it("does nothing with an empty correspondence", async () => {
    await semer("subjects", { id: "a", name: "A" });
    const n = f.changements();
    await arbre.remplacerPartout(new Map(), "subjects");
    expect(f.changements()).toBe(n);
    expect(ids("subjects")).toEqual(["a"]);
  });
});
