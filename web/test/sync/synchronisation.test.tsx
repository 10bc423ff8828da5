// @vitest-environment jsdom
// The vault synchronisation run over the real harness and this window's
// course files: a dropped file adopted by one run however many callers, the
// run while new files may not be adopted, an unreadable course folder, the
// report's texts, and the notices of documents edited outside.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import * as db from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { AnnonceModifHorsApp, texteAnnonce } from "../../src/sync/AnnonceModifHorsApp";
import { BilanSynchronisation, type ServicesSynchroniser } from "../../src/sync/BoutonSynchroniser";
import { ACCES_FENETRE, synchroniser } from "../../src/sync/synchro-fenetre";
import { creerSynchronisation, rapportVide } from "../../src/sync/synchronisation";
import { agir, dessiner, type Dessin } from "../frame/outils";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
let racine: string;
let dessin: Dessin | null = null;

beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
  racine = join(harness.home, "Velunara");
  await mkdir(join(racine, "Cours"), { recursive: true });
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

const PDF = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
const SERVICES: ServicesSynchroniser = { synchroniser, retirerLesAbsents: async () => 0, reunirDeux: async () => true };

describe("the synchronisation run", () => {
  it("waits while new files may not be adopted yet, and still files and writes", async () => {
    await mkdir(join(racine, "Cours/Anatomie"), { recursive: true });
    await writeFile(join(racine, "Cours/Anatomie/Membres.pdf"), PDF);
    const etapes: string[] = [];
    const { synchroniser: enAttente } = creerSynchronisation({ ...ACCES_FENETRE, adoptionPermise: () => ({ ok: false, raison: "Des fichiers arrivent encore de ton autre appareil." }) });
    const r = await enAttente((e) => etapes.push(e));
    expect(etapes).toEqual(["lecture", "suivi", "adoption", "relecture", "rangement", "decks", "constat"]);
    expect(r).toMatchObject({ adoptes: 0, adoptionReportee: "Des fichiers arrivent encore de ton autre appareil.", decksImportes: [], erreurs: [] });
    expect(db.localDB.getAllSync("documents")).toHaveLength(0);
    dessin = dessiner(<BilanSynchronisation r={r} retires={0} services={SERVICES} surRetirer={() => {}} surFermer={() => {}} />);
    expect(dessin.texte()).toContain("Nouveaux fichiers : un peu de patience");
    expect(dessin.texte()).toContain("Des fichiers arrivent encore de ton autre appareil. Les nouveaux fichiers du dossier seront ajoutés");
    expect(dessin.texte()).not.toContain("Tout est déjà d'accord avec le dossier.");
  });

  it("adopts a dropped file in one run whoever asks, and says so", async () => {
    const [a, b] = [synchroniser(), synchroniser()];
    expect(a).toBe(b);
    const r = await a;
    expect(r.erreurs).toEqual([]);
    expect(r.adoptes).toBe(1);
    expect(db.localDB.getAllSync("documents").map((d) => d.title)).toEqual(["Membres"]);
    dessin = dessiner(<BilanSynchronisation r={r} retires={0} services={SERVICES} surRetirer={() => {}} surFermer={() => {}} />);
    expect(dessin.texte()).toContain("1 fichier du dossier ajouté à l'application");
    // Nothing new the second time: everything already matches.
    const ensuite = await synchroniser();
    expect(ensuite.adoptes + ensuite.suivis + ensuite.ranges + ensuite.relus).toBe(0);
  });

  it("ends at an unreadable course folder with its text and no change event", async () => {
    let changements = 0;
    const { synchroniser: illisible } = creerSynchronisation({
      ...ACCES_FENETRE,
      scanner: async () => {
        throw new Error("permission refusée");
      },
      notifierChangement: () => (changements += 1),
    });
    const r = await illisible();
    expect(r).toMatchObject({ dossierVide: true, erreurs: ["dossier Cours illisible : permission refusée"], absents: [] });
    expect(changements).toBe(0);
    dessin = dessiner(<BilanSynchronisation r={r} retires={0} services={SERVICES} surRetirer={() => {}} surFermer={() => {}} />);
    expect(dessin.texte()).toContain("Le dossier Cours/ est vide ou illisible.");
    expect(dessin.texte()).toContain("Ce qui n'a pas marché");
    expect(dessin.texte()).not.toContain("Fichiers disparus du dossier");
  });

  it("says everything matches when only duplicates were found", () => {
    dessin = dessiner(<BilanSynchronisation r={{ ...rapportVide(), doublons: 2 }} retires={0} services={SERVICES} surRetirer={() => {}} surFermer={() => {}} />);
    expect(dessin.texte()).toContain("Tout est déjà d'accord avec le dossier.");
    expect(dessin.texte()).not.toContain("fichier(s) ignoré(s)");
  });
});

describe("notices of documents edited outside", () => {
  it("names one document, counts several, and stacks them", async () => {
    expect(texteAnnonce([])).toBeNull();
    dessin = dessiner(<AnnonceModifHorsApp />);
    await agir(() => window.dispatchEvent(new CustomEvent("velunara:documents-repris", { detail: [{ docId: "a", titre: "Cardio" }] })));
    await agir(() => window.dispatchEvent(new CustomEvent("velunara:documents-repris", { detail: [{ titre: "A" }, { titre: "B" }] })));
    await agir(() => window.dispatchEvent(new CustomEvent("velunara:documents-repris", { detail: [] })));
    expect([...dessin.conteneur.querySelectorAll(".annonce-hors-app")].map((p) => p.textContent)).toEqual([
      "« Cardio » a été modifié hors de l'app — c'est pris en compte.",
      "2 documents modifiés hors de l'app — c'est pris en compte.",
    ]);
  });
});
