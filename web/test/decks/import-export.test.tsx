// @vitest-environment jsdom
// The deck list's import and export dialog over the real harness: a card
// list chosen in the file input goes through reading to its report, "Ranger
// dans" moves the new deck, a refused file ends in the error state, and a
// progression report offers its follow-ups, and a progression export that
// cannot be written says so under the export's title, naming the file and
// the folder.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { strToU8, zipSync } from "fflate";
import { afterAll, afterEach, beforeAll, describe, expect, it, onTestFinished, vi } from "vitest";
import { api } from "../../src/api";
import { exporterProgression } from "../../src/decks/echange/fenetre";
import { ImportExportDeck, etatDialogue, exporter, type ServicesDialogue } from "../../src/decks/importation/ImportExportDeck";
import { importerDeckOuProgression } from "../../src/decks/importation/importer";
import type { ResultatImport } from "../../src/decks/echange/archives";
import * as db from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "../frame/outils";

let harness: Harness;
let racine = "";
let dessin: Dessin | null = null;

beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
  racine = join(harness.home, "Velunara");
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await db.initLocalDB()).status).toBe("ready");
});
afterAll(async () => {
  langueDEssai(null);
  await db.flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
});
afterEach(() => {
  dessin?.fin();
  dessin = null;
});

const pasDExport = async (): Promise<never> => {
  throw new Error("non");
};
const SERVICES: ServicesDialogue = { importer: importerDeckOuProgression, partager: pasDExport, exporterProgression: pasDExport, exporterAnki: pasDExport, nomDuDeck: () => "Deck" };

async function choisir(fichier: File): Promise<void> {
  const entree = dessin!.conteneur.querySelector<HTMLInputElement>("input[type=file]")!;
  expect(entree.accept).toBe(".apkg,.zip,.json,.csv,.tsv,.txt");
  const dt = { 0: fichier, length: 1, item: () => fichier } as unknown as FileList;
  Object.defineProperty(entree, "files", { configurable: true, value: dt });
  await agir(() => entree.dispatchEvent(new Event("change", { bubbles: true })));
}

const fermerParEchap = () => agir(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));

describe("import and export dialog", () => {
  it("imports a card list, reports it, and files the new deck where the student chooses", async () => {
    const sujet = await api.createSubject((await api.createSemester((await api.createYear("DFGSM2")).id, "S1")).id, "Cardio");
    let rechargements = 0;
    dessin = dessiner(<ImportExportDeck services={SERVICES} onChange={() => (rechargements += 1)} />);
    await choisir(new File(["recto;verso\nQ1;R1\nQ2;<b>R2</b>\n"], "Souffles.csv"));
    await attendre(() => etatDialogue().k === "done", "rapport");
    const texte = dessin.texte();
    expect(texte).toContain("Import de deck");
    expect(texte).toContain("Souffles importé");
    expect(texte).toContain("2 notes → 2 cartes");
    expect(rechargements).toBeGreaterThan(0);
    const deck = db.localDB.getAllSync("decks").find((d) => d.name === "Souffles")!;
    const choix = dessin.conteneur.querySelector<HTMLSelectElement>(".iedeck-ranger select")!;
    expect(choix.value).toBe("aucune:");
    await attendre(() => [...choix.options].some((o) => o.value === `subj:${sujet.id}`), "options");
    await agir(() => {
      choix.value = `subj:${sujet.id}`;
      choix.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await attendre(() => db.localDB.getSync("decks", deck.id)?.subject_id === sujet.id, "deck rangé");
    await fermerParEchap();
    expect(etatDialogue().k).toBe("idle");
    expect(dessin.conteneur.querySelector(".iedeck")).toBeNull();
  });

  it("imports a progression from the chosen file read by slices, never whole", async () => {
    const progression = {
      format: "velunara-progression", version: 1, decks: [{ id: "d-tranches", name: "Tranches", updated_at: "2026-01-05T10:00:00.000Z" }],
      notes: [], cards: [], review_logs: [], study_config: [],
    };
    const image = (n: number): [Uint8Array, { level: 0 }] => [new Uint8Array(10_000_000).fill(n), { level: 0 }];
    const archive = zipSync({ "progression.json": strToU8(JSON.stringify(progression)), "media/a.png": image(1), "media/b.png": image(2) });
    const lectures: number[] = [];
    const lire = Blob.prototype.arrayBuffer;
    vi.spyOn(Blob.prototype, "arrayBuffer").mockImplementation(function (this: Blob) {
      lectures.push(this.size);
      return lire.call(this);
    });
    onTestFinished(() => void vi.restoreAllMocks());
    dessin = dessiner(<ImportExportDeck services={SERVICES} onChange={() => {}} />);
    await choisir(new File([archive], "progression.zip"));
    await attendre(() => etatDialogue().k === "progression-done", "rapport");
    expect(db.localDB.getSync("decks", "d-tranches")?.name).toBe("Tranches");
    expect(lectures.length).toBeGreaterThan(0);
    expect(Math.max(...lectures)).toBeLessThanOrEqual(archive.length / 2);
    await cliquer(bouton(dessin.conteneur, "Terminé"));
  });

  it("ends a refused file in the error state, closed by its button", async () => {
    dessin = dessiner(<ImportExportDeck services={SERVICES} onChange={() => {}} />);
    await choisir(new File(["x"], "cours.docx"));
    await attendre(() => etatDialogue().k === "error", "erreur");
    expect(dessin.texte()).toContain("format non reconnu : cours.docx (attendu .apkg, .zip, .json, .csv, .tsv ou .txt)");
    await cliquer(bouton(dessin.conteneur, "Fermer"));
    expect(etatDialogue().k).toBe("idle");
  });

  it("names the file and the folder of a progression it could not write, under the export's title", async () => {
    // A file where the exports' folder should be: nothing can be written inside.
    await writeFile(join(racine, "Exports"), "occupé");
    window.__VELUNARA__ = { label: "main" };
    onTestFinished(() => void delete window.__VELUNARA__);
    dessin = dessiner(<ImportExportDeck services={{ ...SERVICES, exporterProgression }} onChange={() => {}} />);
    await agir(() => exporter({ ...SERVICES, exporterProgression }, "progression", null));
    await attendre(() => etatDialogue().k === "error", "erreur");
    expect(dessin.conteneur.querySelector("#iedeck-titre")?.textContent).toBe("Progression");
    const alerte = dessin.conteneur.querySelector("[role=alert]")?.textContent ?? "";
    expect(alerte).toMatch(/^Impossible d'écrire Tous les decks - progression \S+\.velunara\.zip dans /);
    expect(alerte).toContain(` dans ${join(racine, "Exports")} : `);
    await cliquer(bouton(dessin.conteneur, "Fermer"));
  });

  it("reports a progression and brings back what was deleted here on request", async () => {
    const bilan = (ici: string[]): ResultatImport["bilan"] => ({
      decksCrees: [], decksFusionnes: [], notesAjoutees: 0, notesMisesAJour: 0, cartesAjoutees: 0, cartesAvancees: 0, revisionsAjoutees: 0,
      supprimesIci: { decks: ici, notes: [] }, supprimesLaBas: { decks: [], notes: [] }, ecartees: [{ raison: "ligne invalide dans le fichier", nombre: 2 }],
    });
    const restaure: ResultatImport = { bilan: { ...bilan([]), decksCrees: ["Cardio"] }, medias: 0, restaurer: pasDExport, supprimerCommeLaBas: pasDExport };
    const premier: ResultatImport = { bilan: bilan(["d1"]), medias: 0, restaurer: async () => restaure, supprimerCommeLaBas: pasDExport };
    const services = { ...SERVICES, importer: async () => ({ genre: "progression" as const, resultat: premier }) };
    dessin = dessiner(<ImportExportDeck services={services} onChange={() => {}} />);
    await choisir(new File(["PK"], "progression.zip"));
    await attendre(() => etatDialogue().k === "progression-done", "rapport");
    expect(dessin.texte()).toContain("Déjà à jour");
    expect(dessin.texte()).toContain("1 élément que tu avais supprimé ici existe encore sur l'autre appareil. Ils n'ont pas été remis.");
    expect(dessin.texte()).toContain("2 × ligne invalide dans le fichier");
    await cliquer(bouton(dessin.conteneur, "Les remettre"));
    await attendre(() => dessin!.texte().includes("Progression reprise"), "rapport repris");
    expect(dessin.texte()).toContain("1 deck ajouté : Cardio");
    await cliquer(bouton(dessin.conteneur, "Terminé"));
    expect(etatDialogue().k).toBe("idle");
  });
});
