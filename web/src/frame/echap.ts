// Escape, page-wide, when nobody handled it (`retourSurEchap`): while no
// overlay is open, it goes back one step in history, or home from the
// window's first page (replacing it, so that home is then the first page and
// a second Escape does nothing rather than coming back). It waits for a
// zero-delay deferral so that every other handler of the same press has run;
// it ignores held keys and presses typed in fields. Installed once by the root
// of the main window. Dialogs and panels close on Escape with lib/echap.ts.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";
import { SELECTEUR_EDITABLES, SELECTEUR_OVERLAYS } from "../lib/echap";

// ---- Going back ----

/** What the page-wide Escape needs of the router. */
export interface NavigationEchap {
  /** This is the first entry of the window's history. */
  premierePage(): boolean;
  /** The current path. */
  chemin(): string;
  accueil(): void;
  reculer(): void;
}

/** Installs the page-wide Escape; returns its removal. */
export function installerRetourSurEchap(nav: NavigationEchap, cible: Window = window): () => void {
  const minuteurs = new Set<ReturnType<typeof setTimeout>>();
  const surTouche = (e: KeyboardEvent): void => {
    if (e.key !== "Escape" || e.repeat) return;
    if (e.target instanceof Element && e.target.closest(SELECTEUR_EDITABLES)) return;
    const minuteur = setTimeout(() => {
      minuteurs.delete(minuteur);
      if (e.defaultPrevented || cible.document.querySelector(SELECTEUR_OVERLAYS)) return;
      if (!nav.premierePage()) nav.reculer();
      else if (nav.chemin() !== "/") nav.accueil();
    }, 0);
    minuteurs.add(minuteur);
  };
  cible.addEventListener("keydown", surTouche);
  return () => {
    cible.removeEventListener("keydown", surTouche);
    for (const m of minuteurs) clearTimeout(m);
    minuteurs.clear();
  };
}

/** The position of the current entry in the window's history, as the router numbers it. */
function positionHistorique(): number {
  const etat = window.history.state as { idx?: unknown } | null;
  return typeof etat?.idx === "number" ? etat.idx : 0;
}

/** The page-wide Escape, bound to the router; `actif` false in secondary windows. */
export function retourSurEchap(actif = true): void {
  const naviguer = useNavigate();
  const lieu = useLocation();
  const chemin = useRef(lieu.pathname);
  useLayoutEffect(() => {
    chemin.current = lieu.pathname;
  });
  useEffect(() => {
    if (!actif) return;
    return installerRetourSurEchap({
      premierePage: () => positionHistorique() === 0,
      chemin: () => chemin.current,
      // In place of the first page: home becomes the first page, where Escape rests.
      accueil: () => void naviguer("/", { replace: true }),
      reculer: () => void naviguer(-1),
    });
  }, [actif, naviguer]);
}
