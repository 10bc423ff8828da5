// @vitest-environment jsdom
// A window's start-up, whole, over the real native commands: a route window
// starts on its route with no history entry for the address it was opened
// with, even without IndexedDB (the view cache then starts empty), and the
// page-wide guards are in place; every hook of the window is filled exactly
// once by its wiring list, the pages loaded on demand included.
import { mkdir, readdir, readFile } from "node:fs/promises";
import { join, relative } from "node:path";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { demarrer } from "../../src/frame/demarrage";
import { prechargerPageDeDepart } from "../../src/frame/routes";
import { localDbState } from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { estFenetreSecondaire } from "../../src/lib/fenetres";
import { langueDEssai } from "../../src/lib/i18n";
import { etatDesPrises } from "../../src/lib/prises";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { agir, attendre } from "./outils";

// The font look-ups are tried again at idle moments for seconds after start,
// which jsdom, laying nothing out, never ends: their timers would outlive the
// file's environment.
vi.mock("../../src/lib/polices", async (original) => ({
  ...(await original<typeof import("../../src/lib/polices")>()),
  allegerPolicesAuRepos: () => () => undefined,
}));

// The exam page's lists are read and its page drawn aside at idle moments
// once its module arrives, the last thing this file does: a drawing still
// under way would outlive the file's environment.
vi.mock("../../src/decks/epreuves/Qcm", async (original) => ({
  ...(await original<typeof import("../../src/decks/epreuves/Qcm")>()),
  preparerReponsesDeLaFenetre: () => undefined,
}));

let harness: Harness;

beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
  const dossier = join(harness.home, "Coffre");
  await mkdir(dossier);
  setVaultRoot(dossier);
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
  langueDEssai(null);
});

it("starts a route window on its route, without IndexedDB and without a history entry", async () => {
  expect(typeof indexedDB).toBe("undefined");
  history.replaceState(null, "", "/?fenetre=route&chemin=%2Fplanning%3Fvue%3Dsemaine");
  const longueur = history.length;
  const racine = document.createElement("div");
  document.body.append(racine);

  await agir(() => demarrer(racine));
  expect(location.pathname + location.search).toBe("/planning?vue=semaine");
  expect(estFenetreSecondaire()).toBe(true);
  expect(document.documentElement.lang).toBe("fr");
  expect(document.documentElement.classList.contains("tablette")).toBe(true);

  await attendre(() => racine.querySelector("h1")?.textContent === "Planning", "le planning");
  expect(localDbState().status).toBe("ready");
  expect(history.length).toBe(longueur);

  // Backspace outside a field is kept from navigating.
  const e = new KeyboardEvent("keydown", { key: "Backspace", bubbles: true, cancelable: true });
  racine.querySelector("h1")!.dispatchEvent(e);
  expect(e.defaultPrevented).toBe(true);
});

/** The modules of src that declare hooks: each is loaded, so none is missed for not being imported. */
async function modulesAvecPrises(): Promise<string[]> {
  const src = join(import.meta.dirname, "../../src");
  const trouves: string[] = [];
  for (const f of await readdir(src, { recursive: true })) {
    if (!/\.tsx?$/.test(f) || f.endsWith("lib/prises.ts")) continue;
    if (/declarerPrises(De)?[<(]/.test(await readFile(join(src, f), "utf8"))) trouves.push(join(src, f));
  }
  return trouves;
}

it("fills every hook of the window exactly once, the pages loaded on demand included", async () => {
  const modules = await modulesAvecPrises();
  expect(modules.length).toBeGreaterThan(10);
  for (const m of modules) await import(/* @vite-ignore */ m);
  // The start-up above ran the wiring list and opened the planner; the route
  // table connects the other pages loaded on demand as their modules arrive.
  for (const chemin of ["/flashcards", "/qcm", "/planning"]) await prechargerPageDeDepart(chemin);

  const mal = [...etatDesPrises()].filter(([, n]) => n !== 1).map(([nom, n]) => `${nom}: ${n}`);
  expect(mal, `modules: ${modules.map((m) => relative(import.meta.dirname, m)).join(", ")}`).toEqual([]);
  expect(etatDesPrises().size).toBeGreaterThan(40);
});
