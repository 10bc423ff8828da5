// @vitest-environment jsdom
// The root starts the main window's background services each time the local
// database becomes ready, one copy of each at most; the watch stops when the
// database leaves "ready" or the root goes away; a secondary window starts none.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { SWRConfig } from "swr";
import { App } from "../../src/frame/App";
import { initLocalDB, localDbState } from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { agir, attendre, dessiner } from "./outils";

const journal = vi.hoisted(() => [] as string[]);

vi.mock("../../src/frame/services-liste", async () => {
  const { creerServicesDeFond } = await import("../../src/frame/services");
  // A projection that, started again, answers the stop of its running copy.
  let projection: (() => void) | null = null;
  const decks = {
    echec: "[decks]",
    demarrer: () => {
      journal.push(projection ? "~decks" : "+decks");
      projection ??= () => void journal.push("-decks");
      return projection;
    },
  };
  const veille = {
    echec: "[veille]",
    arretHorsPret: true,
    demarrer: () => {
      journal.push("+veille");
      return () => void journal.push("-veille");
    },
  };
  return { SERVICES_DE_FOND: [], servicesDeLaFenetre: creerServicesDeFond([decks, veille]) };
});

let harness: Harness;

beforeEach(async () => {
  localStorage.clear();
  harness = await installerHarness();
  const dossier = join(harness.home, "Coffre");
  await mkdir(dossier);
  setVaultRoot(dossier);
});

afterEach(async () => {
  installerTransport(null);
  await harness.fermer();
});

function dessinerApp() {
  return dessiner(
    <SWRConfig value={{ provider: () => new Map() }}>
      <MemoryRouter>
        <App />
      </MemoryRouter>
    </SWRConfig>,
  );
}

const ouvrir = () => agir(() => initLocalDB());
/** The services start once the screen of "ready" is drawn. */
const lances = (n: number) => attendre(() => journal.length === n, `${n} entrées au journal`);

it("starts the services on each ready in the main window, once its screen is drawn, with one copy each, and stops the watch in between", async () => {
  const d = dessinerApp();
  await ouvrir();
  expect(d.conteneur.querySelector(".dash")).not.toBeNull();
  await lances(2);
  expect(journal).toEqual(["+decks", "+veille"]);
  await ouvrir();
  await lances(5);
  await ouvrir();
  await lances(8);
  expect(journal).toEqual(["+decks", "+veille", "-veille", "~decks", "+veille", "-veille", "~decks", "+veille"]);
  d.fin();
  expect(journal.at(-1)).toBe("-veille");
});

it("starts none in a secondary window", async () => {
  journal.length = 0;
  window.__VELUNARA__ = { label: "fenetre-k2-0-ab" };
  try {
    const d = dessinerApp();
    await ouvrir();
    expect(localDbState().status).toBe("ready");
    expect(journal).toEqual([]);
    d.fin();
  } finally {
    delete window.__VELUNARA__;
  }
});
