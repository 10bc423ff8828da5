// All-or-nothing row writes: several rows in one store transaction, settled
// when it has landed; a refused batch leaves memory, the vault and the other
// windows as they were.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, fenetre, horlogeEssai, lignesStockees, nouveauDossier } from "./outils";

let harness: Harness;
let panne = "";
beforeAll(async () => {
  panne = join(await mkdtemp(join(tmpdir(), "velunara-panne-")), "panne");
  harness = await installerHarness({ env: { VELUNARA_TEST_ECHEC_ECRITURE: panne } });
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

    await writeFile(panne, "");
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

    await rm(panne);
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
