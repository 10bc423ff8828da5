// @vitest-environment jsdom
// The home page's review panel over the real native commands: its first draw
// shows the real figures (never "Rien à réviser" while cards are due), and
// "Chargement…" rather than a made-up figure when they are not there yet; the
// mistakes panel, as the window's wiring list plugs it in, shows an open mistake.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { SWRConfig } from "swr";
import { apiImmediat } from "../../../src/api";
import { flushLocalWrites, initLocalDB, writeRow } from "../../../src/db";
import { ajouterErreur } from "../../../src/cours/annotations";
import { Dashboard } from "../../../src/frame/accueil";
import { brancherLaFenetre } from "../../../src/frame/branchements";
import { setVaultRoot } from "../../../src/lib/bridge";
import { langueDEssai } from "../../../src/lib/i18n";
import { choisirModules } from "../../../src/lib/modules";
import { installerTransport } from "../../../src/lib/shell";
import { installerHarness, type Harness } from "../../harness";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "../outils";

let harness: Harness;
let dessin: Dessin | null = null;

beforeEach(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
  const dossier = join(harness.home, "Coffre");
  await mkdir(dossier);
  setVaultRoot(dossier);
  await agir(() => initLocalDB());
});

afterEach(async () => {
  dessin?.fin();
  dessin = null;
  vi.restoreAllMocks();
  await flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
  langueDEssai(null);
});

/** A deck "Cardio" with `dues` cards due yesterday and one due in a month. */
async function paquet(dues: number): Promise<void> {
  const jour = 86_400_000;
  await writeRow("decks", "d1", { name: "Cardio" });
  await writeRow("notes", "n1", { deck_id: "d1", type: "basic", fields: { front: "Q", back: "R" } });
  for (let i = 0; i <= dues; i++) {
    const due = new Date(Date.now() + (i < dues ? -jour : 30 * jour)).toISOString();
    await writeRow("cards", `c${i}`, { note_id: "n1", template_index: i, state: "review", due, scheduled_days: 3, suspended: false });
  }
}

function dessinerAccueil(): Dessin {
  dessin = dessiner(
    <SWRConfig value={{ provider: () => new Map() }}>
      <MemoryRouter>
        <Dashboard />
      </MemoryRouter>
    </SWRConfig>,
  );
  return dessin;
}

const titre = (d: Dessin) => d.conteneur.querySelector(".dash-revision h2")?.textContent ?? null;

describe("the review panel", () => {
  it.each<[number, string, string]>([
    [3, "À réviser : 3 cartes", "Cardio"],
    [0, "Rien à réviser", "Tout est à jour."],
  ])("with %i cards due shows « %s » from its first draw", async (dues, attendu, liste) => {
    await paquet(dues);
    const d = dessinerAccueil();
    // What the first commit drew, before any fetch of the views' cache has answered.
    expect(titre(d)).toBe(attendu);
    expect(d.conteneur.querySelector(".dash-revision")?.textContent).toContain(liste);
  });

  it("shows « Chargement… » until the figures come when they cannot be read at once", async () => {
    await paquet(2);
    vi.spyOn(apiImmediat, "stats").mockImplementation(() => {
      throw new Error("pas encore");
    });
    const d = dessinerAccueil();
    expect(titre(d)).toBeNull();
    expect(d.conteneur.querySelector(".dash-revision [role=status]")?.textContent).toBe("Chargement…");
    await attendre(() => titre(d) === "À réviser : 2 cartes", "les cartes à réviser");
  });
});

describe("the mistakes panel", () => {
  it("shows an open mistake beside the review panel, and opens its review", async () => {
    brancherLaFenetre();
    choisirModules(["flashcards", "cours"]);
    await ajouterErreur({ titre: "Erreur de signe" });
    const d = dessinerAccueil();
    const panneau = () => d.conteneur.querySelector(".dash-haut .carnet-a-reprendre");
    await attendre(() => panneau()?.querySelector("h3")?.textContent === "Erreurs à reprendre 1", "le panneau des erreurs");
    expect(panneau()?.textContent).toContain("Erreur de signe");
    await cliquer(bouton(d.conteneur, "Reprendre mon erreur"));
    expect(d.conteneur.querySelector("[role=dialog]")?.getAttribute("aria-label")).toBe("Reprise du carnet");
  });
});
