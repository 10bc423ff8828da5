// The route table of the application: paths, the modules that gate them, the
// page each shows, and whether the page fills the window or sits in the
// shell (navigation and title bar). Each page is loaded the first time its
// route is shown, with the loading screen meanwhile. Any other path, and any
// route whose modules are all off, lead to "/" without a history entry.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import { Navigate, Route, Routes } from "react-router";
import type { ModuleId } from "../lib/modules";
import { AppShell } from "./cadre";
import { Chargement } from "./ecrans";
import { GardeModule, RouteAccueil } from "./gardes";
import { MonUsage, Reglages } from "./reglages";
import { AnnonceModifHorsApp } from "../sync/AnnonceModifHorsApp";

type Page = LazyExoticComponent<ComponentType>;

/** A page module's export, loaded on demand. */
function page<M>(charger: () => Promise<M>, choisir: (m: M) => ComponentType): Page {
  return lazy(async () => ({ default: choisir(await charger()) }));
}

const pages = () => import("./pages");
const bibliotheque = () => import("../cours/bibliotheque");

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
  { chemin: "/flashcards/studio", modules: ["flashcards"], cadre: "plein", page: page(() => import("../decks/studio"), (m) => m.Studio) },
  { chemin: "/flashcards/mix", modules: ["flashcards"], cadre: "plein", page: page(() => import("../decks/revision"), (m) => m.Review) },
  { chemin: "/flashcards/:deckId/review", modules: ["flashcards"], cadre: "plein", page: page(() => import("../decks/revision"), (m) => m.Review) },
  { chemin: "/flashcards/autotest/seance", modules: ["flashcards"], cadre: "plein", page: page(() => import("../decks/autotest/pages"), (m) => m.AutoTestSeance) },
  { chemin: "/qcm/session", modules: ["qcm"], cadre: "plein", page: page(() => import("../decks/epreuves/pages"), (m) => m.QcmSession) },
  { chemin: "/qcm/copie/:id", modules: ["qcm"], cadre: "plein", page: page(() => import("../decks/epreuves/pages"), (m) => m.QcmCopie) },
  { chemin: "/", modules: null, cadre: "cadre", page: page(() => import("./accueil"), (m) => m.Dashboard) },
  { chemin: "/library", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibraryYears) },
  { chemin: "/library/annee/:yearId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibrarySemesters) },
  { chemin: "/library/semestre/:semesterId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibrarySubjects) },
  { chemin: "/library/matiere/:subjectId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibrarySubjectGroupes) },
  { chemin: "/library/groupe/:chapterId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibraryGroupe) },
  { chemin: "/library/chapitre/:chapterId", modules: ["cours"], cadre: "cadre", page: page(bibliotheque, (m) => m.LibraryGroupe) },
  { chemin: "/planning", modules: ["planning", "j"], cadre: "cadre", page: page(() => import("../cours/planning"), (m) => m.Planning) },
  { chemin: "/flashcards", modules: ["flashcards"], cadre: "cadre", page: page(() => import("../decks/paquets"), (m) => m.Decks) },
  { chemin: "/flashcards/partiels", modules: ["flashcards"], cadre: "cadre", page: page(() => import("../decks/autotest/pages"), (m) => m.Partiels) },
  { chemin: "/flashcards/autotest", modules: ["flashcards"], cadre: "cadre", page: page(() => import("../decks/autotest/pages"), (m) => m.AutoTest) },
  { chemin: "/qcm", modules: ["qcm"], cadre: "cadre", page: page(() => import("../decks/epreuves/pages"), (m) => m.Qcm) },
];

/** The detached workshop of a workshop window. */
export const FenetreAtelier = lazy(async () => ({ default: (await pages()).FenetreAtelier }));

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

/** The application's routes (state "ready" of the main and route windows). */
export function RoutesApplication() {
  return (
    <Routes>
      {ROUTES.filter((r) => r.cadre === "plein").map((r) => (
        <Route key={r.chemin} path={r.chemin} element={element(r)} />
      ))}
      <Route element={<AppShell reglages={<Reglages />} superpositions={<><AnnonceModifHorsApp /><MonUsage variante="premier" /></>} />}>
        {ROUTES.filter((r) => r.cadre === "cadre").map((r) => (
          <Route key={r.chemin} path={r.chemin} element={element(r)} />
        ))}
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
