// What the page knows of the device it runs on: desktop shell or not, finger
// or mouse, installed or not. The stylesheet keys on seven classes of the
// document's root element, which `appliquerClassesAppareil` keeps in step:
//
//   apple      platform (or user agent) names a Mac, iPhone or iPad
//   android    never: always removed
//   bureau     the page runs in the program's window (always, here)
//   tablette   the page does not
//   tactile    the touch-mode override is on
//   doigt      coarse primary pointer, or the override is on
//   installee  standalone display mode
//
// The touch-mode override lives under "corvith.tactile" ("1", "0" or absent
// for automatic), a key kept from the former application.
import { traduire } from "./i18n";
import { estDansLeShell } from "./shell";
import { ecrireStockage, lireStockage, retirerStockage } from "./stockage";

export const CLE_TACTILE = "corvith.tactile";

function requete(media: string): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia(media).matches;
  } catch {
    return false;
  }
}

/** The page runs in the program's desktop window. */
export function surOrdinateur(): boolean {
  return estDansLeShell();
}

/** The primary pointer is coarse (a finger); false without media queries. */
export function pointeurGrossier(): boolean {
  return requete("(pointer: coarse)");
}

/** The primary pointer is fine: always in the desktop window, else by media query. */
export function pointeurFin(): boolean {
  return surOrdinateur() || requete("(pointer: fine)");
}

/** The device can be touched: coarse primary pointer, touch points, or any coarse pointer. */
export function appareilTactile(): boolean {
  const points = typeof navigator === "undefined" ? 0 : (navigator.maxTouchPoints ?? 0);
  return pointeurGrossier() || points > 0 || requete("(any-pointer: coarse)");
}

/** The page runs as an installed application (standalone display mode). */
export function estInstallee(): boolean {
  return requete("(display-mode: standalone)");
}

/** Apple platforms: the platform name, or the user agent when it is empty, names a Mac, iPhone or iPad. */
export function plateformeApple(): boolean {
  if (typeof navigator === "undefined") return false;
  const plateforme = navigator.platform || navigator.userAgent || "";
  return /Mac|iPhone|iPad/.test(plateforme);
}

/** The touch-mode override: true, false, or null for automatic (also when unreadable). */
export function lireTactile(): boolean | null {
  const valeur = lireStockage(CLE_TACTILE);
  return valeur === "1" ? true : valeur === "0" ? false : null;
}

/** The override with automatic read as off. */
export function modeTactile(): boolean {
  return lireTactile() === true;
}

/** Stores the override (null: automatic), then reapplies the classes. */
export function choisirTactile(valeur: boolean | null): void {
  if (valeur === null) retirerStockage(CLE_TACTILE);
  else ecrireStockage(CLE_TACTILE, valeur ? "1" : "0");
  appliquerClassesAppareil();
}

/** Sets or removes the seven device classes on the root element. */
export function appliquerClassesAppareil(racine: Element | null = typeof document === "undefined" ? null : document.documentElement): void {
  if (!racine) return;
  const tactile = modeTactile();
  const bureau = surOrdinateur();
  const classes: ReadonlyArray<readonly [string, boolean]> = [
    ["apple", plateformeApple()],
    ["android", false],
    ["bureau", bureau],
    ["tablette", !bureau],
    ["tactile", tactile],
    ["doigt", pointeurGrossier() || tactile],
    ["installee", estInstallee()],
  ];
  for (const [nom, actif] of classes) racine.classList.toggle(nom, actif);
}

/** This device in a sentence: "cet ordinateur", "cet iPad", "cette tablette" or "cet appareil". */
export function nomAppareil(): string {
  if (surOrdinateur()) return traduire("cet ordinateur");
  const agent = typeof navigator === "undefined" ? "" : navigator.userAgent;
  if (/iPad/.test(agent) || (/Macintosh/.test(agent) && pointeurGrossier())) return traduire("cet iPad");
  if (/Android/.test(agent)) return traduire("cette tablette");
  return traduire("cet appareil");
}

export interface EstimationStockage {
  /** Bytes used (0 when unknown). */
  readonly utilise: number;
  /** Bytes allowed (0 when unknown). */
  readonly quota: number;
}

/** The web view's storage estimate, or null when it cannot be read. */
export async function estimerStockage(): Promise<EstimationStockage | null> {
  try {
    const estimation = await navigator.storage.estimate();
    return { utilise: estimation.usage ?? 0, quota: estimation.quota ?? 0 };
  } catch {
    return null;
  }
}
