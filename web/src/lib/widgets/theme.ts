// The theme store. The preference lives in page storage under "corvith.theme"
// ("dark", "light", or absent for automatic: follow the system); anything else
// there, or storage that refuses to be read, counts as automatic. The theme in
// force is written on the root element as `data-theme`, and the stylesheet
// keys its dark tokens on that attribute alone, so switching repaints every
// surface at once without a reload. Other open windows pick a change up only
// when they load again.
import { useSyncExternalStore } from "react";
import { ecrireStockage, lireStockage, retirerStockage } from "../stockage";

export const CLE_THEME = "corvith.theme";
const REQUETE_SOMBRE = "(prefers-color-scheme: dark)";

export type Theme = "dark" | "light";
export type ChoixTheme = Theme | "auto";

const auditeurs = new Set<() => void>();

function annoncer(): void {
  for (const rappel of [...auditeurs]) rappel();
}

function abonner(rappel: () => void): () => void {
  auditeurs.add(rappel);
  return () => auditeurs.delete(rappel);
}

function requeteSombre(): MediaQueryList | null {
  try {
    return typeof matchMedia === "function" ? matchMedia(REQUETE_SOMBRE) : null;
  } catch {
    return null;
  }
}

/** The stored preference: "dark", "light" or "auto". */
export function themeChoisi(): ChoixTheme {
  const valeur = lireStockage(CLE_THEME);
  return valeur === "dark" || valeur === "light" ? valeur : "auto";
}

/** The theme in force: the stored one, or under "auto" the system's. */
export function themeResolu(): Theme {
  const choisi = themeChoisi();
  if (choisi !== "auto") return choisi;
  return requeteSombre()?.matches ? "dark" : "light";
}

function appliquer(): void {
  if (typeof document !== "undefined") document.documentElement.setAttribute("data-theme", themeResolu());
  annoncer();
}

/** Stores a preference ("auto" removes it; storage errors ignored) and applies it. */
export function choisirTheme(t: ChoixTheme): void {
  if (t === "auto") retirerStockage(CLE_THEME);
  else ecrireStockage(CLE_THEME, t);
  appliquer();
}

/** Stores and applies the opposite of the theme in force; returns it. */
export function basculerTheme(): Theme {
  const autre: Theme = themeResolu() === "dark" ? "light" : "dark";
  choisirTheme(autre);
  return autre;
}

/**
 * Start-up: applies the theme, then follows the system's scheme while the
 * preference is "auto". Returns the cleanup of the listener.
 */
export function initTheme(): () => void {
  appliquer();
  const requete = requeteSombre();
  if (!requete) return () => {};
  const surChangement = () => {
    if (themeChoisi() === "auto") appliquer();
  };
  requete.addEventListener("change", surChangement);
  return () => requete.removeEventListener("change", surChangement);
}

/** The theme in force, redrawing the calling component when it changes. */
export function themeObserve(): Theme {
  return useSyncExternalStore(abonner, themeResolu, themeResolu);
}

/** The stored preference, redrawing the calling component when it changes. */
export function themeChoisiObserve(): ChoixTheme {
  return useSyncExternalStore(abonner, themeChoisi, themeChoisi);
}
