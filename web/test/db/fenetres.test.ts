// Several windows over one vault: each holds its own memory, and they keep it
// in step through "velunara:pont". Two local databases over one harness stand
// for two windows of the program (the native side shares one connection among
// windows, as here).
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, envoisDe, fenetre, horlogeEssai, nouveauDossier, type Fenetre } from "./outils";

let harness: Harness;
let erreurs: MockInstance<typeof console.error>;
const ouvertes: Fenetre[] = [];

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(async () => {
  for (const f of ouvertes.splice(0)) {
    await f.base.flushLocalWrites();
    f.base.arreter();
  }
  erreurs.mockRestore();
});

async function ouvrir(racine: string, options: Parameters<typeof fenetre>[1] = {}): Promise<Fenetre> {
  const f = fenetre(racine, options);
  ouvertes.push(f);
  expect((await f.base.initLocalDB()).status).toBe("ready");
  return f;
}

/** Resolves at the next change event of a window. */
function prochainChangement(f: Fenetre): Promise<void> {
  const avant = f.changements();
  return vi.waitFor(() => expect(f.changements()).toBeGreaterThan(avant), { timeout: 5000, interval: 5 });
}

describe("through the shell's event channel", () => {
  it("shows a write of the main window in a secondary window without a reload", async () => {
    const racine = await nouveauDossier(harness);
    const principale = await ouvrir(racine);
    const secondaire = await ouvrir(racine);
    const vue = prochainChangement(secondaire);
    const depart = harness.envois.length;
    await principale.base.writeRow("decks", "k1", { name: "Cardio", is_dynamic: false });
    await vue;
    expect(secondaire.base.localDB.getSync("decks", "k1")).toEqual(principale.base.localDB.getSync("decks", "k1"));
    await principale.base.removeRow("decks", "k1");
    await vi.waitFor(() => expect(secondaire.base.localDB.getSync("decks", "k1")).toBeUndefined());
    // Applied from the message, not read again from the store; and not applied twice by its sender.
    expect(envoisDe(harness, "db_query", depart)).toEqual([]);
    expect(principale.changements()).toBe(2);
  });

  it("makes the other windows reload once after a bulk write of 3,000 rows", async () => {
    const racine = await nouveauDossier(harness);
    const principale = await ouvrir(racine);
    const secondaire = await ouvrir(racine);
    const vue = prochainChangement(secondaire);
    await principale.base.withBulkWrites(async () => {
      for (let i = 0; i < 3000; i += 1) await principale.base.writeRow("cards", `c${i}`, { note_id: "n" });
    });
    await vue;
    expect(secondaire.base.localDB.count("cards")).toBe(3000);
    expect(secondaire.base.localDB.getSync("cards", "c2999")).toMatchObject({ note_id: "n", state: "new", is_leech: false });
    expect(secondaire.changements()).toBe(1);
  });
});

describe("received messages", () => {
  const T = Date.UTC(2025, 0, 15, 8, 0, 0);
  const iso = (ms: number): string => new Date(ms).toISOString();

  it.each([
    ["an older row is refused", { kind: "put", table: "exams", row: { id: "e1", title: "ancien", updated_at: iso(T - 1) } }, "local"],
    ["a row of the same instant replaces", { kind: "put", table: "exams", row: { id: "e1", title: "égal", updated_at: iso(T) } }, "égal"],
    ["a newer row replaces", { kind: "put", table: "exams", row: { id: "e1", title: "récent", updated_at: iso(T + 1) } }, "récent"],
    ["the deletion of an older version is refused", { kind: "delete", table: "exams", id: "e1", vu: iso(T - 1) }, "local"],
    ["the deletion of this version applies", { kind: "delete", table: "exams", id: "e1", vu: iso(T) }, undefined],
    ["a deletion without its version applies", { kind: "delete", table: "exams", id: "e1" }, undefined],
  ])("%s", async (_cas, op, titre) => {
    const { canal, livrer } = canalEssai();
    const f = await ouvrir(await nouveauDossier(harness), { canal, maintenant: () => T });
    await f.base.writeRow("exams", "e1", { title: "local" });
    const avant = f.changements();
    livrer("velunara:pont", { ops: [op], origine: "autre" });
    expect(f.base.localDB.getSync("exams", "e1")?.title).toBe(titre);
    expect(f.changements() - avant).toBe(titre === "local" ? 0 : 1);
  });

  it("ignores its own messages, non-objects and unknown tables, without an event", async () => {
    const { canal, livrer } = canalEssai();
    const f = await ouvrir(await nouveauDossier(harness), { canal });
    const put = { kind: "put", table: "exams", row: { id: "e1", updated_at: "2025-01-01T00:00:00.000Z" } };
    livrer("velunara:pont", { ops: [put], origine: f.base.origine });
    livrer("velunara:pont", "texte");
    livrer("velunara:pont", null);
    livrer("velunara:pont", { ops: [{ ...put, table: "inconnue" }], origine: "autre" });
    expect(f.base.localDB.getSync("exams", "e1")).toBeUndefined();
    expect(f.changements()).toBe(0);
  });

  it("reloads only after its own pending writes reached the store, and keeps what changed during the reload", async () => {
    const { canal, livrer } = canalEssai();
    const horloge = horlogeEssai();
    const f = await ouvrir(await nouveauDossier(harness), { canal, maintenant: horloge.maintenant });
    const depart = harness.envois.length;
    for (let i = 1; i <= 5; i += 1) void f.base.writeRow("exams", "e1", { title: `v${i}` });
    livrer("velunara:pont", { recharge: true, origine: "autre" });
    // While the reload is waiting: a local write, and a row from another window that is not in the store.
    void f.base.writeRow("exams", "e2", { title: "pendant" });
    livrer("velunara:pont", {
      ops: [{ kind: "put", table: "exams", row: { id: "e3", title: "voisine", updated_at: "2025-01-15T08:00:00.000Z" } }],
      origine: "autre",
    });
    await f.base.flushLocalWrites();

    const ordre = harness.envois.slice(depart).map((r) => r.cmd);
    // Five writes, then the reload's reading (the tables' bounds, the 27 small tables' snapshots in one body, then the
    // stored exam answers' and the review logs' own), then the write made during it.
    expect(ordre).toEqual([
      ...Array(5).fill("db_batch"),
      "db_query",
      "db_query_columns_many",
      "db_query_columns",
      "db_query_columns",
      "db_batch",
    ]);
    expect(f.base.localDB.getSync("exams", "e1")?.title).toBe("v5");
    expect(f.base.localDB.getSync("exams", "e2")?.title).toBe("pendant");
    expect(f.base.localDB.getSync("exams", "e3")?.title).toBe("voisine");
  });

  it("without a store still fires the change event on a reload request, and changes nothing", async () => {
    const { canal, livrer } = canalEssai();
    const racine = await nouveauDossier(harness);
    const f = await ouvrir(racine, { canal });
    await f.base.writeRow("exams", "e1", {});
    await f.base.flushLocalWrites();
    f.pont.racine = `${racine}-absent`;
    expect((await f.base.initLocalDB()).status).toBe("error");
    const depart = harness.envois.length;
    const avant = f.changements();
    livrer("velunara:pont", { recharge: true, origine: "autre" });
    await vi.waitFor(() => expect(f.changements()).toBe(avant + 1));
    expect(f.base.localDB.count("exams")).toBe(1);
    expect(envoisDe(harness, "db_query", depart)).toEqual([]);
  });
});
