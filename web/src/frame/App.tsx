// The root of every window. It follows the local database's state:
//
//   loading      "Chargement…"; in the main window, once the tables but the
//                late ones are in memory (`premieres`), the home route "/"
//                is drawn already (its screen waits for what it needs of
//                the late tables), any other route still "Chargement…"
//   needs-vault  the first-run folder choice, which stays on screen while the
//                opening it started runs (and with its failure, if any)
//   error        "Base locale inaccessible", retry, find the folder again
//   ready        the routes; in a workshop window, only that workshop
//
// In the main window it also starts the background services each time the
// database becomes ready, and installs the page-wide Escape. In every window
// a change event makes every view of the data cache re-read.
import { Suspense, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useLocation } from "react-router";
import { useSWRConfig } from "swr";
import { EVENEMENT_CHANGEMENT, localDbState, mesurer, subscribeLocalDb, type LocalDbState } from "../db";
import { ATTENTE_DEMARRAGE_MS, apresAffichage } from "../lib/affichage";
import { executerParTranches } from "../lib/tranches";
import { PromptProvider } from "../lib/dialogues";
import { estFenetreSecondaire, lireFenetre } from "../lib/fenetres";
import { ChoixDuDossier } from "./coffre/ChoixDuDossier";
import { retourSurEchap } from "./echap";
import { Chargement, EcranErreurBase, ErrorBoundary } from "./ecrans";
import { FenetreAtelier, RoutesApplication } from "./routes";
import { servicesDeLaFenetre } from "./services-liste";

/**
 * Change events mark every key of the view cache for revalidation: once for
 * all the events of a write (a note and its cards), after the frame that
 * shows the write on the screen that made it (or after 50 ms without frames).
 * The views' readers run synchronously in the revalidation: run inside the
 * write, they delayed that screen's answer by their whole cost per event.
 * The keys are revalidated in short tasks (after a change of a million rows
 * every reader together took most of a second in one).
 */
export function revalidationSurChangement(): void {
  const { mutate, cache } = useSWRConfig();
  useEffect(() => {
    let prevue = false;
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    let image: number | null = null;
    // The revalidation under way: a new one replaces what is left of it.
    let enCours: AbortController | null = null;
    const lancer = (): void => {
      if (!prevue) return;
      prevue = false;
      if (minuteur !== null) clearTimeout(minuteur);
      if (image !== null) cancelAnimationFrame(image);
      minuteur = image = null;
      enCours?.abort();
      const arret = (enCours = new AbortController());
      // The keys mutate(() => true) would revalidate (not the infinite lists' and subscriptions' own).
      const cles = [...cache.keys()].filter((cle) => !/^\$(inf|sub)\$/.test(cle));
      function* pas(): Generator<undefined, void> {
        for (const cle of cles) {
          const debut = performance.now();
          // Without new data, mutate only revalidates: views keep theirs until the new arrives.
          mutate(cle).catch(() => undefined);
          // A slow view is named, for the benchmarks that list the long tasks.
          mesurer(performance.now() - debut < 50 ? "revalidation des vues" : `revalidation de la vue ${cle.slice(0, 60)}`, debut);
          yield;
        }
      }
      executerParTranches(pas(), arret.signal).catch(() => undefined);
    };
    const revalider = (): void => {
      if (prevue) return;
      prevue = true;
      minuteur = setTimeout(lancer, 50);
      image = requestAnimationFrame(() => {
        image = null;
        setTimeout(lancer, 0);
      });
    };
    window.addEventListener(EVENEMENT_CHANGEMENT, revalider);
    return () => {
      window.removeEventListener(EVENEMENT_CHANGEMENT, revalider);
      enCours?.abort();
      prevue = false;
      if (minuteur !== null) clearTimeout(minuteur);
      if (image !== null) cancelAnimationFrame(image);
    };
  }, [mutate, cache]);
}

/**
 * Starts the background services on each "ready", once the screen it shows
 * is drawn (unless the state has changed meanwhile); stops the watch when it
 * leaves "ready".
 */
function servicesSurPret(actif: boolean): void {
  useEffect(() => {
    if (!actif) return;
    let changements = 0;
    const suivre = (etat: LocalDbState): void => {
      const moi = ++changements;
      if (etat.status === "ready") {
        apresAffichage(() => {
          if (moi === changements) servicesDeLaFenetre.lancer();
        }, ATTENTE_DEMARRAGE_MS);
      } else servicesDeLaFenetre.arreterHorsPret();
    };
    suivre(localDbState());
    const fin = subscribeLocalDb(suivre);
    return () => {
      fin();
      changements++;
      servicesDeLaFenetre.arreterHorsPret();
    };
  }, [actif]);
}

/** `prechargement`: the pages' modules load ahead once the window is idle (the real window, not tests). */
export function App({ prechargement = false }: { readonly prechargement?: boolean } = {}) {
  // The window kind is read once, on the first draw.
  const [fenetre] = useState(() => lireFenetre());
  const [secondaire] = useState(() => estFenetreSecondaire());
  const etat = useSyncExternalStore(subscribeLocalDb, localDbState, localDbState);
  const { pathname } = useLocation();
  // Set while the first-run choice is on screen, until the database is ready.
  const [enChoix, setEnChoix] = useState(false);
  if (etat.status === "needs-vault" && !enChoix) setEnChoix(true);
  if (etat.status === "ready" && enChoix) setEnChoix(false);

  retourSurEchap(!secondaire);
  revalidationSurChangement();
  servicesSurPret(!secondaire);
  // The same element from one state to the next: the home screen drawn with
  // the first tables is not drawn again, whole, when the last ones come.
  const routes = useMemo(
    () => (
      <ErrorBoundary key="routes">
        <PromptProvider>
          <RoutesApplication prechargement={prechargement && !secondaire} />
        </PromptProvider>
      </ErrorBoundary>
    ),
    [prechargement, secondaire],
  );

  if (fenetre?.type === "atelier" && etat.status === "ready") {
    return (
      <ErrorBoundary key="atelier">
        <PromptProvider>
          <Suspense fallback={<Chargement />}>
            <FenetreAtelier doc={fenetre.doc} page={fenetre.page} />
          </Suspense>
        </PromptProvider>
      </ErrorBoundary>
    );
  }
  if (etat.status === "needs-vault" || (enChoix && etat.status !== "ready")) {
    return (
      <ErrorBoundary key="choix">
        <ChoixDuDossier onReady={() => setEnChoix(false)} />
      </ErrorBoundary>
    );
  }
  if (etat.status === "loading") {
    const accueilSeul = etat.premieres === true && !secondaire && pathname === "/";
    if (!accueilSeul) return <Chargement />;
  }
  if (etat.status === "error") return <EcranErreurBase message={etat.message} />;
  return routes;
}
