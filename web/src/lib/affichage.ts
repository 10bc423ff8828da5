// Work put off until the screen that the current task changed is drawn.
import { useEffect, useState } from "react";

/** How long start-up work waits for the first screen's frame at most: that screen's own work comes first. */
export const ATTENTE_DEMARRAGE_MS = 1000;

/**
 * Runs `fn` once the browser has drawn what the current task changed (after
 * the next animation frame), or soon when frames do not come (a hidden
 * window, tests): after `attenteMax` ms at the latest.
 */
export function apresAffichage(fn: () => void, attenteMax = 100): void {
  let fait = false;
  const une = () => {
    if (fait) return;
    fait = true;
    fn();
  };
  if (typeof requestAnimationFrame === "function" && typeof document !== "undefined" && document.visibilityState === "visible") {
    requestAnimationFrame(() => setTimeout(une, 0));
    setTimeout(une, attenteMax);
  } else {
    setTimeout(une, 0);
  }
}

// Start-up work that the first screen does not show (the home screen's
// counters, the background services, other pages' modules) comes after it:
// a screen whose content comes from work of its own started at once (a
// review's first queue) holds that work back until its own is done
// (`retenirLeDemarrage`), at most `RETENUE_MAX_MS`. Without it, that work
// ran between the steps of the first queue, which waited for it.
const retenues = new Set<Promise<unknown>>();

/** How long a screen may hold start-up work back at most. */
export const RETENUE_MAX_MS = 5000;

/** Holds the start-up work (`apresDemarrage`) back until `travail` has settled. */
export function retenirLeDemarrage(travail: Promise<unknown>): void {
  const fin = travail.then(
    () => undefined,
    () => undefined,
  );
  retenues.add(fin);
  void fin.then(() => retenues.delete(fin));
}

/**
 * Runs start-up work `fn` once the screen is drawn (`apresAffichage`, at most
 * `ATTENTE_DEMARRAGE_MS`) and, when a screen holds it back, once that
 * screen's work has settled and been drawn.
 */
export function apresDemarrage(fn: () => void): void {
  apresAffichage(() => {
    if (retenues.size === 0) {
      fn();
      return;
    }
    let fait = false;
    const une = (): void => {
      if (fait) return;
      fait = true;
      apresAffichage(fn);
    };
    void Promise.all([...retenues]).then(une);
    setTimeout(une, RETENUE_MAX_MS);
  }, ATTENTE_DEMARRAGE_MS);
}

/**
 * False on a component's first draw, true once the frame showing that draw
 * is painted (`apresAffichage`): what it holds back is drawn a frame later.
 */
export function useApresAffichage(): boolean {
  const [affiche, setAffiche] = useState(false);
  useEffect(() => {
    let actif = true;
    apresAffichage(() => {
      if (actif) setAffiche(true);
    });
    return () => {
      actif = false;
    };
  }, []);
  return affiche;
}
