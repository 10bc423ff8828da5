// Closing dialogs and panels on Escape, page-wide. A key press is "handled"
// once someone called `preventDefault` on it (the dialog service marks the
// presses it answers the same way). `fermerSurEchap(fermer, actif)`: a dialog
// or panel closes on Escape. While several are open, the innermost (the one
// opened last, or the deepest of those opened together) closes first, and only
// one closes per press. Nothing happens while a prompt is open: the prompt
// answers Escape itself. (Going back on an unhandled Escape is the frame's:
// frame/echap.ts.)
import { useEffect, useLayoutEffect, useRef } from "react";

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
