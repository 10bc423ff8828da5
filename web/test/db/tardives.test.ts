// The late tables at start: the review logs are put in memory after the
// other tables, which the first screen reads meanwhile. Writes made in
// between land once, in memory and in the store; a read of a late table
// before it is in place throws; a reload stays all at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dbQueryColumns } from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import type { LocalDbState, PontBase } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, fenetre, lignesStockees, nouveauDossier, pontEssai, type Fenetre } from "./outils";

let harness: Harness;

beforeEach(async () => {
  harness = await installerHarness();
});
afterEach(async () => {
  installerTransport(null);
  await harness.fermer();
});

/**
 * The test bridge on `racine`, whose reads of the review logs wait until
 * `liberer` is called while `retenir` is set (or fail, with `echouer`).
 */
function pontRetenu(racine: string) {
  const pont = pontEssai(racine);
  let porte: { promesse: Promise<void>; ouvrir: () => void; fermer: (e: Error) => void } | null = null;
  const etat = { retenues: 0 };
  const passer = async (sql: string): Promise<void> => {
    if (!porte || !sql.startsWith('SELECT * FROM "review_logs"')) return;
    etat.retenues += 1;
    await porte.promesse;
  };
  const retenu: PontBase = {
    ...pont,
    dbQuery: async (sql, params) => (await passer(sql), pont.dbQuery(sql, params)),
    dbQueryColumns: async (sql, params) => (await passer(sql), dbQueryColumns(sql, params)),
  };
  return {
    pont: retenu,
    etat,
    retenir(): void {
      let ouvrir = (): void => undefined;
      let fermer = (_e: Error): void => undefined;
      const promesse = new Promise<void>((o, f) => {
        ouvrir = o;
        fermer = f;
      });
      porte = { promesse, ouvrir, fermer };
    },
    liberer(): void {
      porte?.ouvrir();
      porte = null;
    },
    echouer(message: string): void {
      porte?.fermer(new Error(message));
      porte = null;
    },
  };
}

const log = (id: string, rating: number) => ({ id, card_id: "c1", rating, reviewed_at: "2025-01-10T08:00:00.000Z" });

/** A vault with a note, two cards and three review logs, written by a first window. */
async function coffreRempli(): Promise<string> {
  const racine = await nouveauDossier(harness);
  const a = fenetre(racine);
  await a.base.initLocalDB();
  await a.base.writeRow("notes", "n1", { deck_id: "d1", type: "basic", fields: { front: "r" } });
  await a.base.writeRow("cards", "c1", { note_id: "n1", template_index: 0, is_leech: false });
  await a.base.writeRow("cards", "c2", { note_id: "n1", template_index: 1, is_leech: false });
  for (const [id, r] of [["r1", 1], ["r2", 3], ["r3", 4]] as const) await a.base.localDB.put("review_logs", log(id, r));
  await a.base.flushLocalWrites();
  a.base.arreter();
  return racine;
}

function suivreEtats(f: Fenetre): LocalDbState[] {
  const etats: LocalDbState[] = [];
  f.base.subscribeLocalDb((e) => etats.push(e));
  return etats;
}

const lectures: [string, (f: Fenetre) => unknown][] = [
  ["getSync", (f) => f.base.localDB.getSync("review_logs", "r1")],
  ["getAllSync", (f) => f.base.localDB.getAllSync("review_logs")],
  ["valeurs", (f) => f.base.localDB.valeurs("review_logs")],
  ["count", (f) => f.base.localDB.count("review_logs")],
  ["compacte", (f) => f.base.localDB.compacte("review_logs")],
  ["preparerIndex", (f) => f.base.localDB.preparerIndex("review_logs", 10)],
];

describe("the late tables at start", () => {
  it("puts the other tables in place first; writes made before the late ones arrive land once in memory and in the store", async () => {
    const racine = await coffreRempli();
    const p = pontRetenu(racine);
    const b = fenetre(racine, { pont: p.pont });
    const etats = suivreEtats(b);
    p.retenir();
    const ouverture = b.base.initLocalDB();
    await vi.waitFor(() => expect(etats.at(-1)).toEqual({ status: "loading", premieres: true }));
    expect(etats).toEqual([{ status: "loading" }, { status: "loading", premieres: true }]);

    expect(b.base.localDB.getSync("cards", "c2")?.template_index).toBe(1);
    expect(b.base.localDB.count("notes")).toBe(1);
    for (const [, lire] of lectures) expect(() => lire(b)).toThrow("table locale pas encore chargée : review_logs");

    // Writes of every kind, on an early table and on the late one.
    await b.base.writeRow("cards", "c1", { is_leech: true });
    await b.base.localDB.delete("cards", "c2");
    await b.base.localDB.put("review_logs", log("r4", 2));
    await b.base.localDB.put("review_logs", log("r2", 1));
    await b.base.localDB.delete("review_logs", "r1");
    const masse = b.base.withBulkWrites(() => {
      void b.base.localDB.put("review_logs", log("r5", 4));
      void b.base.localDB.put("cards", { id: "c3", note_id: "n1", template_index: 2 });
    });
    expect(b.base.localDB.getSync("cards", "c1")?.is_leech).toBe(true);
    expect(b.base.localDB.getSync("cards", "c3")).toBeDefined();
    expect(b.base.localDB.getSync("cards", "c2")).toBeUndefined();

    p.liberer();
    expect(await ouverture).toEqual({ status: "ready", backend: "sqlite" });
    await masse;
    await b.base.flushLocalWrites();
    expect(etats.at(-1)).toEqual({ status: "ready", backend: "sqlite" });

    const enMemoire = (t: "cards" | "review_logs") =>
      b.base.localDB
        .getAllSync(t)
        .map((l) => String(l.id))
        .sort();
    expect(enMemoire("review_logs")).toEqual(["r2", "r3", "r4", "r5"]);
    expect(b.base.localDB.count("review_logs")).toBe(4);
    expect(b.base.localDB.getSync("review_logs", "r2")?.rating).toBe(1);
    expect(enMemoire("cards")).toEqual(["c1", "c3"]);
    expect(b.base.localDB.getSync("cards", "c1")?.is_leech).toBe(true);

    const logsStockes = await lignesStockees(harness, "review_logs");
    expect([...logsStockes.keys()].sort()).toEqual(["r2", "r3", "r4", "r5"]);
    expect(logsStockes.get("r2")?.rating).toBe(1);
    expect([...(await lignesStockees(harness, "cards")).keys()].sort()).toEqual(["c1", "c3"]);
    expect(b.base.localWriteError()).toBeNull();
    b.base.arreter();
  });

  it.each([
    ["while the review logs load", true, false],
    ["while they load, in an all-or-nothing section", true, true],
    ["once they are in memory", false, false],
  ])("tells the other windows of a review log deleted %s with the version it removed: a window holding a newer one keeps it", async (_, tot, enBloc) => {
    const racine = await coffreRempli();
    const [U1, U2] = ["2025-01-10T08:00:00.000Z", "2025-01-10T09:00:00.000Z"];
    const versA = canalEssai();
    const a = fenetre(racine, { canal: versA.canal });
    await a.base.initLocalDB();
    for (const id of ["r1", "r2"]) await a.base.localDB.put("review_logs", { ...log(id, 3), updated_at: U1 });
    await a.base.flushLocalWrites();

    const depuisB = canalEssai();
    const p = pontRetenu(racine);
    const b = fenetre(racine, { pont: p.pont, canal: depuisB.canal });
    const etats = suivreEtats(b);
    if (tot) p.retenir();
    const ouverture = b.base.initLocalDB();
    if (tot) await vi.waitFor(() => expect(etats.at(-1)).toEqual({ status: "loading", premieres: true }));
    else await ouverture;
    const supprimer = async (): Promise<void> => {
      await b.base.localDB.delete("review_logs", "r1");
      await b.base.localDB.delete("review_logs", "r2");
    };
    const section = enBloc ? b.base.sectionEnBloc(supprimer) : supprimer();
    p.liberer();
    await section;
    expect((await ouverture).status).toBe("ready");
    await b.base.flushLocalWrites();

    // Window a changed r1 before b's messages reached it (they may come late).
    await a.base.localDB.put("review_logs", { ...log("r1", 1), updated_at: U2 });
    for (const message of depuisB.emis) versA.livrer("velunara:pont", message);
    expect(a.base.localDB.getSync("review_logs", "r1")).toMatchObject({ rating: 1, updated_at: U2 });
    expect(a.base.localDB.getSync("review_logs", "r2")).toBeUndefined();
    expect(b.base.localDB.getSync("review_logs", "r1")).toBeUndefined();
    a.base.arreter();
    b.base.arreter();
  });

  it("ends in error when the late tables fail to load, never ready with them unread", async () => {
    const racine = await coffreRempli();
    const p = pontRetenu(racine);
    const b = fenetre(racine, { pont: p.pont });
    const etats = suivreEtats(b);
    p.retenir();
    const ouverture = b.base.initLocalDB();
    await vi.waitFor(() => expect(etats.at(-1)).toEqual({ status: "loading", premieres: true }));
    p.echouer("lecture impossible");
    const fin = await ouverture;
    expect(fin.status === "error" && fin.message).toContain("lecture impossible");
    expect(etats.map((e) => e.status)).toEqual(["loading", "loading", "error"]);
    expect(() => b.base.localDB.getAllSync("review_logs")).toThrow("pas encore chargée");
  });

  it("reloads all at once: the review logs stay readable and the state ready while another window's bulk write is read again", async () => {
    const racine = await coffreRempli();
    const p = pontRetenu(racine);
    const b = fenetre(racine, { pont: p.pont });
    await b.base.initLocalDB();
    const etats = suivreEtats(b);
    const a = fenetre(racine);
    await a.base.initLocalDB();
    p.retenir();
    await a.base.withBulkWrites(() => {
      void a.base.localDB.put("review_logs", log("r6", 3));
    });
    await vi.waitFor(() => expect(p.etat.retenues).toBeGreaterThan(0));

    expect(b.base.localDB.count("review_logs")).toBe(3);
    await b.base.localDB.put("review_logs", log("r7", 2));
    expect(b.base.localDB.count("review_logs")).toBe(4);
    p.liberer();
    await b.base.flushLocalWrites();
    expect(
      b.base.localDB
        .getAllSync("review_logs")
        .map((l) => String(l.id))
        .sort(),
    ).toEqual(["r1", "r2", "r3", "r6", "r7"]);
    expect(etats).toEqual([]);
    a.base.arreter();
    b.base.arreter();
  });
});
