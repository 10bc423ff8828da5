// @vitest-environment jsdom
// The route table behind its module gates: a route whose modules are all off
// and an unknown path lead to "/" without a history entry, and "/" goes on to
// the first enabled module's page when the dashboard's module is off.
import { titreDuJour } from "../../src/frame/accueil";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes, useLocation, useNavigationType } from "react-router";
import { ROUTES, RoutesApplication, ordreDePrechargement, prechargerPageDeDepart } from "../../src/frame/routes";
import { SiModule } from "../../src/frame/gardes";
import { Chargement, ErrorBoundary } from "../../src/frame/ecrans";
import { choisirModules, type ModuleId } from "../../src/lib/modules";
import { langueDEssai } from "../../src/lib/i18n";
import { Suspense } from "react";
import { attendre, dessiner, type Dessin } from "./outils";

const TOUS: ModuleId[] = ["cours", "flashcards", "qcm", "planning", "j"];

let lieu = { chemin: "", type: "" };
function Lieu() {
  lieu = { chemin: useLocation().pathname, type: useNavigationType() };
  return null;
}

let dessin: Dessin | null = null;

beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  choisirModules(TOUS);
  langueDEssai(null);
});

/**
 * Draws the routes at `depart` and waits for a page title, or for the one
 * `attendu` names at its path (a page drawn on the way there, before its
 * module or its redirect, is waited past); answers where it landed.
 */
async function aller(
  depart: string,
  modules: ModuleId[],
  attendu?: { chemin: string; titre: string },
): Promise<{ chemin: string; titre: string; type: string }> {
  choisirModules(modules);
  const d = dessiner(
    <MemoryRouter initialEntries={[depart]}>
      <RoutesApplication />
      <Lieu />
    </MemoryRouter>,
  );
  dessin = d;
  // A library page is titled by its breadcrumb's last item.
  const titre = () => d.conteneur.querySelector("h1") ?? [...d.conteneur.querySelectorAll(".bib-miettes .bib-miette")].at(-1) ?? null;
  // The first visit of a page loads its module on demand: slow on a busy machine.
  const arrive = attendu ? () => lieu.chemin === attendu.chemin && titre()?.textContent === attendu.titre : () => titre() !== null;
  try {
    await attendre(arrive, `une page pour ${depart}`, 50000);
  } catch {
    // What was drawn instead, for the assertions to name.
  }
  return { chemin: lieu.chemin, titre: titre()?.textContent ?? "", type: lieu.type };
}

/** Stands for the home page's title, today's date (read in the test's language). */
const ACCUEIL = "(accueil)";
describe("routes and module gates", () => {
  it.each<[string, ModuleId[], string, string]>([
    // departure, modules on, landing path, page title
    ["/", TOUS, "/", ACCUEIL],
    // A group that is not in the tree leads to the library.
    ["/library/chapitre/c1", TOUS, "/library", "Cours"],
    ["/library/groupe/c1", ["cours"], "/library", "Cours"],
    // The review screen itself: with no card to review it shows its end.
    ["/flashcards/d1/review", ["flashcards"], "/flashcards/d1/review", "Terminé"],
    ["/flashcards/autotest/seance", ["flashcards"], "/flashcards/autotest/seance", "S'auto-tester"],
    ["/flashcards/autotest", ["flashcards"], "/flashcards/autotest", "S'auto-tester"],
    ["/qcm/copie/x", ["qcm"], "/qcm/copie/x", "Copie introuvable"],
    // A session opened without a series or a retake goes to the exam list.
    ["/qcm/session", ["qcm"], "/qcm", "QCM"],
    // Only "qcm": home is the exam series, and a flashcards page goes home, then there.
    ["/", ["qcm"], "/qcm", "QCM"],
    ["/flashcards", ["qcm"], "/qcm", "QCM"],
    ["/flashcards/studio", ["qcm"], "/qcm", "QCM"],
    // The planner needs "planning" or "j"; with "j" alone it is the rhythm's page.
    ["/planning", ["j"], "/planning", "Mes J"],
    ["/planning", ["cours", "flashcards"], "/", ACCUEIL],
    ["/", ["cours", "qcm"], "/library", "Cours"],
    ["/", ["planning"], "/planning", "Planning"],
    // Unknown paths go home.
    ["/nulle/part", TOUS, "/", ACCUEIL],
    ["/nulle/part", ["qcm"], "/qcm", "QCM"],
  ])("%s with %j lands on %s", async (depart, modules, chemin, titre) => {
    const attendu = titre === ACCUEIL ? titreDuJour(new Date()) : titre;
    const arrivee = await aller(depart, modules, { chemin, titre: attendu });
    expect(arrivee.chemin).toBe(chemin);
    expect(arrivee.titre).toBe(attendu);
    // Redirects replace the address: the history gains no entry.
    if (chemin !== depart) expect(arrivee.type).toBe("REPLACE");
  }, 60000);

  it("draws ordinary pages inside the shell and full-window pages without it", async () => {
    await aller("/qcm", TOUS);
    expect(dessin?.conteneur.querySelector(".shell .appmain h1")?.textContent).toBe("QCM");
    dessin?.fin();
    await aller("/qcm/copie/x", TOUS);
    expect(dessin?.conteneur.querySelector(".shell")).toBeNull();
    expect(dessin?.conteneur.querySelector("h1")?.textContent).toBe("Copie introuvable");
  });

  it("draws a page whose module another page loaded in the first pass, without the loading screen", async () => {
    const route = (chemin: string) => ROUTES.find((r) => r.chemin === chemin)!;
    await route("/qcm").page.precharger();
    const Copie = route("/qcm/copie/:id").page;
    choisirModules(TOUS);
    const d = dessiner(
      <MemoryRouter initialEntries={["/qcm/copie/x"]}>
        <Routes>
          <Route
            path="/qcm/copie/:id"
            element={
              <Suspense fallback={<Chargement />}>
                <Copie />
              </Suspense>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
    dessin = d;
    expect(d.conteneur.querySelector(".chargement")).toBeNull();
    expect(d.conteneur.querySelector("h1")?.textContent).toBe("Copie introuvable");
  }, 30000);

  it("draws the window's first page at once: the home page, and another once its module was loaded ahead", async () => {
    for (const depart of ["/", "/flashcards"]) {
      // The home page's module comes with the main bundle.
      if (depart !== "/") await prechargerPageDeDepart(depart);
      choisirModules(TOUS);
      const d = dessiner(
        <MemoryRouter initialEntries={[depart]}>
          <RoutesApplication />
        </MemoryRouter>,
      );
      dessin = d;
      expect(d.conteneur.querySelector(".chargement")).toBeNull();
      expect(d.conteneur.querySelector(depart === "/" ? ".dash" : ".appmain")).not.toBeNull();
      expect(d.conteneur.querySelector("h1")?.textContent).toBe(depart === "/" ? titreDuJour(new Date()) : "Flashcards");
      d.fin();
      dessin = null;
    }
  }, 30000);

  it("loads ahead the navigation column's pages first, in its order, then every other page's module once", () => {
    const module = (chemin: string) => ROUTES.find((r) => r.chemin === chemin)!.page.precharger;
    const { navigation, autres } = ordreDePrechargement();
    expect(navigation).toEqual(["/", "/planning", "/library", "/flashcards", "/qcm"].map(module));
    // The exam session shares the exam page's module; the studio is reached from the deck list.
    expect(autres).not.toContain(module("/qcm/session"));
    expect(autres).toContain(module("/flashcards/studio"));
    const tous = [...navigation, ...autres];
    expect(new Set(tous).size).toBe(tous.length);
    expect(new Set(tous)).toEqual(new Set(ROUTES.map((r) => r.page.precharger)));
  });

  it("SiModule draws its children while the module is on, else its fallback", () => {
    choisirModules(["qcm"]);
    const d = dessiner(
      <>
        <SiModule m="qcm">avec qcm</SiModule>
        <SiModule m="cours" sinon="sans cours">
          avec cours
        </SiModule>
        <SiModule m="flashcards">avec flashcards</SiModule>
      </>,
    );
    dessin = d;
    expect(d.texte()).toBe("avec qcmsans cours");
  });
});

describe("ErrorBoundary", () => {
  it("replaces a page that fails to draw by a card with the error and a reload button, and logs it", () => {
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Casse(): never {
      throw new Error("champ manquant");
    }
    const d = dessiner(
      <ErrorBoundary>
        <Casse />
      </ErrorBoundary>,
    );
    dessin = d;
    expect(d.conteneur.querySelector("h2")?.textContent).toBe("Oups, une erreur est survenue");
    expect(d.conteneur.querySelector(".muted")?.textContent).toBe("champ manquant");
    expect(d.conteneur.querySelector("button")?.textContent).toBe("Recharger");
    expect(erreurs.mock.calls.some((c) => c[0] === "Erreur de rendu :" && (c[1] as Error).message === "champ manquant")).toBe(true);
    erreurs.mockRestore();
  });
});
