// A chunk of a write spanning several requests sent as bytes
// in base64 (lib/lot-binaire, `db_write_chunk_octets`) stores what the same statements
// sent as JSON text store, value for value and type for type; what JSON
// would read otherwise is left to JSON; a body that is not a batch stores
// nothing and ends the write.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Stmt, ValeurJson } from "../../src/lib/bridge";
import { lotEnBase64, lotEnOctets } from "../../src/lib/lot-binaire";
import { demarrerHarness, type Harness } from "../harness";

let h: Harness;
beforeAll(async () => {
  h = await demarrerHarness();
  await h.appeler("vault_open", { root: await mkdtemp(join(tmpdir(), "velunara-lot-")) });
  for (const t of ["par_json", "par_octets"]) {
    await h.appeler("db_exec", { sql: `CREATE TABLE "${t}" ("id" TEXT PRIMARY KEY, "a", "b")`, params: [] });
  }
});
afterAll(() => h.fermer());

const upsert = (t: string) => `INSERT INTO "${t}" ("id", "a", "b") VALUES (?, ?, ?) ON CONFLICT("id") DO UPDATE SET "a" = excluded."a", "b" = excluded."b"`;

// Each value beside the row's id; the id "1" written twice (the later one stays).
const VALEURS: [string, unknown][] = [
  ["null", null],
  ["undefined", undefined],
  ["true", true],
  ["false", false],
  ["zero", 0],
  ["-0", -0],
  ["-1", -1],
  ["2^53", 2 ** 53],
  ["-2^53", -(2 ** 53)],
  ["1.5", 1.5],
  ["a stability", 21.37769288290292],
  ["a tiny real", -2.25e-300],
  ["NaN", Number.NaN],
  ["Infinity", Number.POSITIVE_INFINITY],
  ["empty text", ""],
  ["an instant", "2025-03-12T14:34:01.982Z"],
  ["accents", "Matière é à"],
  ["CJK", "日本語"],
  ["an emoji", "a😀b"],
  ["NUL inside", "a\u0000b"],
  ["quotes and backslashes", 'q"\\/'],
  ["controls", "\n\t\r\b\f\u001f"],
];

function instructions(t: string): Stmt[] {
  const rows = VALEURS.map(([nom, v]) => [nom, v, "x"] as ValeurJson[]);
  rows.push(["1", 1, "premier"], ["1", 2, "second"]);
  // A sparse row (JSON writes its hole as null), a single statement with params, none, and the upsert again.
  const trouee: ValeurJson[] = ["trouée"];
  trouee[2] = 7;
  return [
    { sql: upsert(t), rows },
    { sql: upsert(t), params: ["seul", "p", 3] },
    { sql: `DELETE FROM "${t}" WHERE "id" = 'zero'` },
    { sql: upsert(t), rows: [trouee, ["zero", 0, "de retour"]] },
  ];
}

async function contenu(t: string): Promise<unknown[]> {
  return (await h.appeler("db_query", {
    sql: `SELECT "id", typeof("a") AS ta, quote("a") AS a, typeof("b") AS tb, quote("b") AS b FROM "${t}" ORDER BY "id"`,
    params: [],
  })) as unknown[];
}

async function ecrire(cmd: string, args: Record<string, unknown>): Promise<void> {
  const e = (await h.appeler("db_write_begin")) as number;
  await h.appeler(cmd, { ecriture: e, ...args });
  await h.appeler("db_write_commit", { ecriture: e });
}

describe("a chunk as bytes", () => {
  it("stores what the same statements as JSON store, each value with its type", async () => {
    await ecrire("db_write_chunk", { stmts: instructions("par_json") });
    const lignes = lotEnBase64(instructions("par_octets"));
    expect(lignes).not.toBeNull();
    await ecrire("db_write_chunk_octets", { lignes });
    const json = await contenu("par_json");
    expect(json.length).toBe(VALEURS.length + 3);
    expect(await contenu("par_octets")).toEqual(json);
  });

  it.each<[string, Stmt[]]>([
    ["a lone surrogate (JSON escapes it and the native side refuses it)", [{ sql: "SELECT ?", params: ["a\ud800b"] }]],
    ["a lone low surrogate in a row", [{ sql: "SELECT ?", rows: [["ok"], ["\udc00"]] }]],
    // JSON writes 2^62 as 4611686018427388000, which the native side reads as that integer.
    ["an integer beyond 2^53", [{ sql: "SELECT ?", rows: [[1], [2 ** 62]] }]],
    ["a negative one", [{ sql: "SELECT ?", params: [-(2 ** 63)] }]],
    ["one written with an exponent", [{ sql: "SELECT ?", params: [1e21] }]],
    ["an array value", [{ sql: "SELECT ?", params: [[1, 2]] }]],
    ["an object value", [{ sql: "SELECT ?", params: [{ a: 1 }] }]],
    ["a statement as a tuple", [["SELECT 1"]]],
    ["both params and rows", [{ sql: "SELECT ?", params: [1], rows: [[1]] } as unknown as Stmt]],
    ["rows that are not an array", [{ sql: "SELECT ?", rows: null } as unknown as Stmt]],
  ])("leaves to JSON %s", (_nom, stmts) => {
    expect(lotEnOctets(stmts)).toBeNull();
  });

  const bon = Array.from(lotEnOctets([{ sql: upsert("par_octets"), rows: [["w", 1, "é"]] }])!);
  // The text "é" is the body's last three bytes: its length 2, then C3 A9.
  const abimes: [string, number[] | string][] = [
    ["that is not base64", "AAAA*AAA"],
    ["cut short", bon.slice(0, -1)],
    ["a byte left over", [...bon, 0]],
    ["malformed UTF-8", [...bon.slice(0, -2), 0xc3, 0x28]],
    ["an unknown tag", bon.map((o, i) => (i === bon.length - 7 ? 9 : o))],
    ["a row count past its bytes", [1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f]],
    ["an integer that is not integral", [1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, ...new Uint8Array(new Float64Array([1.5]).buffer)]],
  ];

  it.each(abimes)("refuses a body %s, and nothing of its write stays", async (_nom, corps) => {
    const e = (await h.appeler("db_write_begin")) as number;
    await h.appeler("db_write_chunk", { ecriture: e, stmts: [{ sql: upsert("par_octets"), params: ["avant", 1, 1] }] });
    const lignes = typeof corps === "string" ? corps : Buffer.from(corps).toString("base64");
    await expect(h.appeler("db_write_chunk_octets", { ecriture: e, lignes })).rejects.toMatch(/^lot illisible/);
    await expect(h.appeler("db_write_commit", { ecriture: e })).rejects.toBeTruthy();
    expect(await h.appeler("db_query", { sql: `SELECT count(*) AS n FROM "par_octets" WHERE "id" IN ('avant', 'w')`, params: [] })).toEqual([{ n: 0 }]);
  });
});
