// The compact layout: on a finger-driven device (root class "doigt") whose
// viewport is at most 900 pixels wide, the navigation becomes a bar at the
// bottom, the page's own navigation slot goes, and the settings button moves
// to the title bar. Re-evaluated when the width crosses 900 px, and when the
// device classes change (the touch mode can be switched at run time).
import { useSyncExternalStore } from "react";

export const REQUETE_COMPACTE = "(max-width: 900px)";

function etroit(): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia(REQUETE_COMPACTE).matches;
  } catch {
    return false;
  }
}

/** Whether the compact layout applies now. */
export function modeCompact(): boolean {
  if (typeof document === "undefined") return false;
  return document.documentElement.classList.contains("doigt") && etroit();
}

function abonner(rappel: () => void): () => void {
  const nettoyages: Array<() => void> = [];
  if (typeof matchMedia === "function") {
    const requete = matchMedia(REQUETE_COMPACTE);
    requete.addEventListener("change", rappel);
    nettoyages.push(() => requete.removeEventListener("change", rappel));
  }
  if (typeof MutationObserver !== "undefined" && typeof document !== "undefined") {
    const observateur = new MutationObserver(rappel);
    observateur.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
    nettoyages.push(() => observateur.disconnect());
  }
  return () => {
    for (const n of nettoyages) n();
  };
}

/** The compact layout, redrawing the calling component when it changes. */
export function modeCompactObserve(): boolean {
  return useSyncExternalStore(abonner, modeCompact, () => false);
}
