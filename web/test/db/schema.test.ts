// The SQLite store against the real database commands: the schema it creates
// and completes, and the way rows and meta values go in and come back.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as bridge from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { SYNC_TABLES, SYNC_TABLE_NAMES, colonnesCompletes, createSqliteBackend, type LocalDbBackend } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { envoisDe, lignesStockees, nouveauDossier } from "./outils";

let harness: Harness;
let store: LocalDbBackend;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  await bridge.openVault(await nouveauDossier(harness));
  store = createSqliteBackend(bridge);
});

async function colonnes(table: string): Promise<string[]> {
  const lignes = (await harness.appeler("db_query", { sql: `PRAGMA table_info("${table}")`, params: [] })) as { name: string }[];
  return lignes.map((l) => l.name);
}

describe("schema", () => {
  it("creates the 29 tables with their full columns, and _meta, once", async () => {
    expect(SYNC_TABLES).toHaveLength(29);
    const depart = harness.envois.length;
    await store.open();
    for (const table of SYNC_TABLE_NAMES) expect(await colonnes(table)).toEqual(colonnesCompletes(table));
    expect(await colonnes("_meta")).toEqual(["k", "v"]);
    const envoisPremier = harness.envois.length - depart;
    await store.open();
    expect(harness.envois.length - depart).toBe(envoisPremier);
  });

  it("adds missing columns to an older table, keeps its rows and its extra columns, loads only catalogue tables", async () => {
    await harness.appeler("db_exec", { sql: `CREATE TABLE "cards" ("id" TEXT PRIMARY KEY, "note_id", "ancienne")`, params: [] });
    await harness.appeler("db_exec", { sql: `INSERT INTO "cards" VALUES ('c1', 'n1', 'garde')`, params: [] });
    await harness.appeler("db_exec", { sql: `CREATE TABLE "autre" ("id" TEXT PRIMARY KEY)`, params: [] });
    await store.open();
    expect(await colonnes("cards")).toEqual(["id", "note_id", "ancienne", ...colonnesCompletes("cards").slice(2)]);
    const tout = await store.loadAll();
    expect([...tout.keys()]).toEqual(SYNC_TABLE_NAMES);
    expect(tout.get("cards")).toEqual([
      expect.objectContaining({ id: "c1", note_id: "n1", ancienne: "garde", state: null, is_leech: null, updated_at: null }),
    ]);
  });

  it("takes a table named in other capitals for the catalogue's, and adds its missing columns", async () => {
    await harness.appeler("db_exec", { sql: `CREATE TABLE "Decks" ("id" TEXT PRIMARY KEY, "name")`, params: [] });
    await store.open();
    expect((await colonnes("decks")).sort()).toEqual([...colonnesCompletes("decks")].sort());
  });
});

describe("loading", () => {
  // Every read sent, alone or several to a request, in order.
  const toutesLectures = (depuis: number) =>
    harness.envois
      .slice(depuis)
      .flatMap((r) =>
        r.cmd === "db_query_columns"
          ? [[r.args.sql, r.args.params] as const]
          : r.cmd === "db_query_columns_many"
            ? (r.args.queries as { sql: string; params: unknown[] }[]).map((q) => [q.sql, q.params] as const)
            : [],
      );
  const lectures = (depuis: number) => toutesLectures(depuis).filter(([sql]) => String(sql).startsWith(`SELECT * FROM "review_logs"`));

  it("reads a large table in ranges of rowids, giving the same rows in the same order", async () => {
    await store.open();
    await harness.appeler("db_exec", {
      sql: `INSERT INTO "review_logs" (rowid, "id", "rating") VALUES (120001, 'c', 3), (1, 'a', 1), (60000, 'b', 2), (50000, 'a2', 4)`,
      params: [],
    });
    const depart = harness.envois.length;
    const tout = await store.loadAll();
    expect(tout.get("review_logs")?.map((l) => l.id)).toEqual(["a", "a2", "b", "c"]);
    expect(lectures(depart)).toEqual([
      [`SELECT * FROM "review_logs" WHERE rowid BETWEEN ? AND ?`, [1, 50000]],
      [`SELECT * FROM "review_logs" WHERE rowid BETWEEN ? AND ?`, [50001, 100000]],
      [`SELECT * FROM "review_logs" WHERE rowid >= ?`, [100001]],
    ]);
  });

  it("reads the small tables first in one request, then the others from the largest, the tables kept column-wise last, each table's parts in order", async () => {
    await store.open();
    const inserer = (table: string, rowids: number[]) =>
      harness.appeler("db_exec", {
        sql: `INSERT INTO "${table}" (rowid, "id") VALUES ${rowids.map((r) => `(${r}, '${table}-${r}')`).join(", ")}`,
        params: [],
      });
    // Large by their rowids' span, small by their rows.
    await inserer("notes", [1, 60_001, 30_000]);
    await inserer("cards", [5, 10_000]);
    await inserer("decks", [1, 2]);
    await inserer("exams", [7]);
    await inserer("review_logs", [1, 2]);
    const depart = harness.envois.length;
    const recues: [string, unknown[]][] = [];
    await store.loadAll((table, partie) => recues.push([table, Array.isArray(partie) ? partie.map((l) => l.id) : ["colonnes"]]), new Set(["review_logs"] as const));
    const tables = toutesLectures(depart).map(([sql]) => /FROM "(\w+)"/.exec(String(sql))?.[1]);
    const petites = SYNC_TABLE_NAMES.filter((t) => !["notes", "cards", "review_logs"].includes(t));
    expect(tables).toEqual([...petites, "notes", "notes", "cards", "review_logs"]);
    expect(envoisDe(harness, "db_query_columns_many", depart)).toHaveLength(1);
    expect(recues.map(([t]) => t)).toEqual(tables);
    expect(recues.find(([t]) => t === "decks")?.[1]).toEqual(["decks-1", "decks-2"]);
    expect(recues.filter(([t]) => t === "notes").map(([, ids]) => ids)).toEqual([["notes-1", "notes-30000"], ["notes-60001"]]);
    expect(recues.find(([t]) => t === "exams")?.[1]).toEqual(["exams-7"]);
    expect(recues.at(-1)).toEqual(["review_logs", ["colonnes"]]);
  });

  it("asks the tables' bounds with the schema when the load follows the opening, else with the load", async () => {
    await store.open();
    await harness.appeler("db_exec", { sql: `INSERT INTO "review_logs" (rowid, "id") VALUES (1, 'a'), (120000, 'b')`, params: [] });
    const bornes = (depuis: number) => envoisDe(harness, "db_query", depuis).map((r) => String(r.args.sql).includes("min(rowid)"));
    // A start: a store opened on the filled database, then loaded at once.
    const ouverture = harness.envois.length;
    const neuf = createSqliteBackend(bridge);
    await neuf.open();
    expect(bornes(ouverture)).toEqual([true, false]);
    const tout = await neuf.loadAll();
    expect(tout.get("review_logs")?.map((l) => l.id)).toEqual(["a", "b"]);
    expect(bornes(ouverture)).toEqual([true, false]);
    expect(lectures(ouverture)).toHaveLength(3);
    // A write between the opening and the load: the bounds are read again.
    const autre = createSqliteBackend(bridge);
    await autre.open();
    await autre.write([{ kind: "put", table: "review_logs", row: { id: "c" } }]);
    const depart = harness.envois.length;
    expect((await autre.loadAll()).get("review_logs")?.map((l) => l.id)).toEqual(["a", "b", "c"]);
    expect(bornes(depart)).toEqual([true]);
  });

  it("asks the tables kept column-wise after every other request, without waiting for their answers", async () => {
    await store.open();
    for (const table of ["notes", "cards", "review_logs"]) {
      await harness.appeler("db_exec", { sql: `INSERT INTO "${table}" (rowid, "id") VALUES (1, 'a'), (120000, 'b')`, params: [] });
    }
    await harness.appeler("db_exec", { sql: `INSERT INTO "decks" ("id") VALUES ('a')`, params: [] });
    const suite: string[] = [];
    const nom = (sql: string) => /FROM "(\w+)"/.exec(sql)?.[1] ?? "?";
    const suivi = createSqliteBackend({
      ...bridge,
      dbQueryColumns: async (sql, params) => {
        suite.push(`envoi ${nom(sql)}`);
        const corps = await bridge.dbQueryColumns(sql, params);
        suite.push(`réponse ${nom(sql)}`);
        return corps;
      },
    });
    await suivi.open();
    const recues: string[] = [];
    await suivi.loadAll((table) => recues.push(table), new Set(["review_logs"] as const));
    const premier = suite.indexOf("envoi review_logs");
    expect(suite.filter((e) => e.startsWith("envoi")).slice(0, 6)).toEqual([...Array(3).fill("envoi notes"), ...Array(3).fill("envoi cards")]);
    expect(suite.slice(premier).filter((e) => e.startsWith("envoi") && !e.endsWith("review_logs"))).toEqual([]);
    expect(suite.slice(premier).some((e) => e.startsWith("réponse") && !e.endsWith("review_logs"))).toBe(true);
    expect(recues.filter((t) => t === "review_logs")).toHaveLength(3);
  });

  it("reads small tables several to a request, up to a few thousand rows a request", async () => {
    await store.open();
    const petites = ["decks", "exams", "chapters", "subjects", "mistakes"] as const;
    for (const table of petites) {
      await harness.appeler("db_exec", { sql: `INSERT INTO "${table}" (rowid, "id") VALUES (1, 'a'), (1000, 'b')`, params: [] });
    }
    const depart = harness.envois.length;
    const tout = await store.loadAll();
    for (const table of petites) expect(tout.get(table)?.map((l) => l.id)).toEqual(["a", "b"]);
    const lots = envoisDe(harness, "db_query_columns_many", depart).map((r) =>
      (r.args.queries as { sql: string }[]).filter((q) => petites.some((t) => q.sql === `SELECT * FROM "${t}"`)).length,
    );
    expect(lots).toEqual([4, 1]);
    expect(envoisDe(harness, "db_query_columns", depart)).toEqual([]);
  });

  it.each([
    ["a small table", [1, 2, 3]],
    ["rowids too sparse to cut", [1, 1e12]],
  ])("reads %s whole", async (_cas, rowids) => {
    await store.open();
    const valeurs = rowids.map((r) => `(${r}, 'r${r}')`).join(", ");
    await harness.appeler("db_exec", { sql: `INSERT INTO "review_logs" (rowid, "id") VALUES ${valeurs}`, params: [] });
    const depart = harness.envois.length;
    expect((await store.loadAll()).get("review_logs")?.map((l) => l.id)).toEqual(rowids.map((r) => `r${r}`));
    expect(lectures(depart)).toEqual([[`SELECT * FROM "review_logs"`, []]]);
  });
});

describe("rows and meta values", () => {
  it("encodes JSON and 0/1 columns on the way in and decodes them on the way out", async () => {
    await store.open();
    await store.write([
      { kind: "put", table: "notes", row: { id: "n1", fields: { recto: "a", verso: ["b"] }, ai_generated: true, row_version: 7 } },
      { kind: "put", table: "cards", row: { id: "c1", note_id: "n1", is_leech: false, suspended: null } },
    ]);
    await harness.appeler("db_exec", { sql: `UPDATE "notes" SET "row_version" = 9`, params: [] });
    await harness.appeler("db_batch", {
      stmts: [[`INSERT INTO "notes" ("id", "fields") VALUES ('n2', 'pas du json')`]],
    });
    const stockees = await lignesStockees(harness, "notes");
    expect(stockees.get("n1")).toMatchObject({ fields: '{"recto":"a","verso":["b"]}', ai_generated: 1 });

    // An upsert replaces every column but the id, row_version included.
    await store.write([{ kind: "put", table: "notes", row: { id: "n1", fields: { recto: "c" } } }]);
    const tout = await store.loadAll();
    const notes = new Map(tout.get("notes")?.map((l) => [l.id, l]));
    expect(notes.get("n1")).toMatchObject({ fields: { recto: "c" }, ai_generated: null, row_version: null });
    expect(notes.get("n2")?.fields).toBe("pas du json");
    expect(tout.get("cards")?.[0]).toMatchObject({ is_leech: false, suspended: null });
  });

  it("sends one batch per write, deletes by id, and names the unknown table", async () => {
    await store.open();
    const depart = harness.envois.length;
    await store.write([
      { kind: "put", table: "exams", row: { id: "e1", title: "Partiel" } },
      { kind: "put", table: "exams", row: { id: "e2", title: "Oral" } },
      { kind: "delete", table: "exams", id: "e1", vu: "2025-01-01T00:00:00.000Z" },
    ]);
    await store.write([]);
    const lots = envoisDe(harness, "db_batch", depart);
    expect(lots).toHaveLength(1);
    // The two puts share their upsert, sent once with both rows.
    const stmts = lots[0].args.stmts as { sql: string; rows?: unknown[][]; params?: unknown[] }[];
    expect(stmts[0].sql).toMatch(/^INSERT INTO "exams" \("id", "subject_id", .*\) VALUES \(\?(, \?)*\)\n {12}ON CONFLICT\("id"\) DO UPDATE SET "subject_id" = excluded\."subject_id", /);
    expect(stmts[0].rows?.map((r) => r[0])).toEqual(["e1", "e2"]);
    expect(stmts[1]).toEqual({ sql: `DELETE FROM "exams" WHERE "id" = ?`, params: ["e1"] });
    expect([...(await lignesStockees(harness, "exams")).keys()]).toEqual(["e2"]);
    await expect(store.write([{ kind: "put", table: "inconnue" as "exams", row: { id: "x" } }])).rejects.toThrow(
      "table sync inconnue : inconnue",
    );
  });

  it("stores meta values as JSON text and reads back only what parses", async () => {
    await store.open();
    expect(await store.getMeta("absente")).toBeUndefined();
    await store.setMeta("carte", { b: 1, a: [true] });
    await store.setMeta("rien", undefined);
    await harness.appeler("db_exec", { sql: `INSERT INTO "_meta" VALUES ('abimee', '{oups')`, params: [] });
    expect(await store.getMeta("carte")).toEqual({ b: 1, a: [true] });
    expect(await store.getMeta("rien")).toBeNull();
    expect(await store.getMeta("abimee")).toBeUndefined();
  });
});
