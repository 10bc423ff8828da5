// @vitest-environment jsdom
// The root over the real native commands: the screens it shows for each state
// of the local database, the first-run folder choice, the error screen's two
// ways out, and the workshop window.
import { mkdir, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, useLocation } from "react-router";
import { SWRConfig } from "swr";
import { App } from "../../src/frame/App";
import { flushLocalWrites, initLocalDB, localDbState, writeRow } from "../../src/db";
import { setVaultRoot, vaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport, type Reponse } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "./outils";

// The background services have their own tests; here they stay out of the way.
vi.mock("../../src/frame/services-liste", () => ({
  SERVICES_DE_FOND: [],
  servicesDeLaFenetre: { lancer: () => undefined, arreterHorsPret: () => undefined, actifs: () => 0 },
}));

let harness: Harness;
let dessin: Dessin | null = null;
let chemin = "";

function Lieu() {
  chemin = useLocation().pathname;
  return null;
}

function dessinerApp(depart = "/"): Dessin {
  dessin = dessiner(
    <SWRConfig value={{ provider: () => new Map() }}>
      <MemoryRouter initialEntries={[depart]}>
        <App />
        <Lieu />
      </MemoryRouter>
    </SWRConfig>,
  );
  return dessin;
}

async function ouvrir(): Promise<void> {
  await agir(() => initLocalDB());
}

async function nouveauDossier(nom: string): Promise<string> {
  const dossier = join(harness.home, nom);
  await mkdir(dossier, { recursive: true });
  return dossier;
}

/**
 * Holds the native answers to the reads of the review logs until the
 * answered function is called (the rest goes through at once).
 */
function retenirLesRevisions(): () => void {
  const reel = harness.transport;
  const retenues = new Set<number>();
  const reponses: Reponse[] = [];
  let recevoirPage: ((r: Reponse) => void) | null = null;
  let retenir = true;
  installerTransport({
    envoyer(requete) {
      if (retenir && String(requete.args.sql ?? "").startsWith('SELECT * FROM "review_logs"')) retenues.add(requete.id);
      reel.envoyer(requete);
    },
    ouvrir(recevoir, evenement) {
      recevoirPage = recevoir;
      return reel.ouvrir((r) => (retenir && retenues.has(r.id) ? void reponses.push(r) : recevoir(r)), evenement);
    },
  });
  return () => {
    retenir = false;
    for (const r of reponses.splice(0)) recevoirPage?.(r);
  };
}

/**
 * A vault holding a deck with a card and a review log, opened again with its
 * review logs held back, and the root drawn from there on `depart`.
 */
async function ouvertureRetenue(depart: string): Promise<{ d: Dessin; ouverture: Promise<unknown>; liberer: () => void }> {
  setVaultRoot(await nouveauDossier("Coffre"));
  await initLocalDB();
  await writeRow("decks", "d1", { name: "Anatomie", position: 0 });
  await writeRow("notes", "n1", { deck_id: "d1", type: "basic", fields: { front: "Os" } });
  await writeRow("cards", "c1", { note_id: "n1", template_index: 0, state: 0 });
  await writeRow("review_logs", "r1", { card_id: "c1", rating: 3, reviewed_at: new Date().toISOString() });
  await flushLocalWrites();
  const liberer = retenirLesRevisions();
  const ouverture = initLocalDB();
  return { d: dessinerApp(depart), ouverture, liberer };
}

beforeEach(async () => {
  langueDEssai("fr");
  localStorage.clear();
  harness = await installerHarness();
});

afterEach(async () => {
  dessin?.fin();
  dessin = null;
  // Leave the database closed for the next test's fresh HOME.
  installerTransport(null);
  await harness.fermer();
  vi.restoreAllMocks();
  langueDEssai(null);
});

describe("the root", () => {
  it("shows the loading screen, then the first-run choice, which opens the chosen folder and lands home", async () => {
    const d = dessinerApp("/");
    let ouverture: Promise<unknown> | null = null;
    await agir(() => {
      ouverture = initLocalDB();
    });
    // The answer of the native search has not come back yet.
    expect(d.texte()).toContain("Chargement…");
    await agir(() => ouverture);
    expect(localDbState()).toEqual({ status: "needs-vault" });
    expect(d.conteneur.querySelector("h1")?.textContent).toBe("Où ranger tes cours ?");
    expect(d.texte()).toContain("velunara.db");

    const dossier = await nouveauDossier("Mes cours");
    harness.reponseDialogue = dossier;
    await cliquer(bouton(d.conteneur, "Choisir le dossier"));
    await attendre(() => d.conteneur.querySelector(".dash") !== null, "la page d'accueil");
    expect(localDbState().status).toBe("ready");
    expect(vaultRoot()).toBe(dossier);
    expect(existsSync(join(dossier, "velunara.db"))).toBe(true);
    expect(chemin).toBe("/");
  });

  it("keeps the first-run choice on screen with the native text when the folder cannot be opened", async () => {
    const d = dessinerApp();
    await ouvrir();
    await writeFile(join(harness.home, "un-fichier"), "x");
    harness.reponseDialogue = join(harness.home, "un-fichier", "coffre");
    await cliquer(bouton(d.conteneur, "Choisir le dossier"));
    await attendre(() => d.conteneur.querySelector(".error") !== null, "le texte de l'échec");
    expect(localDbState().status).toBe("error");
    expect(d.conteneur.querySelector("h1")?.textContent).toBe("Où ranger tes cours ?");
    expect(d.conteneur.querySelector(".error")?.textContent).toContain(join(harness.home, "un-fichier", "coffre"));
    expect(bouton(d.conteneur, "Choisir le dossier").disabled).toBe(false);

    // Cancelling the picker changes nothing; choosing again works.
    harness.reponseDialogue = null;
    await cliquer(bouton(d.conteneur, "Choisir le dossier"));
    expect(d.conteneur.querySelector("h1")?.textContent).toBe("Où ranger tes cours ?");
    harness.reponseDialogue = await nouveauDossier("Bon");
    await cliquer(bouton(d.conteneur, "Choisir le dossier"));
    await attendre(() => localDbState().status === "ready" && d.conteneur.querySelector(".dash") !== null, "l'accueil");
  });

  it("offers a retry and a way to find the folder again when the local database is out of reach", async () => {
    const absent = join(harness.home, "parti");
    setVaultRoot(absent);
    const d = dessinerApp();
    await ouvrir();
    expect(localDbState().status).toBe("error");
    expect(d.conteneur.querySelector("h2")?.textContent).toBe("Base locale inaccessible");
    expect(d.texte()).toMatch(/dossier introuvable : .*parti/);
    expect(d.texte()).toContain("Le désigner ici suffit à tout retrouver.");

    const ouvertures = () => harness.envois.filter((e) => e.cmd === "vault_open" && e.args.root === absent).length;
    const avant = ouvertures();
    await cliquer(bouton(d.conteneur, "Réessayer"));
    await attendre(() => ouvertures() === avant + 1 && localDbState().status === "error", "une nouvelle tentative");
    expect(d.conteneur.querySelector("h2")?.textContent).toBe("Base locale inaccessible");

    const retrouve = await nouveauDossier("Retrouvé");
    harness.reponseDialogue = retrouve;
    await cliquer(bouton(d.conteneur, "Retrouver mon dossier"));
    await attendre(() => d.conteneur.querySelector(".dash") !== null, "l'accueil");
    // Stored before the retry: the next start opens it.
    expect(vaultRoot()).toBe(retrouve);
  });

  it("draws the home screen with its figures before the review logs are in memory, its analytics once they are", async () => {
    const { d, ouverture, liberer } = await ouvertureRetenue("/");
    await attendre(() => d.conteneur.querySelector(".dash-revision")?.textContent?.includes("Anatomie") === true, "l'accueil");
    expect(localDbState()).toEqual({ status: "loading", premieres: true });
    expect(d.conteneur.querySelector(".dash-revision h2")?.textContent).toBe("À réviser : 1 carte");
    expect(d.conteneur.querySelector(".ana-attente")?.textContent).toBe("Chargement…");

    await agir(() => {
      liberer();
      return ouverture;
    });
    expect(localDbState().status).toBe("ready");
    await attendre(() => d.conteneur.querySelector(".ana-effort") !== null, "les analyses");
    expect(d.conteneur.querySelector(".ana-effort")?.textContent).toContain("1 carte1 jour travaillé");
  });

  it("opens the first-run form over the home screen in a later frame than that screen's first", async () => {
    const { d, ouverture, liberer } = await ouvertureRetenue("/");
    // What the first commit showing the home screen held.
    let premier: { formulaire: boolean } | null = null;
    const observateur = new MutationObserver(() => {
      if (premier === null && d.conteneur.querySelector(".dash") !== null) premier = { formulaire: d.conteneur.querySelector(".modal.usage") !== null };
    });
    observateur.observe(d.conteneur, { childList: true, subtree: true });
    try {
      await attendre(() => d.conteneur.querySelector("#usage-titre") !== null, "le formulaire de premier usage");
    } finally {
      observateur.disconnect();
    }
    expect(premier).toEqual({ formulaire: false });
    expect(d.conteneur.querySelector("#usage-titre")?.textContent).toBe("Qu'est-ce que tu viens faire ici ?");
    expect(d.conteneur.querySelector(".dash")).not.toBeNull();
    await agir(() => {
      liberer();
      return ouverture;
    });
  });

  it("keeps any other page on the loading screen until the review logs are in memory", async () => {
    const { d, ouverture, liberer } = await ouvertureRetenue("/");
    await attendre(() => d.conteneur.querySelector(".dash-pied a") !== null, "le lien de révision");
    await cliquer(d.conteneur.querySelector<HTMLAnchorElement>(".dash-pied a")!);
    expect(chemin).toBe("/flashcards/d1/review");
    expect(d.conteneur.querySelector(".dash")).toBeNull();
    expect(d.conteneur.querySelector(".chargement")?.textContent).toBe("Chargement…");

    await agir(() => {
      liberer();
      return ouverture;
    });
    await attendre(() => d.conteneur.querySelector(".chargement") === null, "la page de révision");
    expect(chemin).toBe("/flashcards/d1/review");
  });

  it("shows a workshop window's workshop alone, once the database is ready", async () => {
    setVaultRoot(await nouveauDossier("Coffre"));
    history.replaceState(null, "", "/?fenetre=atelier&doc=d1");
    try {
      const d = dessinerApp("/");
      let ouverture: Promise<unknown> | null = null;
      await agir(() => {
        ouverture = initLocalDB();
      });
      expect(d.texte()).toContain("Chargement…");
      await agir(() => ouverture);
      // The vault has no such document: the workshop window says so.
      await attendre(() => d.texte().includes("Ce cours n'est plus dans la bibliothèque."), "l'atelier");
      expect(d.conteneur.querySelector("[data-doc]")?.getAttribute("data-doc")).toBe("d1");
      expect(d.conteneur.querySelector(".dash")).toBeNull();
    } finally {
      history.replaceState(null, "", "/");
    }
  });
});
