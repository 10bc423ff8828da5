// @vitest-environment jsdom
// The deck list's banner of deck folders found in the vault, over the real
// harness: "Plus tard" until the window regains focus, the dialog's
// destination choice, the import, and the banner gone once nothing is left.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { api } from "../../src/api";
import { DecksDuDossier, destinationDuChoix } from "../../src/decks/dossiers/DecksDuDossier";
import * as db from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { agir, attendre, bouton, cliquer, dessiner } from "../frame/outils";

let harness: Harness;
let racine: string;

beforeAll(async () => {
  langueDEssai("fr");
  (globalThis as { __VELUNARA__?: { label: string } }).__VELUNARA__ = { label: "main" };
  harness = await installerHarness();
  racine = join(harness.home, "Velunara");
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await db.initLocalDB()).status).toBe("ready");
});
afterAll(async () => {
  delete (globalThis as { __VELUNARA__?: unknown }).__VELUNARA__;
  langueDEssai(null);
  await db.flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
});

const deckJson = (name: string) =>
  JSON.stringify({ format: "corvith-deck", version: 1, deck: { name }, media: [], notes: [{ type: "basic", fields: { front: "q" } }], exportedAt: "2025-01-01T00:00:00.000Z" });

describe("DecksDuDossier", () => {
  it("maps a destination choice to subject and chapter", () => {
    const arbre = { years: [{ label: "A1", semesters: [{ label: "S1", subjects: [{ id: "m", name: "Cardio", chapters: [{ id: "c", name: "Valves" }] }] }] }] };
    const cas: [string, ReturnType<typeof destinationDuChoix>][] = [
      ["chemin", undefined],
      ["aucune:", { subjectId: null, chapterId: null }],
      ["subj:m", { subjectId: "m", chapterId: null }],
      ["chap:c", { subjectId: "m", chapterId: "c" }],
      ["chap:inconnu", undefined],
    ];
    for (const [valeur, attendu] of cas) expect(destinationDuChoix(valeur, arbre)).toEqual(attendu);
  });

  it("banner, later until focus, then the dialog imports with the chosen destination", async () => {
    const annee = await api.createYear("Y1");
    const matiere = await api.createSubject((await api.createSemester(annee.id, "S1")).id, "Néphro");
    await mkdir(join(racine, "Decks/Néphro/Reins"), { recursive: true });
    await writeFile(join(racine, "Decks/Néphro/Reins/deck.json"), deckJson("Reins"));
    await mkdir(join(racine, "Decks/Nouvelle/Foie"), { recursive: true });
    await writeFile(join(racine, "Decks/Nouvelle/Foie/deck.json"), deckJson("Foie"));

    let importes = 0;
    const d = dessiner(<DecksDuDossier onImporte={() => (importes += 1)} />);
    try {
      await attendre(() => d.texte().includes("2 decks dans le dossier Decks/ ne sont pas encore dans l'app"), "la bannière");
      await cliquer(d.conteneur.querySelector<HTMLButtonElement>('button[title="Plus tard"]')!);
      expect(d.texte()).not.toContain("pas encore dans l'app");
      await agir(() => window.dispatchEvent(new Event("focus")));
      await attendre(() => d.texte().includes("pas encore dans l'app"), "la bannière après le focus");

      await cliquer(bouton(d.conteneur, "Voir"));
      const lignes = [...document.querySelectorAll(".decks-dossier-liste li")];
      const ligne = (nom: string) => lignes.find((l) => l.textContent?.includes(nom))!;
      // The folder's own place first, marked new when it would be created.
      const premiere = (nom: string) => ligne(nom).querySelector("select")!.options[0]!.textContent;
      expect([premiere("Reins"), premiere("Foie")]).toEqual(["Néphro", "Nouvelle (nouveau)"]);
      await attendre(() => ligne("Reins").querySelector(`option[value="subj:${matiere.id}"]`) !== null, "les matières");

      // Foie goes nowhere ("Sans matière") instead of a new subject.
      const choix = ligne("Foie").querySelector("select")!;
      await agir(() => {
        choix.value = "aucune:";
        choix.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await cliquer(bouton(document.body, "Importer (2)"));
      await attendre(() => document.body.textContent!.includes("2 decks importés"), "le bilan");
      expect(importes).toBe(1);

      const decks = db.localDB.getAllSync("decks").filter((x) => x.deleted_at == null);
      const deck = (nom: string) => decks.find((x) => x.name === nom)!;
      expect([deck("Reins").subject_id, deck("Foie").subject_id]).toEqual([matiere.id, null]);
      expect((await api.tree()).years.flatMap((a) => a.semesters.flatMap((s) => s.subjects.map((m) => m.name)))).not.toContain("Nouvelle");

      await cliquer(bouton(document.body, "Terminé"));
      expect(d.texte()).not.toContain("pas encore dans l'app");
    } finally {
      d.fin();
    }
  });
});
