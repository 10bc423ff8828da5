// @vitest-environment jsdom
// The page's own local database as the rest of the page imports it: the folder
// remembered in page storage, change events on the window, the shell's channel.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import * as db from "../../src/db";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

it("opens the remembered folder, fires changes on the window and posts to the other windows", async () => {
  const racine = join(harness.home, "Velunara");
  await mkdir(racine);
  localStorage.setItem("corvith.vaultRoot", racine);
  expect(await db.initLocalDB()).toEqual({ status: "ready", backend: "sqlite" });
  expect(db.localDbState()).toEqual({ status: "ready", backend: "sqlite" });

  let changements = 0;
  const compter = (): void => void (changements += 1);
  window.addEventListener(db.EVENEMENT_CHANGEMENT, compter);
  const id = db.nouvelId();
  expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  await db.writeRow("academic_years", id, { label: "L1" });
  window.removeEventListener(db.EVENEMENT_CHANGEMENT, compter);
  expect(changements).toBe(1);
  await db.flushLocalWrites();

  const emis = harness.envois.filter((r) => r.cmd === "plugin:event|emit").map((r) => r.args);
  expect(emis).toEqual([
    { event: "velunara:pont", payload: { ops: [{ kind: "put", table: "academic_years", row: db.localDB.getSync("academic_years", id) }], origine: expect.any(String) } },
  ]);
  expect(await harness.appeler("db_query", { sql: `SELECT "label" FROM "academic_years"`, params: [] })).toEqual([{ label: "L1" }]);
});
