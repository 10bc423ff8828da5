// Long lists drawn a run at a time: the first run with the page, so that its
// first frame comes early, then one more run per task, each after the frame
// that painted the run before (the engine then styles and lays out one run
// per frame, not the whole list in one). The count only grows: a list read
// again after a change keeps what is already drawn.
import { startTransition, useEffect, useState } from "react";

/**
 * How many items of each list to draw when `limite` items may be drawn in
 * all, the lists taken in order; a list marked in `sautees` (folded) takes none.
 */
export function repartirLimite(tailles: readonly number[], limite: number, sautees?: readonly boolean[]): number[] {
  let reste = Math.max(0, limite);
  return tailles.map((taille, i) => {
    if (sautees?.[i]) return 0;
    const n = Math.min(taille, reste);
    reste -= n;
    return n;
  });
}

/** After the next frame has painted, `f` in a task of its own; answers the cancellation. */
export function apresLaProchaineImage(f: () => void): () => void {
  let minuterie: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== "function") {
    minuterie = setTimeout(f, 0);
    return () => clearTimeout(minuterie);
  }
  const image = requestAnimationFrame(() => {
    minuterie = setTimeout(f, 0);
  });
  return () => {
    cancelAnimationFrame(image);
    clearTimeout(minuterie);
  };
}

/**
 * How many of `total` items to draw now: `premiers` at once, then `parTour`
 * more after each frame until all are drawn.
 */
export function useDessinProgressif(total: number, premiers: number, parTour: number): number {
  const [dessines, setDessines] = useState(premiers);
  useEffect(() => {
    if (dessines >= total) return;
    return apresLaProchaineImage(() => startTransition(() => setDessines((n) => Math.min(total, n + parTour))));
  }, [dessines, total, parTour]);
  return Math.min(dessines, total);
}
