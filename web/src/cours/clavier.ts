// The on-screen keyboard on touch devices. A tablet opens its keyboard only
// for a field focused within the gesture that asked for it; a field that
// appears a moment later (a form drawn after the tap) would need a second
// tap. `amorcerClavier` focuses a hidden one-pixel input inside the gesture,
// so the keyboard is already open when the real field takes the focus
// (`focaliserChamp`). With a mouse or a keyboard it does nothing.
//
// The kind of the last input is followed by one capturing listener per
// window: the last pointer pressed ("mouse", "pen", "touch"), and "clavier"
// after a key pressed with Command, Ctrl or Alt. The same listener notes the
// device's first stylus (doigt.ts).

import { noterPointeur } from "./doigt";

export type Modalite = "mouse" | "pen" | "touch" | "clavier";

let derniere: Modalite | null = null;
let suivi = false;
let cache: HTMLInputElement | null = null;

function suivre(): void {
  if (suivi || typeof document === "undefined") return;
  suivi = true;
  document.addEventListener(
    "pointerdown",
    (e) => {
      if (e.pointerType === "mouse" || e.pointerType === "pen" || e.pointerType === "touch") derniere = e.pointerType;
      noterPointeur(e.pointerType);
      if (e.target instanceof Element && e.target.closest("[data-clavier]")) amorcerClavier();
    },
    { capture: true, passive: true },
  );
  document.addEventListener(
    "keydown",
    (e) => {
      if (e.metaKey || e.ctrlKey || e.altKey) derniere = "clavier";
    },
    { capture: true, passive: true },
  );
}
suivre();

/** The kind of the last input, or null before any. */
export function modaliteCourante(): Modalite | null {
  return derniere;
}

function champTexteActif(): boolean {
  const actif = document.activeElement;
  if (!(actif instanceof HTMLElement) || actif === cache) return false;
  return actif.isContentEditable || actif instanceof HTMLTextAreaElement || (actif instanceof HTMLInputElement && actif.type !== "button");
}

function champCache(): HTMLInputElement {
  if (cache && cache.isConnected) return cache;
  const c = document.createElement("input");
  c.type = "text";
  c.tabIndex = -1;
  c.setAttribute("aria-hidden", "true");
  c.className = "clavier-amorce";
  Object.assign(c.style, {
    position: "fixed",
    top: "0",
    left: "0",
    width: "1px",
    height: "1px",
    opacity: "0",
    fontSize: "16px",
    border: "0",
    padding: "0",
  });
  document.body.appendChild(c);
  cache = c;
  return c;
}

/** After a finger or stylus press, and with no text field focused: focuses the hidden input. */
export function amorcerClavier(): void {
  if (typeof document === "undefined") return;
  if (derniere !== "touch" && derniere !== "pen") return;
  if (champTexteActif()) return;
  champCache().focus({ preventScroll: true });
}

/** Moves the focus to the real field without scrolling, and releases the hidden input. */
export function focaliserChamp(champ: HTMLElement | null): void {
  if (!champ) return;
  try {
    champ.focus({ preventScroll: true });
  } catch {
    champ.focus();
  }
  if (cache && document.activeElement !== cache) cache.blur();
}
