// @vitest-environment jsdom
// The folder panel over the real native commands (copy into another folder,
// rename, refusals), its iCloud form, the iCloud-blocked badge's texts, and
// byte sizes.
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initLocalDB, localDbState, localDB, writeRow } from "../../src/db";
import { PanneauDossier, PanneauDossierVue, oublierStatutDossier } from "../../src/frame/coffre/PanneauDossier";
import { BadgeICloudBloqueVue } from "../../src/frame/coffre/badges";
import { tailleLisible } from "../../src/lib/tailles";
import type { BilanEnvois } from "../../src/lib/bridge";
import { setVaultRoot, vaultRoot } from "../../src/lib/bridge";
import { PromptProvider } from "../../src/lib/dialogues";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "./outils";

let dessin: Dessin | null = null;

beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

describe("tailleLisible", () => {
  it.each<[number, string | undefined, "fr" | "en", string]>([
    [0, undefined, "fr", "0 o"],
    [1023, undefined, "fr", "1023 o"],
    [1536, undefined, "fr", "1,5 Ko"],
    [1536, ".", "fr", "1.5 Ko"],
    [1536, undefined, "en", "1.5 KB"],
    [10 * 1024, undefined, "fr", "10 Ko"],
    [5 * 1024 ** 2 + 300 * 1024, undefined, "fr", "5,3 Mo"],
    [700 * 1024 ** 3, undefined, "en", "700 GB"],
    [3 * 1024 ** 5, undefined, "fr", "3072 To"],
  ])("%d bytes (separator %s, %s) is %s", (n, separateur, langue, attendu) => {
    langueDEssai(langue);
    expect(tailleLisible(n, separateur)).toBe(attendu);
  });
});

describe("the folder panel", () => {
  let harness: Harness;
  let racine: string;

  beforeEach(async () => {
    localStorage.clear();
    oublierStatutDossier();
    harness = await installerHarness();
    racine = join(harness.home, "Coffre");
    await mkdir(racine);
    setVaultRoot(racine);
    expect(await initLocalDB()).toEqual({ status: "ready", backend: "sqlite" });
  });
  afterEach(async () => {
    dessin?.fin();
    dessin = null;
    installerTransport(null);
    await harness.fermer();
  });

  function dessinerPanneau(): Dessin {
    dessin = dessiner(
      <PromptProvider>
        <PanneauDossier integre />
      </PromptProvider>,
    );
    return dessin;
  }

  const chemin = (d: Dessin) => d.conteneur.querySelector(".vault-path")?.textContent;
  const statut = (d: Dessin) => d.conteneur.querySelector(".util-status")?.textContent ?? null;
  const boite = (d: Dessin) => d.conteneur.querySelector(".prompt-box");

  it("copies everything into the chosen folder, switches to it and says how much was copied", async () => {
    await writeRow("decks", "d1", { name: "Anatomie" });
    const d = dessinerPanneau();
    await attendre(() => chemin(d) === racine, "le dossier actuel");

    const cible = join(harness.home, "Ailleurs");
    harness.reponseDialogue = cible;
    await cliquer(bouton(d.conteneur, "Changer de dossier"));
    await attendre(() => boite(d) !== null, "la confirmation");
    expect(boite(d)?.textContent).toContain("Utiliser « Ailleurs » ?");
    expect(boite(d)?.textContent).toContain(`Tout est COPIÉ vers ${cible}`);
    await cliquer(bouton(boite(d)!, "Copier et utiliser ce dossier"));

    await attendre(() => statut(d)?.includes("copié") === true, "le bilan de la copie");
    expect(statut(d)).toMatch(/^\d+ fichiers? copiés? — \d+(\.\d)? (o|Ko|Mo)\.$/);
    expect(vaultRoot()).toBe(cible);
    expect(chemin(d)).toBe(cible);
    expect(localDbState().status).toBe("ready");
    expect(existsSync(join(cible, "velunara.db"))).toBe(true);
    expect(existsSync(join(racine, "velunara.db"))).toBe(true); // the old folder stays as a backup
    expect(localDB.getSync("decks", "d1")?.name).toBe("Anatomie");
  });

  it("does nothing for the current folder, and shows the native refusal for a folder inside it", async () => {
    langueDEssai("en");
    const d = dessinerPanneau();
    await attendre(() => chemin(d) === racine, "le dossier actuel");
    harness.reponseDialogue = racine;
    await cliquer(bouton(d.conteneur, "Change folder"));
    await agir(() => new Promise((r) => setTimeout(r, 20)));
    expect(boite(d)).toBeNull();
    expect(statut(d)).toBeNull();

    harness.reponseDialogue = join(racine, "dedans");
    await cliquer(bouton(d.conteneur, "Change folder"));
    await attendre(() => boite(d) !== null, "la confirmation");
    await cliquer(bouton(boite(d)!, "Copy and use this folder"));
    await attendre(() => statut(d) !== null && !statut(d)!.startsWith("Copying"), "le refus");
    expect(statut(d)).toBe("the new folder can't be inside the current one");
    expect(vaultRoot()).toBe(racine);
  });

  it("renames the folder in place, and asks nothing further for the same name", async () => {
    const d = dessinerPanneau();
    await attendre(() => chemin(d) === racine, "le dossier actuel");
    const renommer = async (nom: string): Promise<void> => {
      await cliquer(bouton(d.conteneur, "Renommer"));
      await attendre(() => boite(d) !== null, "la saisie");
      const champ = boite(d)!.querySelector("input")!;
      expect(champ.value).toBe("Coffre");
      await agir(() => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(champ, nom);
        champ.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await cliquer(bouton(boite(d)!, "Renommer"));
    };

    const envoisAvant = harness.envois.length;
    await renommer("Coffre");
    expect(boite(d)).toBeNull();
    expect(harness.envois.slice(envoisAvant).some((e) => e.cmd === "vault_rename")).toBe(false);
    expect(statut(d)).toBeNull();

    await renommer("Révisions");
    await attendre(() => statut(d) !== null, "le statut");
    const nouvelle = join(dirname(racine), "Révisions");
    expect(statut(d)).toBe("Dossier déplacé — rien n'a été copié.");
    expect(vaultRoot()).toBe(nouvelle);
    expect(chemin(d)).toBe(nouvelle);
    expect(existsSync(join(nouvelle, "velunara.db"))).toBe(true);
  });

  it("opens as a pop-over from its title-bar button, and closes on Escape", async () => {
    dessin = dessiner(
      <PromptProvider>
        <PanneauDossier />
      </PromptProvider>,
    );
    const d = dessin;
    const icone = d.conteneur.querySelector<HTMLButtonElement>("button.icon-btn")!;
    expect(icone.title).toBe("Dossier Velunara");
    expect(d.conteneur.querySelector(".util-pop")).toBeNull();
    await cliquer(icone);
    expect(icone.className).toBe("icon-btn on");
    expect(d.conteneur.querySelector(".util-pop")?.textContent).toContain("Dossier Velunara");
    await agir(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true })));
    expect(d.conteneur.querySelector(".util-pop")).toBeNull();
  });
});

describe("the folder panel of a vault in iCloud Drive", () => {
  it("only says where the courses are, with no buttons", () => {
    dessin = dessiner(<PanneauDossierVue integre icloud />);
    expect(dessin.conteneur.querySelectorAll("button")).toHaveLength(0);
    expect(dessin.texte()).toContain("Tes cours sont dans iCloud Drive, dossier Velunara");
  });
});

describe("the iCloud-blocked badge", () => {
  const bilan = (partiel: Partial<BilanEnvois>): BilanEnvois => ({
    envoyes: 0,
    enCours: 0,
    bloques: 0,
    octetsBloques: 0,
    quotaPlein: false,
    journalBloque: false,
    message: null,
    exemples: [],
    ...partiel,
  });

  async function ouvrir(b: BilanEnvois, verifier = () => undefined): Promise<Dessin> {
    dessin = dessiner(<BadgeICloudBloqueVue bilan={b} onVerifier={verifier} />);
    const badge = dessin.conteneur.querySelector<HTMLButtonElement>("button.offline-badge");
    if (badge) await cliquer(badge);
    return dessin;
  }

  it("draws nothing while nothing is blocked", async () => {
    expect((await ouvrir(bilan({ envoyes: 3 }))).conteneur.innerHTML).toBe("");
  });

  it.each<[string, Partial<BilanEnvois>, string[], string[]]>([
    [
      "one file, quota full",
      { bloques: 1, octetsBloques: 1536, quotaPlein: true, message: "plein", exemples: ["Cours/L1/anat.pdf"] },
      ["iCloud plein", "Ton iCloud est plein. 1 fichier (1,5 Ko) n'a pas pu y partir.", "ne les verra qu'une fois envoyé.", "L1/anat.pdf", "libère de la place"],
      ["Message d'iCloud", "Cours/L1", "non plus"],
    ],
    [
      "the journal only, with iCloud's message",
      { journalBloque: true, message: "réseau absent" },
      ["Envoi iCloud bloqué", "iCloud refuse l'envoi pour l'instant.", "Tes dernières révisions et modifications non plus.", "qu'une fois envoyés.", "Message d'iCloud : « réseau absent »", "Vérifie que tu es connecté"],
      ["fichier", "iCloud plein"],
    ],
    [
      "several files",
      { bloques: 3, octetsBloques: 20 * 1024 ** 2 },
      ["3 fichiers (20 Mo) n'ont pas pu y partir.", "qu'une fois envoyés."],
      ["Message d'iCloud"],
    ],
  ])("tells %s", async (_cas, partiel, present, absent) => {
    const d = await ouvrir(bilan(partiel));
    const texte = d.texte().replace(/\s+/g, " ");
    expect(texte).toContain("Rien n'est perdu : tout est en sécurité sur cet appareil.");
    for (const t of present) expect(texte).toContain(t);
    for (const t of absent) expect(texte).not.toContain(t);
  });

  it("asks for a forced check", async () => {
    const verifier = vi.fn();
    const d = await ouvrir(bilan({ bloques: 2 }), verifier);
    await cliquer(bouton(d.conteneur, "Vérifier à nouveau"));
    expect(verifier).toHaveBeenCalledTimes(1);
  });
});
