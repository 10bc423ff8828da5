// Column snapshots against the real database commands: for every kind of
// value, the rows decoded from db_query_columns are exactly the rows db_query
// gives (same order, same keys in the same order, same values), and the store
// loads a table across read ranges with the same result as JSON rows.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as bridge from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { SYNC_TABLE_DEFS, createSqliteBackend, type LigneBrute } from "../../src/db";
import { decoderColonnes, decoderPartie, instantanesDuLot } from "../../src/db/colonnes";
import { decoderLigne } from "../../src/db/store-sqlite";
import { TableColonnes } from "../../src/db/table-colonnes";
import { installerHarness, type Harness } from "../harness";
import { nouveauDossier } from "./outils";

let harness: Harness;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  await bridge.openVault(await nouveauDossier(harness));
});

const exec = (sql: string, params: unknown[] = []) => harness.appeler("db_exec", { sql, params });

/**
 * Both paths for one query; the snapshot rows also keep db_query's key order.
 * The query is also read among others in one body (after an empty result and
 * before a one-row one, so that its snapshot sits between two others), and
 * must come out of it the same.
 */
async function lesDeux(sql: string, params: bridge.ValeurJson[] = []) {
  const json = (await bridge.dbQuery(sql, params)) as LigneBrute[];
  const colonnes = decoderColonnes(await bridge.dbQueryColumns(sql, params));
  const lot = instantanesDuLot(
    await bridge.dbQueryColumnsMany([
      { sql: `SELECT 1 AS a WHERE 0`, params: [] },
      { sql, params },
      { sql: `SELECT 'x' AS b`, params: [] },
    ]),
  );
  expect(lot).toHaveLength(3);
  expect(decoderColonnes(lot[0]!)).toEqual([]);
  expect(decoderColonnes(lot[2]!)).toEqual([{ b: "x" }]);
  identiques(decoderColonnes(lot[1]!), json);
  return { json, colonnes };
}

function identiques(colonnes: LigneBrute[], json: LigneBrute[]): void {
  expect(colonnes).toStrictEqual(json);
  expect(colonnes.map((l) => Object.keys(l))).toEqual(json.map((l) => Object.keys(l)));
  // -0 and 0 differ for JSON.parse("-0.0"); so must they here.
  colonnes.forEach((l, i) => {
    for (const k of Object.keys(l)) if (typeof l[k] === "number") expect(Object.is(l[k], json[i][k])).toBe(true);
  });
}

describe("column snapshots give db_query's rows", () => {
  // Each case: a table made of VALUES rows, read with SELECT *.
  it.each([
    ["integers of every size", `(1), (-7), (2147483647), (-2147483648), (2147483648), (9007199254740993), (-9223372036854775808), (NULL)`],
    ["reals, integral or not, signed zero, out of range", `(3.0), (-0.0), (2.5), (1e308), (9e999), (-9e999), (NULL), (0.1)`],
    ["integers mixed with reals", `(1), (2.5), (NULL), (4)`],
    ["text: accents, outside the BMP, empty, controls, quotes, BOM first", `('été'), ('𝄞 clé 🎓'), (''), ('a"b\\c' || char(10) || char(0)), (char(65279) || 'bom'), (NULL), ('x')`],
    ["invalid UTF-8 replaced as db_query replaces it", `(CAST(X'61FF62' AS TEXT)), (CAST(X'C3' AS TEXT)), (CAST(X'F09F8E' AS TEXT)), ('ok')`],
    ["repeated text (a dictionary)", `('c1'), ('c2'), ('c1'), ('c1'), (NULL), ('c2'), ('c1'), ('𝄞'), ('𝄞'), ('c1')`],
    ["blobs", `(X''), (X'00FF10'), (NULL)`],
    ["canonical instants (sent as numbers)", `('2025-01-01T00:00:00.000Z'), (NULL), ('1999-12-31T23:59:59.999Z'), ('0000-01-01T00:00:00.000Z'), ('2024-02-29T12:34:56.789Z'), ('9999-12-31T23:59:59.999Z')`],
    ["instants with one that is no date", `('2025-01-01T00:00:00.000Z'), ('2025-02-29T00:00:00.000Z'), ('2024-02-29T12:34:56.789Z'), ('2023-01-01T00:00:00.001Z')`],
    ["instants with one in another form", `('2025-01-01T00:00:00.000Z'), ('2025-01-01T00:00:00Z'), ('2024-02-29T12:34:56.789Z'), ('2023-01-01T00:00:00.001Z')`],
    ["lowercase UUIDs (sent as bytes)", `('9d139dde-09f4-4fd6-80fd-f3dec38133b1'), (NULL), ('00000000-0000-0000-0000-000000000000'), ('ffffffff-ffff-ffff-ffff-ffffffffffff'), ('0a130fd6-6dae-4b71-be60-ff346bc096e0')`],
    ["UUIDs with one in capitals", `('9d139dde-09f4-4fd6-80fd-f3dec38133b1'), ('9D139DDE-09F4-4FD6-80FD-F3DEC38133B2'), ('00000000-0000-0000-0000-000000000000'), ('0a130fd6-6dae-4b71-be60-ff346bc096e0')`],
    ["text mixed with numbers", `('1'), (1), (NULL), (1.5), ('deux')`],
    ["nothing but NULL", `(NULL), (NULL)`],
  ])("%s", async (_cas, valeurs) => {
    await exec(`CREATE TABLE t AS SELECT column1 AS v FROM (VALUES ${valeurs})`);
    const { json, colonnes } = await lesDeux(`SELECT rowid AS r, v FROM t ORDER BY rowid`);
    expect(json.length).toBeGreaterThan(0);
    identiques(colonnes, json);
  });

  it("instants and UUIDs travel in their compact forms, other text as text", async () => {
    const corps = await bridge.dbQueryColumns(
      `SELECT '2025-01-01T00:00:00.000Z' AS a, '9d139dde-09f4-4fd6-80fd-f3dec38133b1' AS b, '2025-01-01T00:00:00Z' AS c`,
    );
    expect(decoderPartie(corps).colonnes.map((c) => c.sorte)).toEqual(["instant", "uuid", "texte"]);
  });

  // A part of review logs (numbers, UUIDs, instants) is kept as the body's
  // own bytes: copies would double it until the body is collected. A body
  // mostly of text (decoded into strings) is not kept by its part.
  it.each([
    ["numbers, UUIDs and instants view the body", `printf('%08x-0000-4000-8000-%012x', i, i * 7)`, true],
    ["a body mostly of text is let go", `printf('%0200d', i)`, false],
  ])("%s", async (_cas, texte, vue) => {
    await exec(
      `CREATE TABLE t AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
       SELECT i AS n, i / 3.0 AS x, CASE WHEN i % 9 = 0 THEN NULL ELSE strftime('%Y-%m-%dT%H:%M:%fZ', i * 86400.5, 'unixepoch') END AS a,
              ${texte} AS u FROM n`,
    );
    const sql = `SELECT * FROM t ORDER BY rowid`;
    const corps = await bridge.dbQueryColumns(sql);
    const { colonnes } = decoderPartie(corps);
    const octets = colonnes.flatMap((c) => Object.values(c).filter((v) => ArrayBuffer.isView(v))) as ArrayBufferView[];
    expect(octets.length).toBeGreaterThanOrEqual(3);
    expect(octets.map((v) => v.buffer === corps.buffer)).toEqual(octets.map(() => vue));
    const { json, colonnes: lignes } = await lesDeux(sql);
    identiques(lignes, json);
  });

  it("keys in byte order, a repeated name keeping its later column, odd names kept as keys", async () => {
    const { json, colonnes } = await lesDeux(
      `SELECT 1 AS "b", 2 AS "a", 3 AS "b", 'x' AS "__proto__", 'y' AS "É", 4 AS "Z" UNION ALL SELECT 5, 6, 7, NULL, NULL, NULL`,
    );
    identiques(colonnes, json);
    expect(Object.getPrototypeOf(colonnes[0])).toBe(Object.prototype);
  });

  it("instants of every year from 0000 to 9999: leap days, year ends, both sides of the epoch, repeated", async () => {
    await exec(
      `CREATE TABLE t AS WITH RECURSIVE a(y) AS (SELECT 0 UNION ALL SELECT y + 1 FROM a WHERE y < 9999),
       j(d) AS (SELECT printf('%04d-03-01', y) FROM a)
       SELECT strftime('%Y-%m-%dT%H:%M:%fZ', d, '-1 day', '+' || (length(d) * 3607 + substr(d, 1, 4) * 7919 % 86400) || '.' || printf('%03d', substr(d, 1, 4) % 1000) || ' seconds') AS v FROM j
       UNION ALL SELECT strftime('%Y-%m-%dT%H:%M:%fZ', d) FROM j
       UNION ALL SELECT strftime('%Y-%m-%dT%H:%M:%fZ', d, '+10 months', '-0.001 seconds') FROM j WHERE d < '9999'
       UNION ALL SELECT '1970-01-01T00:00:00.000Z' UNION ALL SELECT '1969-12-31T23:59:59.999Z' UNION ALL SELECT '1969-12-31T23:59:59.999Z'`,
    );
    const sql = `SELECT rowid AS r, v FROM t ORDER BY rowid`;
    expect(decoderPartie(await bridge.dbQueryColumns(sql)).colonnes[1]?.sorte).toBe("instant");
    const { json, colonnes } = await lesDeux(sql);
    expect(json).toHaveLength(30_002);
    expect(json[0]?.v).toMatch(/^0000-02-29T/);
    identiques(colonnes, json);
  });

  it("an empty result, with and without columns", async () => {
    await exec(`CREATE TABLE vide (id TEXT, n INTEGER)`);
    for (const sql of [`SELECT * FROM vide`, `SELECT 1 AS un WHERE 0`]) {
      const { json, colonnes } = await lesDeux(sql);
      expect(json).toEqual([]);
      identiques(colonnes, json);
    }
  });

  it.each([
    [`SELECT * FROM absente`, [], /^no such table: absente$/],
    [`SELECT ?`, [], /Wrong number of parameters/],
    [`PRAGMA journal_mode`, [], /not authorized/],
  ])("fails as db_query fails: %s", async (sql, params, texte) => {
    await expect(bridge.dbQuery(sql, params)).rejects.toMatch(texte);
    await expect(bridge.dbQueryColumns(sql, params)).rejects.toMatch(texte);
    // Among others in one body, the first failing query fails the whole body with its text.
    await expect(bridge.dbQueryColumnsMany([{ sql: `SELECT 1 AS a`, params: [] }, { sql, params }, { sql: `SELECT * FROM absente2`, params: [] }])).rejects.toMatch(texte);
  });

  it.each([
    [[1], /expected a query/],
    [[{ params: [] }], /missing field `sql`/],
    [[{ sql: 1 }], /expected a string/],
    [[{ sql: "SELECT 1", params: 1 }], /expected a sequence/],
  ])("refuses the queries %j", async (queries, texte) => {
    await expect(harness.appeler("db_query_columns_many", { queries })).rejects.toMatch(texte);
  });

  it("several snapshots in one body: none, and queries without params", async () => {
    expect(instantanesDuLot(await bridge.dbQueryColumnsMany([]))).toEqual([]);
    const lot = instantanesDuLot(Uint8Array.from((await harness.appeler("db_query_columns_many", { queries: [{ sql: "SELECT 2 AS n" }] })) as number[]));
    expect(lot.map((p) => decoderColonnes(p))).toEqual([[{ n: 2 }]]);
  });

  it("reads on a connection of its own: what was committed before, and nothing written", async () => {
    await exec(`CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)`);
    await bridge.dbBatch([{ sql: `INSERT INTO t VALUES ('a', 1), ('b', 2)`, params: [] }]);
    const { json, colonnes } = await lesDeux(`SELECT * FROM t ORDER BY id`);
    expect(json).toHaveLength(2);
    identiques(colonnes, json);
    await expect(bridge.dbQueryColumns(`DELETE FROM t RETURNING id`)).rejects.toMatch(/readonly/);
    await expect(bridge.dbQueryColumns(`ATTACH ':memory:' AS autre`)).rejects.toMatch(/not authorized/);
    expect(await bridge.dbQuery(`SELECT count(*) AS n FROM t`)).toEqual([{ n: 2 }]);
  });

  it("refuses a body that is not a whole snapshot", async () => {
    const corps = await bridge.dbQueryColumns(`SELECT 'a' AS t, 1 AS n`);
    expect(() => decoderColonnes(corps.subarray(0, corps.length - 8))).toThrow(/instantané/);
    expect(() => decoderColonnes(new Uint8Array(16))).toThrow(/en-tête/);
    const lot = await bridge.dbQueryColumnsMany([{ sql: `SELECT 'a' AS t`, params: [] }, { sql: `SELECT 1 AS n`, params: [] }]);
    expect(instantanesDuLot(lot)).toHaveLength(2);
    expect(() => instantanesDuLot(lot.subarray(0, lot.length - 8))).toThrow(/tronqué/);
    expect(() => instantanesDuLot(Uint8Array.of(...lot, 0, 0, 0, 0, 0, 0, 0, 0))).toThrow(/longueur/);
    expect(() => instantanesDuLot(corps)).toThrow(/en-tête/);
  });
});

describe("the store loads tables through snapshots", () => {
  it("decodes JSON and 0/1 columns as decoderLigne does", async () => {
    const store = createSqliteBackend(bridge);
    await store.open();
    await exec(
      `INSERT INTO notes (id, fields, ai_generated, row_version) VALUES
        ('n1', '{"recto":"a","verso":["b"]}', 1, 3), ('n2', 'pas du json', 0, NULL), ('n3', NULL, NULL, 2), ('n4', '12', 2, 1)`,
    );
    const { json, bools } = SYNC_TABLE_DEFS.notes;
    const attendu = ((await bridge.dbQuery(`SELECT * FROM "notes"`)) as LigneBrute[]).map((l) => decoderLigne("notes", l));
    identiques(decoderColonnes(await bridge.dbQueryColumns(`SELECT * FROM "notes"`), { json, bools }), attendu);
    identiques((await store.loadAll()).get("notes") ?? [], attendu);
  });

  it("stored answers repeating one JSON text share its parsed value; notes never share", async () => {
    const store = createSqliteBackend(bridge);
    await store.open();
    const options = `'[{"text":"A","correct":true},{"text":"B","correct":false}]'`;
    await exec(
      `INSERT INTO qcm_answers (id, attempt_id, options, selected, is_correct) VALUES
        ('a1', 't1', ${options}, '[0]', 1), ('a2', 't1', ${options}, '[1]', 0), ('a3', 't2', ${options}, '[0]', 1),
        ('a4', 't2', 'pas du json', '[0]', 1), ('a5', 't3', NULL, '[1]', 0), ('a6', 't3', ${options}, '[0]', 1)`,
    );
    await exec(`INSERT INTO notes (id, fields) VALUES ('n1', '{"recto":"a"}'), ('n2', '{"recto":"a"}'), ('n3', '{"recto":"a"}')`);
    const attendu = ((await bridge.dbQuery(`SELECT * FROM "qcm_answers"`)) as LigneBrute[]).map((l) => decoderLigne("qcm_answers", l));
    const tout = await store.loadAll();
    const lues = tout.get("qcm_answers") ?? [];
    identiques(lues, attendu);
    expect(lues[1]!.options).toBe(lues[0]!.options);
    expect(lues[5]!.options).toBe(lues[0]!.options);
    expect(lues[2]!.selected).toBe(lues[0]!.selected);
    const notes = tout.get("notes") ?? [];
    expect(notes[1]!.fields).toStrictEqual(notes[0]!.fields);
    expect(notes[1]!.fields).not.toBe(notes[0]!.fields);
  });

  it("a table of 100,001 rows read in ranges gives the rows of one JSON read", async () => {
    const store = createSqliteBackend(bridge);
    await store.open();
    await exec(
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100001)
       INSERT INTO review_logs (id, card_id, rating, stability, duration_ms, reviewed_at, deleted_at)
       SELECT printf('log-%06d', i), printf('carte-%d', i % 997), 1 + i % 4, CASE WHEN i % 5 = 0 THEN NULL ELSE i / 7.0 END,
              i * 1000, printf('2025-01-%02dT10:00:00.000Z', 1 + i % 28), CASE WHEN i % 1000 = 0 THEN 'supprimé é' END FROM n`,
    );
    const attendu = (await bridge.dbQuery(`SELECT * FROM "review_logs"`)) as LigneBrute[];
    const lues = (await store.loadAll()).get("review_logs") ?? [];
    expect(lues).toHaveLength(100_001);
    identiques(lues, attendu);
    // Kept column-wise, the same rows come out of the table memory holds.
    const table = new TableColonnes();
    const tout = await store.loadAll((t, partie) => t === "review_logs" && table.ajouterPartie(partie), new Set(["review_logs"] as const));
    expect(tout.get("review_logs")).toEqual([]);
    identiques([...table.values()], attendu);
    for (let p = 0; p < attendu.length; p += 997) expect({ ...table.lecture(p) }).toStrictEqual(attendu[p]);
    expect(table.get("log-050000")).toBe(table.ligne(49_999));
  }, 180_000);
});
