// Opening the local database: finding the vault folder, the states the root
// screen follows, and memory loaded from what an earlier run stored.
import { rename } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import { createSqliteBackend, type LocalDbState, type PontBase } from "../../src/db";
import { installerHarness, type Harness } from "../harness";
import { fenetre, nouveauDossier } from "./outils";

let harness: Harness;

beforeEach(async () => {
  // Each test its own HOME: the native search walks it.
  harness = await installerHarness();
});
afterEach(async () => {
  installerTransport(null);
  await harness.fermer();
});

describe("initLocalDB", () => {
  it("asks for a folder when none is remembered or found, and has no store then", async () => {
    const f = fenetre(null);
    const etats: LocalDbState[] = [];
    f.base.subscribeLocalDb((e) => etats.push(e));
    expect(f.base.localDbState()).toEqual({ status: "loading" });
    expect(await f.base.initLocalDB()).toEqual({ status: "needs-vault" });
    expect(etats).toEqual([{ status: "loading" }, { status: "needs-vault" }]);
    expect(await f.base.localDB.getMeta("suppressions")).toBeUndefined();
    expect(f.pont.racine).toBeNull();
  });

  it.each([
    ["filled part by part as the store reads", undefined],
    [
      "filled from the whole result by a store that reports no parts",
      (p: PontBase) => {
        const store = createSqliteBackend(p);
        return { ...store, loadAll: () => store.loadAll() };
      },
    ],
  ])("loads what an earlier run stored, decoded, in load order: %s", async (_cas, creerStore) => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine);
    expect(await a.base.initLocalDB()).toEqual({ status: "ready", backend: "sqlite" });
    await a.base.writeRow("notes", "n1", { deck_id: "d1", type: "basic", fields: { recto: "r" }, ai_generated: false });
    await a.base.writeRow("cards", "c2", { note_id: "n1", template_index: 0, is_leech: true });
    await a.base.writeRow("cards", "c1", { note_id: "n1", template_index: 1, is_leech: false });
    await a.base.flushLocalWrites();

    const b = fenetre(racine, creerStore ? { creerStore } : {});
    expect(await b.base.initLocalDB()).toEqual({ status: "ready", backend: "sqlite" });
    expect(b.base.localDB.getSync("notes", "n1")).toEqual({ ...a.base.localDB.getSync("notes", "n1"), row_version: null });
    expect(b.base.localDB.getSync("notes", "n1")?.fields).toEqual({ recto: "r" });
    expect((await b.base.localDB.getAll("cards")).map((c) => [c.id, c.is_leech])).toEqual([
      ["c2", true],
      ["c1", false],
    ]);
    expect(b.base.localDB.count("cards")).toBe(2);
    expect(b.base.localWriteError()).toBeNull();
  });

  it("finds a moved folder again, opens it and remembers it", async () => {
    const racine = await nouveauDossier(harness);
    await fenetre(racine).base.initLocalDB();
    const deplacee = join(harness.home, "deplace");
    await rename(racine, deplacee);
    const f = fenetre(racine);
    expect(await f.base.initLocalDB()).toEqual({ status: "ready", backend: "sqlite" });
    expect(f.pont.racine).toBe(deplacee);
  });

  it("takes the native side's last vault when nothing is remembered, and remembers it", async () => {
    const racine = await nouveauDossier(harness);
    await fenetre(racine).base.initLocalDB();
    const f = fenetre(null);
    expect(await f.base.initLocalDB()).toEqual({ status: "ready", backend: "sqlite" });
    expect(f.pont.racine).toBe(racine);
  });

  it("ends in error with the first failure's text when the folder is gone and nothing is found", async () => {
    const absente = join(harness.home, "nulle-part");
    const f = fenetre(absente);
    const etat = await f.base.initLocalDB();
    expect(etat.status).toBe("error");
    expect(etat.status === "error" && etat.message).toMatch(/^dossier introuvable : .*nulle-part/);
    expect(f.pont.racine).toBe(absente);
  });

  it("starts the iCloud link without waiting once ready, and logs its failure", async () => {
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      const f = fenetre(await nouveauDossier(harness));
      const demarrer = vi.fn(() => Promise.reject(new Error("pas de lien")));
      f.base.brancherDemarrageICloud(demarrer);
      await f.base.initLocalDB();
      await new Promise((r) => setTimeout(r, 0));
      expect(demarrer).toHaveBeenCalledTimes(1);
      expect(erreurs).toHaveBeenCalledWith("[iCloud]", expect.objectContaining({ message: "pas de lien" }));
    } finally {
      erreurs.mockRestore();
    }
  });
});
