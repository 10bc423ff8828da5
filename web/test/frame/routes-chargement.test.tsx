// @vitest-environment jsdom
// A page whose module is not loaded yet: the loading screen, then the page
// as soon as the module arrives, or the error card when it fails. Drawn
// outside `act` (which commits everything at once) and with the timers
// frozen: React holds back what a suspended boundary waited for until a
// timer 300 ms after its fallback, so a page that needs a timer to appear
// would never appear here.
import { afterEach, beforeEach, expect, it, vi } from "vitest";

import type { JSX } from "react";

type Module = { readonly Page: () => JSX.Element };

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
  // Before React is loaded: it keeps the `setTimeout` it found.
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.resetModules();
});
afterEach(() => {
  vi.useRealTimers();
});

/**
 * Lets the scheduler's immediate tasks, the promises and the modules' imports
 * run until `fait` (or 30 s have passed): the timers stay frozen.
 */
async function laisserFiler(fait: () => boolean): Promise<void> {
  const fin = Date.now() + 30_000;
  while (!fait() && Date.now() < fin) await new Promise((r) => setImmediate(r));
}

async function monter(importer: () => Promise<Module>) {
  const { Suspense } = await import("react");
  const { createRoot } = await import("react-dom/client");
  const { modulePage, page } = await import("../../src/frame/routes");
  const { Chargement, ErrorBoundary } = await import("../../src/frame/ecrans");
  const { langueDEssai } = await import("../../src/lib/i18n");
  langueDEssai("fr");
  // The components a page module comes with, loaded first: the module is
  // then there as soon as `importer` answers.
  await (await import("../../src/lib/differe")).prechargerDifferes();
  const Page = page(modulePage(importer), (m) => m.Page);
  const conteneur = document.createElement("div");
  document.body.append(conteneur);
  const racine = createRoot(conteneur);
  racine.render(
    <ErrorBoundary>
      <Suspense fallback={<Chargement />}>
        <Page />
      </Suspense>
    </ErrorBoundary>,
  );
  return { conteneur, fin: () => (racine.unmount(), conteneur.remove()) };
}

it("draws the loading screen, then the page as soon as its module arrives, with no timer run", async () => {
  let arriver: (m: Module) => void = () => undefined;
  const { conteneur, fin } = await monter(() => new Promise<Module>((ok) => (arriver = ok)));
  await laisserFiler(() => conteneur.querySelector(".chargement") !== null);
  expect(conteneur.querySelector(".chargement")?.textContent).toBe("Chargement…");

  arriver({ Page: () => <h1>La page</h1> });
  await laisserFiler(() => conteneur.querySelector("h1") !== null);
  expect(conteneur.querySelector("h1")?.textContent).toBe("La page");
  expect(conteneur.querySelector(".chargement")).toBeNull();
  fin();
});

it("shows the error card when the module fails to load", async () => {
  const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
  const { conteneur, fin } = await monter(() => Promise.reject(new Error("module introuvable")));
  await laisserFiler(() => conteneur.querySelector("h2") !== null);
  expect(conteneur.querySelector("h2")?.textContent).toBe("Oups, une erreur est survenue");
  expect(conteneur.querySelector(".muted")?.textContent).toBe("module introuvable");
  fin();
  erreurs.mockRestore();
});
