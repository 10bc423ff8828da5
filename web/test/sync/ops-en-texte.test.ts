// The worker's texts of a pulled file's puts: each the very text the store
// would send for the row the window's check keeps of that operation, in file
// order, and none for what is not a kept put.
import { describe, expect, it } from "vitest";
import { SYNC_TABLE_NAMES } from "../../src/db";
import { encoderLigne } from "../../src/db/store-sqlite";
import { validerOp } from "../../src/sync/ops";
import { textesDesOps } from "../../src/sync/ops-en-texte";

const at = Date.UTC(2026, 0, 10);
const quand = new Date(at).toISOString();

describe("textesDesOps", () => {
  it("gives each kept put the store's text of the row the check keeps, in file order, and null elsewhere", () => {
    const ops: unknown[] = [
      // Values to escape, an astral character, -0, 2^62, a real: as the store writes them.
      { t: "put", table: "review_logs", row: { updated_at: quand, id: "r\"1\\\u2028", card_id: "c😀", rating: -0, duration_ms: 2 ** 62, stability: 1.5e300 }, at },
      // A JSON column and a 0/1 column; a column of no catalogue left out; an absent one null.
      { t: "put", table: "notes", row: { id: "n1", fields: { recto: "é\n" }, ai_generated: true, inconnue: 1, updated_at: quand }, at },
      { t: "del", table: "notes", id: "n2", at },
      { t: "meta", cle: "docFiles", entree: "a", valeur: 1, at },
      // Refused: no such table, an id not text, a clock out of range.
      { t: "put", table: "pas_une_table", row: { id: "x" }, at },
      { t: "put", table: "notes", row: { id: 3 }, at },
      { t: "put", table: "notes", row: { id: "n3" }, at: -1 },
      // A value nested deeper than a journal may carry.
      { t: "put", table: "review_logs", row: { id: "r2", state_before: JSON.parse(`${"[".repeat(70)}${"]".repeat(70)}`) as unknown }, at },
    ];
    const texte = JSON.stringify({ v: 1, appareil: "pc", nom: "PC", ecrit: quand, ops });
    const textes = textesDesOps(texte, SYNC_TABLE_NAMES);
    const tables = new Set<string>(SYNC_TABLE_NAMES);
    const attendus = (JSON.parse(texte) as { ops: unknown[] }).ops.map((brute) => {
      const op = validerOp(brute, tables);
      return op?.t === "put" ? JSON.stringify(encoderLigne(op.table, op.row)) : null;
    });
    expect(attendus.map((t) => t !== null)).toEqual([true, true, false, false, false, false, false, false]);
    expect(textes).toEqual(attendus);
    expect(JSON.parse(textes![1]!)).toContain('{"recto":"é\\n"}');
    // A table this device does not replicate has no text either.
    expect(textesDesOps(texte, ["notes"])).toEqual([null, attendus[1], null, null, null, null, null, null]);
  });

  it.each([
    ["text that is no JSON", '{"v":1,"ops":['],
    ["another format version", JSON.stringify({ v: 2, ops: [] })],
    ["operations that are no list", JSON.stringify({ v: 1, ops: {} })],
    ["a list, not a file", "[]"],
  ])("answers null for %s", (_, texte) => {
    expect(textesDesOps(texte, SYNC_TABLE_NAMES)).toBeNull();
  });
});
