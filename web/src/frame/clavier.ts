// Page-wide keyboard guards installed at start-up, before anything is drawn.
//
// - Backspace never navigates: pressed outside an input, a text area or an
//   editable area, its default action is prevented. The guard listens in the
//   bubble phase on the window, so the page's own handlers see the key first.
// - `sansClavierEcran`: on a touch laptop, a text field clicked with the mouse
//   must not raise the on-screen keyboard, while a field tapped with a finger
//   must. The web view opens that keyboard for any focused editable element
//   unless its `inputmode` is "none", so the guard sets "none" after a mouse
//   press and puts the field's own value back after any other pointer and
//   when the field loses focus.
//
// Both return their cleanup; start-up keeps them for the page's life.

import { champEditable, zoneEditable } from "../lib/champs";

/** Keeps Backspace from navigating back when it is not typed into a field. */
export function gardeRetourArriere(cible: Window = window): () => void {
  const surTouche = (e: KeyboardEvent): void => {
    if (e.key !== "Backspace") return;
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement) return;
    if (t instanceof HTMLElement && zoneEditable(t)) return;
    e.preventDefault();
  };
  cible.addEventListener("keydown", surTouche);
  return () => cible.removeEventListener("keydown", surTouche);
}

interface Appareil {
  /** Touch points the device reports. */
  readonly pointsTactiles: number;
  /** Pointer events exist in this web view. */
  readonly evenementsPointeur: boolean;
}

function appareilDeLaPage(): Appareil {
  return {
    pointsTactiles: typeof navigator === "undefined" ? 0 : (navigator.maxTouchPoints ?? 0),
    evenementsPointeur: typeof PointerEvent !== "undefined",
  };
}

/**
 * The on-screen keyboard guard. Active only on a device with touch points and
 * pointer events; elsewhere it installs nothing.
 */
export function sansClavierEcran(doc: Document = document, appareil: Appareil = appareilDeLaPage()): () => void {
  if (appareil.pointsTactiles <= 0 || !appareil.evenementsPointeur) return () => undefined;

  // The field's own inputmode before we touched it (null: it had none), noted once.
  const anciens = new WeakMap<HTMLElement, string | null>();
  let dernierPointeur = "";

  const taire = (champ: HTMLElement): void => {
    if (!anciens.has(champ)) anciens.set(champ, champ.getAttribute("inputmode"));
    champ.setAttribute("inputmode", "none");
  };
  const rendre = (champ: HTMLElement): void => {
    if (!anciens.has(champ)) return;
    const ancien = anciens.get(champ) ?? null;
    anciens.delete(champ);
    if (ancien === null) champ.removeAttribute("inputmode");
    else champ.setAttribute("inputmode", ancien);
  };

  const surPointeur = (e: PointerEvent): void => {
    dernierPointeur = e.pointerType;
    const champ = champEditable(e.target);
    if (!champ) return;
    if (e.pointerType === "mouse") taire(champ);
    else rendre(champ);
  };
  const surFocus = (e: FocusEvent): void => {
    const champ = champEditable(e.target);
    if (champ && dernierPointeur === "mouse") taire(champ);
  };
  const surPerte = (e: FocusEvent): void => {
    const champ = champEditable(e.target);
    if (champ) rendre(champ);
  };

  // Capture phase: the pointer kind is known before the page's handlers run.
  doc.addEventListener("pointerdown", surPointeur, true);
  doc.addEventListener("focusin", surFocus, true);
  doc.addEventListener("focusout", surPerte, true);
  return () => {
    doc.removeEventListener("pointerdown", surPointeur, true);
    doc.removeEventListener("focusin", surFocus, true);
    doc.removeEventListener("focusout", surPerte, true);
  };
}
