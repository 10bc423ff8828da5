// The window's one write queue: failures kept as the window's write error,
// bulk sections in chunks of 500, changes from other devices, meta writes and
// their observers, and the order in which all of them reach the store.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import type { LocalOp } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, fenetre, lignesStockees, nouveauDossier, type Fenetre } from "./outils";

let harness: Harness;
let f: Fenetre;
let canal: ReturnType<typeof canalEssai>;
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
  canal = canalEssai();
  f = fenetre(await nouveauDossier(harness), { canal: canal.canal });
  await f.base.initLocalDB();
});
afterEach(async () => {
  await f.base.flushLocalWrites();
  erreurs.mockRestore();
});

const sql = (texte: string) => harness.appeler("db_exec", { sql: texte, params: [] });

/** The number of operations in each batch (db_batch, or a chunk of a suite) sent since `depuis`. */
const tailles = (depuis: number) =>
  harness.envois
    .slice(depuis)
    .filter((r) => r.cmd === "db_batch" || r.cmd === "db_lots_chunk")
    .map((r) => (r.args.stmts as { rows?: unknown[] }[]).reduce((n, s) => n + (s.rows?.length ?? 1), 0));

describe("write failures", () => {
  it("keeps memory, records the error, and still attempts the next write", async () => {
    await sql(`DROP TABLE "exams"`);
    await sql(`DROP TABLE "decks"`);
    await f.base.writeRow("exams", "e1", { title: "Partiel" });
    await f.base.writeRow("cards", "c1", { note_id: "n1" });
    await f.base.flushLocalWrites();
    expect(f.base.localDB.getSync("exams", "e1")?.title).toBe("Partiel");
    expect(f.base.localWriteError()).toMatch(/^no such table: exams — SQL: INSERT INTO "exams"/);
    expect([...(await lignesStockees(harness, "cards")).keys()]).toEqual(["c1"]);
    expect(erreurs).toHaveBeenCalledWith("[localDB] écriture locale échouée", expect.stringContaining("no such table: exams"));

    // Kept until another failure replaces it.
    await f.base.writeRow("cards", "c2", {});
    await f.base.flushLocalWrites();
    expect(f.base.localWriteError()).toMatch(/^no such table: exams/);
    await f.base.writeRow("decks", "k1", {});
    await f.base.flushLocalWrites();
    expect(f.base.localWriteError()).toMatch(/^no such table: decks/);
  });

  it("records a write made while no store is open instead of answering success", async () => {
    const sans = fenetre(null, { canal: canal.canal });
    const depart = harness.envois.length;
    await sans.base.writeRow("exams", "e1", { title: "A" });
    expect(sans.base.localDB.getSync("exams", "e1")?.title).toBe("A");
    expect(sans.base.localWriteError()).toBe("vault non ouvert");
    await expect(sans.base.localDB.setMeta("cle", 1)).rejects.toThrow("vault non ouvert");
    await expect(
      sans.base.appliquerDistant([{ kind: "put", table: "exams", row: { id: "e2", updated_at: "2025-01-01T00:00:00.000Z" } }]),
    ).rejects.toThrow("vault non ouvert");
    expect(await sans.base.localDB.getMeta("cle")).toBeUndefined();
    expect(harness.envois.slice(depart).filter((r) => r.cmd.startsWith("db_"))).toEqual([]);
  });
});

describe("bulk sections", () => {
  it("sends 1,234 writes as 500, 500 and 234, shows them to the observer once, posts one reload and fires no event", async () => {
    const observees: LocalOp[][] = [];
    f.base.observerLesEcritures((ops) => void observees.push(ops));
    const depart = harness.envois.length;
    const resultat = await f.base.withBulkWrites(async () => {
      for (let i = 0; i < 1234; i += 1) {
        const ecrire = () => f.base.localUpsert("review_logs", `r${i}`, { card_id: "c1", rating: 3 });
        // A nested section writes nothing of its own when it ends.
        await (i === 600 ? f.base.withBulkWrites(ecrire) : ecrire());
      }
      expect(f.base.isBulkWriting()).toBe(true);
      return "fait";
    });
    expect(resultat).toBe("fait");
    expect(f.base.isBulkWriting()).toBe(false);
    expect(tailles(depart)).toEqual([500, 500, 234]);
    expect(observees.map((ops) => ops.length)).toEqual([1234]);
    expect(canal.emis).toEqual([{ recharge: true, origine: f.base.origine }]);
    expect(f.changements()).toBe(0);
    f.base.notifierChangement(); // the caller's one event
    expect(f.changements()).toBe(1);
    expect((await lignesStockees(harness, "review_logs")).size).toBe(1234);
  });

  it("stops at the first failing chunk, lands none sent behind it, records it, and still answers the section's error", async () => {
    await sql(`DROP TABLE "exams"`);
    const depart = harness.envois.length;
    const section = f.base.withBulkWrites(async () => {
      for (let i = 0; i < 600; i += 1) await f.base.localUpsert("cards", `c${i}`, {});
      for (let i = 0; i < 400; i += 1) await f.base.localUpsert("exams", `e${i}`, {});
      // A chunk the store would take, sent behind the one refused.
      for (let i = 0; i < 500; i += 1) await f.base.localUpsert("cards", `d${i}`, {});
      throw new Error("arrêt");
    });
    await expect(section).rejects.toThrow("arrêt");
    // The third chunk went before the second's answer, and was refused unrun.
    expect(tailles(depart)).toEqual([500, 500, 500]);
    expect(f.base.localWriteError()).toMatch(/^no such table: exams/);
    expect(erreurs).toHaveBeenCalledWith("[localDB] écriture en masse échouée", expect.anything());
    expect((await lignesStockees(harness, "cards")).size).toBe(500);
    expect(f.base.localDB.count("cards")).toBe(1100);
  });
});

describe("one ordered queue", () => {
  it("lets no bulk chunk, meta write or remote change overtake ordinary writes queued before it", async () => {
    const depart = harness.envois.length;
    for (const titre of ["v1", "v2", "v3"]) void f.base.writeRow("exams", "e1", { title: titre });
    const meta = f.base.localDB.setMeta("lien.tampon", ["op"]);
    const masse = f.base.withBulkWrites(() => f.base.writeRow("exams", "e1", { title: "masse" }));
    const distant = f.base.appliquerDistant([
      { kind: "put", table: "exams", row: { id: "e2", title: "distant", updated_at: "2025-01-01T00:00:00.000Z" } },
    ]);
    const lue = f.base.localDB.getMeta("lien.tampon");
    await Promise.all([meta, masse, distant]);
    expect(await lue).toEqual(["op"]);

    const envois = harness.envois.slice(depart).filter((r) => r.cmd.startsWith("db_"));
    const resume = envois.map((r) => {
      if (r.cmd === "db_batch") {
        const stmt = (r.args.stmts as { params: unknown[] }[])[0];
        return String(stmt.params[2]);
      }
      return r.cmd === "db_exec" ? "meta écrite" : "meta lue";
    });
    // The bulk section ends after the calls made in this turn: its chunk comes last, behind them.
    expect(resume).toEqual(["v1", "v2", "v3", "meta écrite", "distant", "meta lue", "masse"]);
    expect((await lignesStockees(harness, "exams")).get("e1")?.title).toBe("masse");
  });
});

describe("changes from other devices", () => {
  const put = (table: string, id: string): LocalOp =>
    ({ kind: "put", table, row: { id, updated_at: "2025-03-01T10:00:00.000Z" } }) as LocalOp;

  it("applies known tables in memory and store, tells the other windows, fires one event, and is never observed", async () => {
    const observateur = vi.fn();
    f.base.observerLesEcritures(observateur);
    await f.base.writeRow("exams", "e0", {});
    observateur.mockClear();
    const depart = harness.envois.length;
    canal.emis.length = 0;
    const avant = f.changements();
    await f.base.appliquerDistant([put("exams", "e1"), put("inconnue", "x"), { kind: "delete", table: "exams", id: "e0" }]);
    expect(f.base.localDB.getSync("exams", "e1")).toBeDefined();
    expect(f.base.localDB.getSync("exams", "e0")).toBeUndefined();
    expect([...(await lignesStockees(harness, "exams")).keys()]).toEqual(["e1"]);
    expect(tailles(depart)).toEqual([2]);
    expect(canal.emis).toEqual([{ ops: [put("exams", "e1"), { kind: "delete", table: "exams", id: "e0" }], origine: f.base.origine }]);
    expect(f.changements() - avant).toBe(1);
    expect(observateur).not.toHaveBeenCalled();
  });

  it("writes a large batch in chunks of 500 and asks the other windows to reload above 200", async () => {
    const depart = harness.envois.length;
    canal.emis.length = 0;
    await f.base.appliquerDistant(Array.from({ length: 1001 }, (_, i) => put("review_logs", `r${i}`)));
    expect(tailles(depart)).toEqual([500, 500, 1]);
    expect(canal.emis).toEqual([{ recharge: true, origine: f.base.origine }]);
  });

  it("stores a group of remote writes in one transaction; a refusal in it puts memory back, stores none of it, and the queue goes on", async () => {
    await f.base.writeRow("exams", "e0", {});
    await f.base.flushLocalWrites();
    const depart = harness.envois.length;
    canal.emis.length = 0;
    const avant = f.changements();
    const groupe = f.base.groupeDistant()!;
    const premier = groupe.appliquer([put("exams", "e1")], { meta: [["essai.groupe", { n: 1 }]] });
    expect(f.base.localDB.getSync("exams", "e1")).toBeDefined(); // memory at once
    await premier;
    await groupe.appliquer([put("exams", "e2")], {});
    expect(f.changements()).toBe(avant);
    await groupe.terminer();
    expect(harness.envois.slice(depart).map((r) => r.cmd)).toEqual(["db_write_begin", "db_write_chunk", "db_write_chunk", "db_write_commit"]);
    expect([...(await lignesStockees(harness, "exams")).keys()].sort()).toEqual(["e0", "e1", "e2"]);
    expect(await f.base.localDB.getMeta("essai.groupe")).toEqual({ n: 1 });
    expect(canal.emis).toEqual([{ ops: [put("exams", "e1"), put("exams", "e2")], origine: f.base.origine }]);
    expect(f.changements() - avant).toBe(1);

    const refuse = f.base.groupeDistant()!;
    void refuse.appliquer([put("exams", "e3"), { kind: "delete", table: "exams", id: "e1" }], {});
    void refuse.appliquer([put("exams", "e4")], { instructions: [{ sql: `INSERT INTO "nulle_part" VALUES (1)`, params: [] }] });
    expect(f.base.localDB.getSync("exams", "e1")).toBeUndefined();
    // Queued behind the group: lands after its rollback, never inside it.
    const ecrite = f.base.writeRow("exams", "e5", {});
    const echec = await refuse.terminer().then(
      () => "",
      (erreur: unknown) => String(erreur),
    );
    expect(echec).toMatch(/no such table: nulle_part/);
    expect(["e1", "e3", "e4"].map((id) => f.base.localDB.getSync("exams", id) !== undefined)).toEqual([true, false, false]);
    await ecrite;
    await f.base.flushLocalWrites();
    expect([...(await lignesStockees(harness, "exams")).keys()].sort()).toEqual(["e0", "e1", "e2", "e5"]);
  });

  it("throws a store failure to the caller", async () => {
    await sql(`DROP TABLE "exams"`);
    await expect(f.base.appliquerDistant([put("exams", "e1")])).rejects.toMatch(/^no such table: exams/);
  });

  it.each([
    ["a few rows", 3, (ops: LocalOp[]) => [{ ops }]],
    ["rows past the reload threshold together", 120, () => [{ recharge: true }]],
  ])("under a hold, tells the other windows and the views once, at its end (%s)", async (_, n, attendus) => {
    canal.emis.length = 0;
    const avant = f.changements();
    const ecrites: LocalOp[] = [];
    const resultat = await f.base.retenirLesChangements(async () => {
      for (let k = 0; k < 2; k += 1) {
        const ops = Array.from({ length: n }, (_, i) => put("exams", `e${k}-${i}`));
        ecrites.push(...ops);
        await f.base.appliquerDistant(ops);
      }
      await f.base.appliquerDistant([], { instructions: [] });
      expect(canal.emis).toEqual([]);
      expect(f.changements()).toBe(avant);
      return "fait";
    });
    expect(resultat).toBe("fait");
    expect(canal.emis).toEqual(attendus(ecrites).map((m) => ({ ...m, origine: f.base.origine })));
    expect(f.changements() - avant).toBe(1);
  });

  it("ends a hold that fails as one that succeeds, and tells nothing when nothing was written", async () => {
    canal.emis.length = 0;
    const avant = f.changements();
    await expect(
      f.base.retenirLesChangements(async () => {
        await f.base.appliquerDistant([put("exams", "e1")]);
        throw new Error("panne");
      }),
    ).rejects.toThrow("panne");
    expect(canal.emis).toEqual([{ ops: [put("exams", "e1")], origine: f.base.origine }]);
    expect(f.changements() - avant).toBe(1);
    await f.base.retenirLesChangements(() => Promise.resolve());
    expect(canal.emis).toHaveLength(1);
    expect(f.changements() - avant).toBe(1);
  });
});

describe("meta store", () => {
  it("calls the meta observer with the previous and new values of its keys only", async () => {
    const vus: unknown[][] = [];
    f.base.observerLaMeta(["deckDirs"], (...args) => void vus.push(args));
    await f.base.localDB.setMeta("deckDirs", { a: 1 });
    await f.base.localDB.setMeta("deckDirs", { a: 2 });
    await f.base.localDB.setMeta("autre", 1);
    expect(vus).toEqual([
      ["deckDirs", undefined, { a: 1 }],
      ["deckDirs", { a: 1 }, { a: 2 }],
    ]);
    f.base.observerLaMeta(["deckDirs"], null);
    await f.base.localDB.setMeta("deckDirs", { a: 3 });
    expect(vus).toHaveLength(2);
    expect(await f.base.localDB.getMeta("deckDirs")).toEqual({ a: 3 });
  });

  it("stores values from other devices without the observer and tells every listener, even after one throws", async () => {
    const observateur = vi.fn();
    f.base.observerLaMeta(["postitTypes"], observateur);
    const recus: unknown[] = [];
    f.base.ecouterMetaDistante("postitTypes", () => {
      throw new Error("écouteur cassé");
    });
    const arreter = f.base.ecouterMetaDistante("postitTypes", (v) => recus.push(v));
    await f.base.setMetaDistante("postitTypes", [{ cle: "x" }]);
    arreter();
    await f.base.setMetaDistante("postitTypes", []);
    expect(recus).toEqual([[{ cle: "x" }]]);
    expect(observateur).not.toHaveBeenCalled();
    expect(await f.base.localDB.getMeta("postitTypes")).toEqual([]);
    expect(erreurs).toHaveBeenCalledWith("[localDB] méta distante", "postitTypes", expect.any(Error));
  });
});
