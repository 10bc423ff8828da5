// The route table of the application: paths, the modules that gate them, the
// page each shows, and whether the page fills the window or sits in the
// shell (navigation and title bar). Each page is loaded the first time its
// route is shown, with the loading screen meanwhile. Any other path, and any
// route whose modules are all off, lead to "/" without a history entry.
//
// A page whose module is already loaded is drawn at once, without the loading
// screen: once the loading screen has been shown, React holds the page back
// until 300 ms after it, whatever the page's own cost. So the pages'
// modules are also loaded while the window is idle after start-up: first,
// together, those of the pages the navigation column opens (a click from the
// first screen), then the others one per idle moment; a page opened later
// finds its module there. The page the
// window opens on has its module loaded while the database loads
// (`prechargerPageDeDepart`), and the home page's module comes with the main
// bundle: the first screen is drawn at once, never after the loading screen.
// The pages that show cards also wait for the TeX typesetter, which is not in
// the main bundle (`avecKatex`).
import { lazy, Suspense, useEffect, useLayoutEffect, useState, type ComponentType, type JSX } from "react";
import { matchPath, Navigate, Route, Routes } from "react-router";
import type { ModuleId } from "../lib/modules";
import * as accueil from "./accueil";
import { brancherALArrivee } from "./branchements";
import { AppShell, ENTREES_NAVIGATION } from "./cadre";
import { Chargement } from "./ecrans";
import { GardeModule, RouteAccueil } from "./gardes";
import { MonUsage, Reglages } from "./reglages";
import { AnnonceModifHorsApp } from "../sync/AnnonceModifHorsApp";
import { chargerKatex } from "../decks/rendu";
import { prechargerDifferes } from "../lib/differe";
import { useApresAffichage } from "../lib/affichage";
import { quandInactif } from "../lib/inactivite";
import { allegerPolicesAuRepos } from "../lib/polices";
import { mesurer } from "../db";

/** A module loaded once, whoever asks first; `charge` holds it once loaded. */
interface ModulePage<M> {
  charge: M | null;
  readonly charger: () => Promise<M>;
}

/**
 * `charge`: a module of the main bundle, there from the start. Another page's
 * module comes with the components plugged in as deferred (lib/differe.tsx),
 * which its screens may draw.
 */
function modulePage<M>(importer: () => Promise<M>, charge: M | null = null): ModulePage<M> {
  let chargement: Promise<M> | null = charge === null ? null : Promise.resolve(charge);
  const m: ModulePage<M> = {
    charge,
    charger: () =>
      (chargement ??= Promise.all([importer(), prechargerDifferes()]).then(([x]) => {
        m.charge = x;
        return x;
      })),
  };
  return m;
}

/** A page, drawn once its module is loaded; `precharger` loads the module ahead. */
type Page<P extends object = Record<string, never>> = ComponentType<P> & { readonly precharger: () => Promise<unknown> };

/**
 * A module's page, loaded on demand (a failed load goes to the error
 * boundary); drawn directly when its module is already loaded. A page keeps
 * the way it was first drawn, so it is never mounted twice.
 */
function page<M, P extends object = Record<string, never>>(module: ModulePage<M>, choisir: (m: M) => ComponentType<P>): Page<P> {
  const Paresseuse = lazy(async () => ({ default: choisir(await module.charger()) }));
  const PageChargee = (props: P) => {
    const [directe] = useState(() => (module.charge !== null ? choisir(module.charge) : null));
    const Choisie = directe ?? Paresseuse;
    return <Choisie {...(props as P & JSX.IntrinsicAttributes)} />;
  };
  return Object.assign(PageChargee, { precharger: module.charger });
}

/** Runs a page module's connections (branchements.ts) as it arrives; `modulePage` loads it once. */
function branche<M>(brancher: (m: M) => void): (m: M) => M {
  return (m) => {
    brancher(m);
    return m;
  };
}

/** A module of a page that shows cards, loaded with the TeX typesetter. */
function avecKatex<M>(importer: () => Promise<M>): () => Promise<M> {
  return async () => (await Promise.all([importer(), chargerKatex()]))[0];
}

const pages = modulePage(() => import("./pages"));
const bibliotheque = modulePage(() => import("../cours/bibliotheque"));
const revision = modulePage(avecKatex(() => import("../decks/revision")));
const autotest = modulePage(avecKatex(() => import("../decks/autotest/pages")));
const epreuves = modulePage(avecKatex(() => import("../decks/epreuves/pages").then(branche(brancherALArrivee.epreuves))));

export interface RouteVue {
  readonly chemin: string;
  /** At least one of them must be on; null: always shown. */
  readonly modules: readonly ModuleId[] | null;
  readonly page: Page;
  /** "plein": fills the window; "cadre": inside the shell. */
  readonly cadre: "plein" | "cadre";
}

/** The routes, in matching order. "/" is the home route (the dashboard, or the first module on). */
export const ROUTES: readonly RouteVue[] = [
  { chemin: "/flashcards/studio", modules: ["flashcards"], cadre: "plein", page: page(modulePage(avecKatex(() => import("../decks/studio"))), (m) => m.Studio) },
  { chemin: "/flashcards/mix", modules: ["flashcards"], cadre: "plein", page: page(revision, (m) => m.Review) },
  { chemin: "/flashcards/:deckId/review", modules: ["flashcards"], cadre: "plein", page: page(revision, (m) => m.Review) },
  { chemin: "/flashcards/autotest/seance", modules: ["flashcards"], cadre: "plein", page: page(autotest, (m) => m.AutoTestSeance) },
  { chemin: "/qcm/session", modules: ["qcm"], cadre: "plein", page: page(epreuves, (m) => m.QcmSession) },
  { chemin: "/qcm/copie/:id", modules: ["qcm"], cadre: "plein", page: page(epreuves, (m) => m.QcmCopie) },
  { chemin: "/", modules: null, cadre: "cadre", page: page(modulePage(() => Promise.resolve(accueil), accueil), (m) => m.Dashboard) },
  { chemin: "/library", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibraryYears) },
  { chemin: "/library/annee/:yearId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibrarySemesters) },
  { chemin: "/library/semestre/:semesterId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibrarySubjects) },
  { chemin: "/library/matiere/:subjectId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibrarySubjectGroupes) },
  { chemin: "/library/groupe/:chapterId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibraryGroupe) },
  { chemin: "/library/chapitre/:chapterId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibraryGroupe) },
  { chemin: "/planning", modules: ["planning", "j"], cadre: "cadre", page: page(modulePage(() => import("../cours/planning").then(branche(brancherALArrivee.planning))), (m) => m.Planning) },
  { chemin: "/flashcards", modules: ["flashcards"], cadre: "cadre", page: page(modulePage(avecKatex(() => import("../decks/paquets").then(branche(brancherALArrivee.paquets)))), (m) => m.Decks) },
  { chemin: "/flashcards/partiels", modules: ["flashcards"], cadre: "cadre", page: page(autotest, (m) => m.Partiels) },
  { chemin: "/flashcards/autotest", modules: ["flashcards"], cadre: "cadre", page: page(autotest, (m) => m.AutoTest) },
  { chemin: "/qcm", modules: ["qcm"], cadre: "cadre", page: page(epreuves, (m) => m.Qcm) },
];

/** The detached workshop of a workshop window. */
export const FenetreAtelier = page(pages, (m) => m.FenetreAtelier);

/**
 * Starts loading the module of the page the window opens on: the route at
 * `chemin` (the first that matches, in the table's order), or the workshop
 * of a workshop window. A failure shows when the page is drawn.
 */
export function prechargerPageDeDepart(chemin: string, atelier = false): Promise<unknown> {
  const precharger = atelier ? FenetreAtelier.precharger : ROUTES.find((r) => matchPath(r.chemin, chemin) !== null)?.page.precharger;
  return precharger ? precharger().catch(() => undefined) : Promise.resolve();
}

// Modules loaded ahead, from the window's first idle moment after this delay.
const ATTENTE_PRECHARGEMENT_MS = 300;

/** The module loadings of the routes, each once: the pages of the navigation column first, then the others in the table's order. */
export function ordreDePrechargement(routes: readonly RouteVue[] = ROUTES): { readonly navigation: (() => Promise<unknown>)[]; readonly autres: (() => Promise<unknown>)[] } {
  const navigation = new Set<() => Promise<unknown>>();
  for (const entree of ENTREES_NAVIGATION) {
    const route = routes.find((r) => matchPath(r.chemin, entree.cible) !== null);
    if (route) navigation.add(route.page.precharger);
  }
  const autres = new Set(routes.map((r) => r.page.precharger).filter((p) => !navigation.has(p)));
  return { navigation: [...navigation], autres: [...autres] };
}

/**
 * Loads every page's module ahead: at the first idle moment those of the
 * navigation column's pages, fetched together (each still evaluated in a
 * task of its own), so that a page opened from the first screen seconds
 * after start finds its module; then the others one per idle moment. A
 * module's parse and evaluation is one long task, so each step waits until
 * the student has pressed nothing for a while (`quandInactif`). Answers the
 * cancellation.
 */
function prechargerPages(): () => void {
  const { navigation, autres } = ordreDePrechargement();
  const etapes: (() => Promise<unknown>)[] = [() => Promise.all(navigation.map((p) => p().catch(() => undefined))), ...autres];
  let annulee = false;
  let minuteur: ReturnType<typeof setTimeout> | undefined;
  let attente: (() => void) | undefined;
  const suivante = (): void => {
    if (annulee) return;
    const etape = etapes.shift();
    if (!etape) return;
    // A module that fails here gives its error when its page is opened.
    void etape().catch(() => undefined).finally(attendre);
  };
  // 20 ms apart at least, as when nothing is pressed the modules would
  // otherwise follow each other without a gap.
  const attendre = (): void => {
    if (annulee) return;
    minuteur = setTimeout(() => {
      if (!annulee) attente = quandInactif(suivante);
    }, 20);
  };
  minuteur = setTimeout(attendre, ATTENTE_PRECHARGEMENT_MS);
  return () => {
    annulee = true;
    clearTimeout(minuteur);
    attente?.();
  };
}

function element(route: RouteVue) {
  const Page = route.page;
  const chargee = (
    <Suspense fallback={<Chargement />}>
      <Page />
    </Suspense>
  );
  if (route.chemin === "/") return <RouteAccueil tableau={chargee} />;
  return route.modules ? <GardeModule m={route.modules}>{chargee}</GardeModule> : chargee;
}

/** The first-run form, drawn once the first screen under it is painted (it costs that screen a third of its drawing). */
function PremierUsage() {
  return useApresAffichage() ? <MonUsage variante="premier" /> : null;
}

let premierEcranMesure = false;
let debutPremierRendu: number | null = null;

/**
 * Once per page, `velunara:premier écran`: from the page's start to the
 * animation frame that paints the routes' first screen, unless a loading
 * screen is in it; and `velunara:rendu du premier écran`, the page's own
 * work on it: from the routes' first render to their commit (the shell, the
 * screen and its first reads, before the engine's style, layout and paint).
 */
function mesurerPremierEcran(): void {
  if (premierEcranMesure || typeof requestAnimationFrame !== "function") return;
  premierEcranMesure = true;
  if (debutPremierRendu !== null && !document.querySelector("#root .chargement")) mesurer("rendu du premier écran", debutPremierRendu);
  requestAnimationFrame(() => {
    if (!document.querySelector("#root .chargement")) mesurer("premier écran", 0);
  });
}

/** The application's routes (state "ready" of the main and route windows). */
export function RoutesApplication({ prechargement = false }: { readonly prechargement?: boolean } = {}) {
  if (!premierEcranMesure) debutPremierRendu ??= performance.now();
  useEffect(() => (prechargement ? prechargerPages() : undefined), [prechargement]);
  // Fewer font look-ups for every size a page meets later (lib/polices.ts).
  useEffect(allegerPolicesAuRepos, []);
  useLayoutEffect(mesurerPremierEcran, []);
  return (
    <Routes>
      {ROUTES.filter((r) => r.cadre === "plein").map((r) => (
        <Route key={r.chemin} path={r.chemin} element={element(r)} />
      ))}
      <Route element={<AppShell reglages={<Reglages />} superpositions={<><AnnonceModifHorsApp /><PremierUsage /></>} />}>
        {ROUTES.filter((r) => r.cadre === "cadre").map((r) => (
          <Route key={r.chemin} path={r.chemin} element={element(r)} />
        ))}
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
