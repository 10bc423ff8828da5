// Touch on the workshop's pages. While a drawing tool is active, the touch
// guard decides for each one-finger touch that starts on a page whether the
// finger scrolls (refused, with its signal) or holds the tool (the platform's
// scrolling is prevented so that the tool gets the stroke). A stylus hovering
// the pages marks the scrolling area "stylet-survole". While the highlighter
// or the remark tool is active, a stylus or an allowed finger selects text by
// dragging, from the caret under the press to the caret under the pointer,
// without the platform's long-press menus; the mouse keeps the platform's
// own selection.
import { modaliteCourante } from "./clavier";
import { caretAuPoint } from "./atelier/couche";
import { peutTracer, signalerRefus } from "./doigt";

export const CLASSE_STYLET_SURVOLE = "stylet-survole";

/** Controls inside a page that a touch always reaches as it is. */
const COMMANDES = "button, a, input, textarea, select, label, [contenteditable]:not([contenteditable=false]), [role=button]";

const surUnePage = (cible: EventTarget | null): boolean =>
  cible instanceof Element && cible.closest("[data-page]") !== null && cible.closest(COMMANDES) === null;

/** The kind of a touch: a stylus when the platform says so, else the last pointer's kind, else a finger. */
export function genreDuToucher(toucher: Touch | undefined): string {
  if ((toucher as (Touch & { touchType?: string }) | undefined)?.touchType === "stylus") return "pen";
  return modaliteCourante() === "pen" ? "pen" : "touch";
}

/** Turns the touch guard of a scrolling area on; answers the removal (nothing while off). */
export function gardeToucher(zone: HTMLElement, on: boolean): () => void {
  if (!on) return () => undefined;
  const debut = (e: TouchEvent): void => {
    zone.classList.remove(CLASSE_STYLET_SURVOLE);
    if (e.touches.length !== 1 || !surUnePage(e.target)) return;
    const genre = genreDuToucher(e.touches[0]);
    if (peutTracer(genre)) {
      if (e.cancelable) e.preventDefault();
    } else if (!(e.target as Element).closest(".calque-outil")) {
      // A tool's layer signals its own refusals, once per touch.
      signalerRefus(genre);
    }
  };
  const survol = (e: PointerEvent): void => {
    if (e.pointerType === "pen") zone.classList.add(CLASSE_STYLET_SURVOLE);
    else if (e.pointerType === "touch") zone.classList.remove(CLASSE_STYLET_SURVOLE);
  };
  const sortie = (e: PointerEvent): void => {
    if (e.pointerType === "pen") zone.classList.remove(CLASSE_STYLET_SURVOLE);
  };
  zone.addEventListener("touchstart", debut, { passive: false });
  zone.addEventListener("pointerover", survol);
  zone.addEventListener("pointermove", survol);
  zone.addEventListener("pointerdown", survol);
  zone.addEventListener("pointerleave", sortie);
  return () => {
    zone.removeEventListener("touchstart", debut);
    zone.removeEventListener("pointerover", survol);
    zone.removeEventListener("pointermove", survol);
    zone.removeEventListener("pointerdown", survol);
    zone.removeEventListener("pointerleave", sortie);
    zone.classList.remove(CLASSE_STYLET_SURVOLE);
  };
}

/** Turns text selection by stylus or allowed finger on for a scrolling area; answers the removal (nothing while off). */
export function selectionAuStylet(zone: HTMLElement, on: boolean): () => void {
  if (!on) return () => undefined;
  let geste: { pointeur: number; base: { noeud: Node; offset: number } } | null = null;
  const selection = (): Selection | null => document.getSelection();

  const presse = (e: PointerEvent): void => {
    if (geste) {
      // A second pointer during the drag clears the selection and ends it.
      if (e.pointerId !== geste.pointeur) {
        geste = null;
        selection()?.removeAllRanges();
      }
      return;
    }
    if (e.pointerType === "mouse" || !peutTracer(e.pointerType)) return;
    if (!surUnePage(e.target) || (e.target as Element).closest(".calque-outil")) return;
    const base = caretAuPoint(e.clientX, e.clientY);
    if (!base || !zone.contains(base.noeud)) return;
    e.preventDefault();
    geste = { pointeur: e.pointerId, base };
    selection()?.setBaseAndExtent(base.noeud, base.offset, base.noeud, base.offset);
  };
  const deplace = (e: PointerEvent): void => {
    if (!geste || e.pointerId !== geste.pointeur) return;
    const point = caretAuPoint(e.clientX, e.clientY);
    if (!point || !zone.contains(point.noeud)) return;
    e.preventDefault();
    selection()?.setBaseAndExtent(geste.base.noeud, geste.base.offset, point.noeud, point.offset);
  };
  const fin = (e: PointerEvent): void => {
    if (geste && e.pointerId === geste.pointeur) geste = null;
  };
  // The platform's long-press menu would cover the selection being made.
  const menu = (e: Event): void => {
    if (geste) e.preventDefault();
  };
  zone.addEventListener("pointerdown", presse, true);
  zone.addEventListener("pointermove", deplace, true);
  document.addEventListener("pointerup", fin, true);
  document.addEventListener("pointercancel", fin, true);
  zone.addEventListener("contextmenu", menu);
  return () => {
    zone.removeEventListener("pointerdown", presse, true);
    zone.removeEventListener("pointermove", deplace, true);
    document.removeEventListener("pointerup", fin, true);
    document.removeEventListener("pointercancel", fin, true);
    zone.removeEventListener("contextmenu", menu);
  };
}
