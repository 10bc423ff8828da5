// All-or-nothing row writes: several rows in one store transaction, settled
// when it has landed; a refused batch leaves memory, the vault and the other
// windows as they were; an import section does the same with every write
// made inside it.
import { rm, writeFile } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import { createSqliteBackend } from "../../src/db/store-sqlite";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, envoisDe, fenetre, horlogeEssai, lignesStockees, nouveauDossier } from "./outils";

let harness: Harness;
beforeAll(async () => {
  harness = await installerHarness({ panne: true });
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

describe("writeRowsEnBloc", () => {
  it("writes every row or none, and puts back what a refused batch changed", async () => {
    const horloge = horlogeEssai();
    const { canal, emis } = canalEssai();
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine, { maintenant: horloge.maintenant, canal });
    const b = fenetre(racine, { maintenant: horloge.maintenant, canal });
    await a.base.initLocalDB();
    await b.base.initLocalDB();
    await a.base.writeRow("qcm_series", "s1", { title: "Avant" });
    await a.base.flushLocalWrites();
    const avant = a.base.localDB.getSync("qcm_series", "s1");

    await writeFile(harness.panne, "");
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const changements = a.changements();
    const messages = emis.length;
    await expect(
      a.base.writeRowsEnBloc([
        { table: "qcm_series", id: "s1", patch: { title: "Après" } },
        { table: "qcm_questions", id: "q1", patch: { series_id: "s1", prompt: "Q" } },
      ]),
    ).rejects.toThrow("disk I/O error");
    erreurs.mockRestore();
    expect(a.base.localDB.getSync("qcm_series", "s1")).toBe(avant);
    expect(a.base.localDB.getSync("qcm_questions", "q1")).toBeUndefined();
    expect([a.changements(), emis.length]).toEqual([changements, messages]);
    expect(a.base.localWriteError()).toBe("disk I/O error");

    await rm(harness.panne);
    await a.base.writeRowsEnBloc([
      { table: "qcm_series", id: "s1", patch: { title: "Après" } },
      { table: "qcm_questions", id: "q1", patch: { series_id: "s1", prompt: "Q" } },
    ]);
    expect(a.changements()).toBe(changements + 1);
    expect((await lignesStockees(harness, "qcm_series")).get("s1")).toMatchObject({ title: "Après" });
    expect((await lignesStockees(harness, "qcm_questions")).get("q1")).toMatchObject({ series_id: "s1", prompt: "Q", position: null });
    // The other window follows.
    expect(b.base.localDB.getSync("qcm_questions", "q1")).toMatchObject({ prompt: "Q" });
  });
});

describe("sectionEnBloc", () => {
  it("sends every write of the section as one batch, or on refusal stores nothing and reloads memory", async () => {
    const horloge = horlogeEssai();
    const { canal, emis } = canalEssai();
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine, { maintenant: horloge.maintenant, canal });
    const b = fenetre(racine, { maintenant: horloge.maintenant, canal });
    await a.base.initLocalDB();
    await b.base.initLocalDB();
    await a.base.writeRow("decks", "d1", { name: "Avant" });
    await a.base.flushLocalWrites();
    const ecrire = async (): Promise<string> => {
      await a.base.writeRow("decks", "d1", { name: "Après" });
      await a.base.withBulkWrites(async () => void (await a.base.writeRow("notes", "n1", { deck_id: "d1" })));
      await a.base.localDelete("decks", "d1");
      await a.base.localDB.put("cards", { id: "c1", note_id: "n1", updated_at: "2020-01-01T00:00:00.000Z", deleted_at: null });
      return "fait";
    };

    await writeFile(harness.panne, "");
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const nettoyages: string[] = [];
    const changements = a.changements();
    const messages = emis.length;
    const batches = envoisDe(harness, "db_batch").length;
    await expect(a.base.sectionEnBloc(ecrire, { siRefus: () => void nettoyages.push("images") })).rejects.toThrow("disk I/O error");
    expect(envoisDe(harness, "db_batch").length).toBe(batches + 1);
    expect(a.base.localDB.getSync("decks", "d1")).toMatchObject({ name: "Avant" });
    expect([a.base.localDB.getSync("notes", "n1"), a.base.localDB.getSync("cards", "c1")]).toEqual([undefined, undefined]);
    expect([nettoyages, a.changements() - changements, emis.length - messages]).toEqual([["images"], 1, 0]);
    expect(b.base.localDB.getSync("decks", "d1")).toMatchObject({ name: "Avant" });

    // A section whose own work fails stores nothing either.
    await rm(harness.panne);
    const echec = async (): Promise<never> => {
      await a.base.writeRow("decks", "d1", { name: "À moitié" });
      throw new Error("lecture impossible");
    };
    await expect(a.base.sectionEnBloc(echec)).rejects.toThrow("lecture impossible");
    expect(a.base.localDB.getSync("decks", "d1")).toMatchObject({ name: "Avant" });
    erreurs.mockRestore();

    const avant = envoisDe(harness, "db_batch").length;
    await expect(a.base.sectionEnBloc(ecrire)).resolves.toBe("fait");
    expect(envoisDe(harness, "db_batch").length).toBe(avant + 1);
    const stockees = await lignesStockees(harness, "decks");
    expect(stockees.has("d1")).toBe(false);
    expect((await lignesStockees(harness, "cards")).get("c1")).toMatchObject({ note_id: "n1", updated_at: "2020-01-01T00:00:00.000Z" });
    expect(b.base.localDB.getSync("cards", "c1")).toMatchObject({ note_id: "n1" });
    expect(b.base.localDB.getSync("decks", "d1")).toBeUndefined();
  });
});

describe("rows of a section sent to the store only", () => {
  it("are read back into memory once committed, and only their table is replaced", async () => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine);
    await a.base.initLocalDB();
    await a.base.localDB.put("review_logs", { id: "r0", card_id: "c0", rating: 1 });
    await a.base.localDB.put("notes", { id: "n0", deck_id: "d0" });
    await a.base.flushLocalWrites();
    const logs = Array.from({ length: 30 }, (_, i) => ({ id: `r${i}`, card_id: `c${i % 3}`, rating: (i % 4) + 1 }));

    let notesApres = -1;
    await a.base.sectionEnBloc(() => {
      a.base.localDB.putMany("notes", [{ id: "n1", deck_id: "d1" }]);
      a.base.localDB.stockerSeulement("review_logs", logs);
      // Not in memory before the commit: the log of before still answers.
      expect(a.base.localDB.getSync("review_logs", "r0")).toMatchObject({ rating: 1 });
      notesApres = a.base.localDB.version("notes");
    });

    expect(a.base.localDB.count("review_logs")).toBe(30);
    for (const log of [logs[0]!, logs[17]!, logs[29]!]) expect(a.base.localDB.getSync("review_logs", log.id)).toMatchObject(log);
    // The notes' table was not read again: its followers have nothing to walk.
    expect(a.base.localDB.version("notes")).toBe(notesApres);
    expect(a.base.localDB.getAllSync("notes").map((n) => n.id).sort()).toEqual(["n0", "n1"]);
    expect((await lignesStockees(harness, "review_logs")).size).toBe(30);
  });
});

/**
 * A window whose store hands `surPartie` each part of a read of some tables
 * only (memory reading back a section's rows), with the part's delivery to
 * memory to run (`livrer`) where the test wants it.
 */
function fenetreQuiRelit(racine: string, surPartie: (table: string, livrer: () => void) => void) {
  return fenetre(racine, {
    creerStore: (pont) => {
      const store = createSqliteBackend(pont);
      return {
        ...store,
        loadAll: (parPartie, enColonnes, seules) =>
          store.loadAll(
            (table, partie, derniere) => {
              const livrer = (): void => parPartie?.(table, partie, derniere);
              if (seules) surPartie(table, livrer);
              else livrer();
            },
            enColonnes,
            seules,
          ),
      };
    },
  });
}

describe("memory reading back a section's rows sent to the store only", () => {
  it("answers lookups with the rows of before while it reads, and keeps a write made meanwhile", async () => {
    const racine = await nouveauDossier(harness);
    let pendant: (() => void) | null = null;
    const a = fenetreQuiRelit(racine, (table, livrer) => {
      if (table === "review_logs") {
        pendant?.();
        pendant = null;
      }
      livrer();
    });
    await a.base.initLocalDB();
    await a.base.localDB.put("review_logs", { id: "r0", card_id: "c0", rating: 1 });
    await a.base.flushLocalWrites();
    const logs = Array.from({ length: 40 }, (_, i) => ({ id: `r${i}`, card_id: "c1", rating: 3 }));

    const vus: unknown[] = [];
    pendant = () => {
      vus.push(a.base.localDB.getSync("review_logs", "r0")?.rating, a.base.localDB.getSync("review_logs", "r39"));
      void a.base.localDB.put("review_logs", { id: "r40", card_id: "c2", rating: 4 });
    };
    await a.base.sectionEnBloc(() => a.base.localDB.stockerSeulement("review_logs", logs));

    expect(pendant).toBeNull();
    expect(vus).toEqual([1, undefined]);
    expect(a.base.localDB.count("review_logs")).toBe(41);
    expect([a.base.localDB.getSync("review_logs", "r0")?.rating, a.base.localDB.getSync("review_logs", "r40")?.rating]).toEqual([3, 4]);
    await a.base.flushLocalWrites();
    expect((await lignesStockees(harness, "review_logs")).size).toBe(41);
  });
});

describe("memory reading back many rows of a section", () => {
  it("reads them in bounded parts, giving the rows stored, and keeps a write made between two parts", async () => {
    const racine = await nouveauDossier(harness);
    let parties = 0;
    let pendant: (() => void) | null = null;
    const a = fenetreQuiRelit(racine, (table, livrer) => {
      livrer();
      if (table === "review_logs" && ++parties === 2) pendant?.();
    });
    await a.base.initLocalDB();
    const n = 20_500;
    const logs = Array.from({ length: n }, (_, i) => ({ id: `r${i}`, card_id: `c${i % 7}`, rating: (i % 4) + 1 }));
    pendant = () => void a.base.localDB.put("review_logs", { id: "r5", card_id: "c9", rating: 4 });
    const depuis = harness.envois.length;
    await a.base.sectionEnBloc(() => a.base.localDB.stockerSeulement("review_logs", logs));

    // The logs are read in ranges of rows, the last one open (windows of the tests before may read whole tables meanwhile).
    const lectures = envoisDe(harness, "db_query_columns", depuis).filter((r) => String(r.args.sql).includes('"review_logs" WHERE rowid'));
    expect(lectures.length).toBeGreaterThanOrEqual(3);
    for (const r of lectures.slice(0, -1)) {
      const [de, jusqua] = r.args.params as number[];
      expect(jusqua! - de! + 1).toBeLessThanOrEqual(10_000);
    }
    expect(parties).toBe(lectures.length);
    expect(a.base.localDB.count("review_logs")).toBe(n);
    for (const i of [0, 9_999, 10_000, n - 1]) expect(a.base.localDB.getSync("review_logs", `r${i}`)).toMatchObject(logs[i]!);
    // Made while the second part was read: memory keeps it on top of what it read.
    expect(a.base.localDB.getSync("review_logs", "r5")).toMatchObject({ card_id: "c9", rating: 4 });
    await a.base.flushLocalWrites();
    expect((await lignesStockees(harness, "review_logs")).get("r5")).toMatchObject({ card_id: "c9", rating: 4 });
  });
});

describe("a large all-or-nothing write", () => {
  it("goes as multi-row statements that store the same rows, in order", async () => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine, { maintenant: horlogeEssai().maintenant });
    await a.base.initLocalDB();
    const depuis = harness.envois.length;
    await a.base.sectionEnBloc(async () => {
      for (let i = 0; i < 1200; i += 1) await a.base.writeRow("notes", `n${i}`, { deck_id: "d", fields: { recto: `r${i}` } });
      // The same id again in the same run of puts: the later row wins.
      await a.base.writeRow("notes", "n3", { fields: { recto: "encore" } });
      await a.base.localDelete("notes", "n5");
      await a.base.writeRow("notes", "n7", { fields: { recto: "deuxième" } });
      await a.base.writeRow("cards", "c1", { note_id: "n7", suspended: true });
    });
    const [lot] = envoisDe(harness, "db_batch", depuis);
    expect((lot!.args.stmts as unknown[]).length).toBeLessThan(20);
    const notes = await lignesStockees(harness, "notes");
    expect([notes.size, notes.has("n5")]).toEqual([1199, false]);
    expect(JSON.parse(String(notes.get("n7")!.fields))).toEqual({ recto: "deuxième" });
    expect(JSON.parse(String(notes.get("n1199")!.fields))).toEqual({ recto: "r1199" });
    expect(JSON.parse(String(notes.get("n3")!.fields))).toEqual({ recto: "encore" });
    expect((await lignesStockees(harness, "cards")).get("c1")).toMatchObject({ note_id: "n7", suspended: 1 });
  });
});
