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
