// Rows of the largest tables made from literals: each literal holds the keys
// of its table's snapshot rows, and a row read through a snapshot (made at
// load, or on demand by a column-wise table) is db_query's row on every key.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import * as bridge from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { SYNC_TABLE_DEFS, createSqliteBackend, type LigneBrute } from "../../src/db";
import { colonnesCompletes, type TableName } from "../../src/db/catalogue";
import { decoderColonnes, decoderPartie } from "../../src/db/colonnes";
import { NOMS_DES_FORMES } from "../../src/db/formes";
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

const parOctets = (a: string, b: string): number => Buffer.compare(Buffer.from(a), Buffer.from(b));
// The table whose sorted columns are a literal's keys.
const tableDe = (noms: readonly string[]): TableName | undefined =>
  (Object.keys(SYNC_TABLE_DEFS) as TableName[]).find(
    (t) => JSON.stringify([...colonnesCompletes(t)].sort(parOctets)) === JSON.stringify(noms),
  );

describe("row literals of the largest tables", () => {
  it.each(NOMS_DES_FORMES.map((noms) => [noms.join(" ").slice(0, 40), noms] as const))(
    "keys of one catalogue table, sorted by bytes: %s",
    (_, noms) => {
      expect(tableDe(noms)).toBeDefined();
    },
  );

  it.each(NOMS_DES_FORMES.map((noms) => [tableDe(noms) ?? "?"] as const))(
    "%s: rows read through a snapshot, at load and on demand, are db_query's",
    async (table) => {
      await createSqliteBackend(bridge).open();
      const colonnes = colonnesCompletes(table as TableName);
      // A row holding a value in every column (text, integers, reals, a JSON
      // text, an instant), and one holding nothing but its id.
      const valeurs = colonnes.map((c, k) =>
        c === "id" ? "'r1'" : k % 4 === 0 ? `${k}` : k % 4 === 1 ? `${k}.5` : k % 4 === 2 ? `'{"a":[${k}]}'` : `'2024-0${1 + (k % 9)}-01T10:00:00.000Z'`,
      );
      await harness.appeler("db_exec", {
        sql: `INSERT INTO "${table}" (${colonnes.map((c) => `"${c}"`).join(", ")}) VALUES (${valeurs.join(", ")}), ('r2'${", NULL".repeat(colonnes.length - 1)})`,
        params: [],
      });
      const sql = `SELECT * FROM "${table}" ORDER BY id`;
      const { json, bools } = SYNC_TABLE_DEFS[table as TableName];
      const attendu = ((await bridge.dbQuery(sql)) as LigneBrute[]).map((l) => decoderLigne(table as TableName, l));
      const corps = await bridge.dbQueryColumns(sql);
      // The snapshot's names are the literal's: the literal is the one used.
      expect(decoderPartie(corps).noms).toEqual(NOMS_DES_FORMES.find((n) => tableDe(n) === table));
      const lues = decoderColonnes(corps, { json, bools });
      const memoire = new TableColonnes();
      memoire.ajouterPartie(decoderPartie(corps, { json, bools }));
      for (const lignes of [lues, [memoire.get("r1"), memoire.get("r2")]]) {
        expect(lignes).toStrictEqual(attendu);
        expect(lignes.map((l) => Object.keys(l as LigneBrute))).toEqual(attendu.map((l) => Object.keys(l)));
        for (const l of lignes) expect(Object.getPrototypeOf(l)).toBe(Object.prototype);
      }
      // Each row its own object.
      expect(lues[0]).not.toBe(lues[1]);
    },
  );
});
