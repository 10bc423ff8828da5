// @vitest-environment jsdom
// The course files bound to the window: the facade's upload reaches them, and the projection started on "ready" follows the window's change
// events. Over the real harness, through the page's own local database.
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { api } from "../../src/api";
import { brancherRelaisDesCours, demarrerProjectionCours, forgetDocumentFile, relForDoc } from "../../src/cours";
import { flushLocalWrites, initLocalDB } from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
let racine: string;

beforeAll(async () => {
  // The facade's uploads reach the course files as the window's wiring list connects them.
  brancherRelaisDesCours();
  harness = await installerHarness();
  racine = join(harness.home, "Velunara");
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await initLocalDB()).status).toBe("ready");
});
afterAll(async () => {
  await flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
});

describe("the window's course files", () => {
  it("files an upload of the facade, moves it with its chapter, and forgets it", async () => {
    const annee = await api.createYear("2024-2025");
    const semestre = await api.createSemester(annee.id, "S1");
    const matiere = await api.createSubject(semestre.id, "Cardio");
    const chapitre = await api.createChapter(matiere.id, "Insuffisance");
    const file = new File([new TextEncoder().encode("%PDF-1")], "cours.PDF", { type: "application/pdf" });
    const id = String(await api.uploadDocument(file, { chapterId: chapitre.id, titre: "Cours de cardio" }));
    const chemin = "Cours/2024-2025/S1/Cardio/Insuffisance/Cours de cardio/Cours de cardio.pdf";
    expect(await relForDoc(id)).toBe(chemin);
    expect(existsSync(join(racine, chemin))).toBe(true);

    const arreter = demarrerProjectionCours();
    try {
      await api.renameChapter(chapitre.id, "IC");
      const nouveau = "Cours/2024-2025/S1/Cardio/IC/Cours de cardio/Cours de cardio.pdf";
      await vi.waitFor(async () => expect(await relForDoc(id)).toBe(nouveau), { timeout: 6000, interval: 100 });
      expect(existsSync(join(racine, nouveau))).toBe(true);
    } finally {
      arreter();
    }

    await forgetDocumentFile(id);
    expect(existsSync(join(racine, "Cours/2024-2025/S1/Cardio/IC/Cours de cardio/Cours de cardio.pdf"))).toBe(false);
    expect(await relForDoc(id)).toBeUndefined();
  });
});
