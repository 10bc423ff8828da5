// The count of open workshop overlays. The workshop can open over any page;
// while it does, guards of the page below (the portrait guard) stand aside.
// Listeners hear only the change between "none open" and "some open", not
// every change of the count.
import { useSyncExternalStore } from "react";

let compte = 0;
const auditeurs = new Set<() => void>();

function abonner(rappel: () => void): () => void {
  auditeurs.add(rappel);
  return () => auditeurs.delete(rappel);
}

function ouvert(): boolean {
  return compte > 0;
}

function changer(delta: number): void {
  const avant = ouvert();
  compte = Math.max(0, compte + delta);
  if (ouvert() !== avant) for (const rappel of [...auditeurs]) rappel();
}

/**
 * Counts one workshop overlay as open; returns the function that counts it
 * closed again (calling it more than once counts once).
 */
export function ouvrirOverlayAtelier(): () => void {
  changer(1);
  let ferme = false;
  return () => {
    if (ferme) return;
    ferme = true;
    changer(-1);
  };
}

/** Whether a workshop overlay is open, redrawing when that changes. */
export function atelierOuvertObserve(): boolean {
  return useSyncExternalStore(abonner, ouvert, ouvert);
}

