// Escape, page-wide. Two helpers share the key, and a key press is "handled"
// once someone called `preventDefault` on it (the dialog service marks the
// presses it answers the same way):
//
// - `fermerSurEchap(fermer, actif)`: a dialog or panel closes on Escape. While
//   several are open, the innermost (the one opened last, or the deepest of
//   those opened together) closes first, and only one closes per press. Nothing happens while a prompt is open: the
//   prompt answers Escape itself.
// - `retourSurEchap`: when nobody handled the press and no overlay is open,
//   Escape goes back one step in history, or home from the window's first
//   page (replacing it, so that home is then the first page and a second
//   Escape does nothing rather than coming back). It waits for a zero-delay deferral so that every other handler of
//   the same press has run; it ignores held keys and presses typed in fields.
//   Installed once by the root of the main window.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useLocation, useNavigate } from "react-router";

/** Anything matching this means an overlay is open; new overlays carry one of these classes. */
export const SELECTEUR_OVERLAYS = [
  ".modal-back", ".modal-overlay", ".prompt-overlay", ".sc-overlay", ".tp-overlay", ".cmdk-overlay",
  ".cb-overlay", ".serie-overlay", ".gen-modal-overlay", ".at-overlay", ".at-choix-fond", ".studio-memo",
  ".lightbox", "[role=dialog]", "dialog[open]",
].join(", ");

/** Fields where Escape belongs to the field. */
export const SELECTEUR_EDITABLES = "input, textarea, select, [contenteditable]";

// ---- Closing panels ----

interface Fermeture {
  readonly fermer: () => void;
  /** Later opened, or deeper in the page when opened together: higher. */
  readonly rang: number;
}

// Enabled closers, lowest rank first; Escape goes to the last.
const pile: Fermeture[] = [];
let dernierRang = 0;

function surEchapFermeture(e: KeyboardEvent): void {
  if (e.key !== "Escape" || e.defaultPrevented) return;
  if (document.querySelector(".prompt-overlay")) return;
  const haut = pile[pile.length - 1];
  if (!haut) return;
  e.preventDefault();
  haut.fermer();
}

/**
 * Registers `fermer` for Escape; returns the unregistration. `rang` orders
 * the closers (by default: after every one so far). The hook
 * `fermerSurEchap` is the usual way in.
 */
export function enregistrerFermeture(fermer: () => void, rang: number = ++dernierRang, cible: Window = window): () => void {
  const entree: Fermeture = { fermer, rang };
  if (pile.length === 0) cible.addEventListener("keydown", surEchapFermeture);
  const apres = pile.findIndex((f) => f.rang > rang);
  pile.splice(apres < 0 ? pile.length : apres, 0, entree);
  return () => {
    const i = pile.indexOf(entree);
    if (i >= 0) pile.splice(i, 1);
    if (pile.length === 0) cible.removeEventListener("keydown", surEchapFermeture);
  };
}

/** Closes a dialog or panel on an Escape that nobody handled, while `actif`. */
export function fermerSurEchap(fermer: () => void, actif = true): void {
  const rappel = useRef(fermer);
  // The rank is taken when the panel is drawn open: React draws a parent
  // before its children (while it runs their effects first), so a panel
  // inside another ranks above it even when both open together.
  const rang = useRef<number | null>(null);
  if (!actif) rang.current = null;
  else if (rang.current === null) rang.current = ++dernierRang;
  useLayoutEffect(() => {
    rappel.current = fermer;
  });
  useEffect(() => {
    if (!actif) return;
    return enregistrerFermeture(() => rappel.current(), rang.current ?? ++dernierRang);
  }, [actif]);
}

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
