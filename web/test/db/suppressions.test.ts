// The deletion log: gathered per run of page code, kept 400 days, never lost
// when a write of it fails.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import { elaguerSuppressions } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, nouveauDossier, type Fenetre } from "./outils";

let harness: Harness;
let f: Fenetre;
let horloge: ReturnType<typeof horlogeEssai>;
let erreurs: MockInstance<typeof console.error>;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
  horloge = horlogeEssai();
  f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  await f.base.initLocalDB();
});
afterEach(async () => {
  await f.base.flushLocalWrites();
  erreurs.mockRestore();
});

const JOUR = 86_400_000;
const iso = (ms: number): string => new Date(ms).toISOString();
const ecrituresDuJournal = (depuis: number) =>
  harness.envois.slice(depuis).filter((r) => r.cmd === "db_exec" && (r.args.params as unknown[])[0] === "suppressions");

describe("deletion log", () => {
  it("writes the deletions of one run of code together, through the meta observer", async () => {
    const vus: unknown[][] = [];
    f.base.observerLaMeta(["suppressions"], (...args) => void vus.push(args));
    const depart = harness.envois.length;
    f.base.noterSuppression("notes", "n1", "k1");
    f.base.noterSuppression("notes", "n2", "k1");
    f.base.noterSuppression("j_suivis", "j1");
    f.base.noterSuppression("notes", "n1", "k2"); // a later note of one id replaces the first
    const attendu = {
      n1: { t: "notes", at: iso(horloge.ms), deck: "k2" },
      n2: { t: "notes", at: iso(horloge.ms), deck: "k1" },
      j1: { t: "j_suivis", at: iso(horloge.ms) },
    };
    await vi.waitFor(() => expect(ecrituresDuJournal(depart)).toHaveLength(1));
    expect(await f.base.lireSuppressions()).toEqual(attendu);
    expect(ecrituresDuJournal(depart)).toHaveLength(1);
    expect(vus).toEqual([["suppressions", undefined, attendu]]);
  });

  it("drops entries older than 400 days whenever it writes", async () => {
    await f.base.localDB.setMeta("suppressions", {
      vieux: { t: "notes", at: iso(horloge.ms - 401 * JOUR) },
      recent: { t: "notes", at: iso(horloge.ms - 399 * JOUR) },
    });
    f.base.noterSuppression("cards", "c1");
    expect(Object.keys(await f.base.lireSuppressions()).sort()).toEqual(["c1", "recent"]);
    expect(elaguerSuppressions({ limite: { t: "x", at: iso(horloge.ms - 400 * JOUR) } }, horloge.ms)).toHaveProperty("limite");
  });

  it("keeps the entries of a failed write and writes them with the next one", async () => {
    await harness.appeler("db_exec", { sql: `DROP TABLE "_meta"`, params: [] });
    f.base.noterSuppression("notes", "n1");
    await expect(f.base.lireSuppressions()).rejects.toMatch(/no such table: _meta/);
    expect(erreurs).toHaveBeenCalledWith("[suppressions] journal non écrit", expect.stringMatching(/_meta/));

    await harness.appeler("db_exec", { sql: `CREATE TABLE "_meta" ("k" TEXT PRIMARY KEY, "v" TEXT)`, params: [] });
    f.base.noterSuppression("notes", "n2");
    expect(Object.keys(await f.base.lireSuppressions()).sort()).toEqual(["n1", "n2"]);
  });

  it("keeps the entries noted while no vault is open, and records the write error", async () => {
    const sans = fenetre(null, { maintenant: horloge.maintenant });
    sans.base.noterSuppression("notes", "n1");
    expect(await sans.base.lireSuppressions()).toEqual({});
    expect(sans.base.localWriteError()).toBe("vault non ouvert");
    sans.pont.racine = await nouveauDossier(harness);
    await sans.base.initLocalDB();
    expect(Object.keys(await sans.base.lireSuppressions())).toEqual(["n1"]);
    await sans.base.flushLocalWrites();
  });

  it("forgets given ids, and writes nothing when none of them is there", async () => {
    f.base.noterSuppression("notes", "n1");
    f.base.noterSuppression("notes", "n2");
    await f.base.lireSuppressions();
    const depart = harness.envois.length;
    await f.base.oublierSuppressions(["absent"]);
    expect(ecrituresDuJournal(depart)).toHaveLength(0);
    await f.base.oublierSuppressions(["n1", "absent"]);
    expect(ecrituresDuJournal(depart)).toHaveLength(1);
    expect(Object.keys(await f.base.lireSuppressions())).toEqual(["n2"]);
  });
});
