// The text size of the session and the sheet: a factor from 0.9 to 2 kept in
// page storage, shared by every screen that reads it, changed by the control
// or by Cmd/Ctrl with "+" (or "="), "-" and "0".
import { useSyncExternalStore } from "react";
import { ecrireStockage, lireStockage } from "../../lib/stockage";

export const CLE_TAILLE_TEXTE = "velunara.qcm.taille";
export const TAILLE_MIN = 0.9;
export const TAILLE_MAX = 2;
export const TAILLE_DEFAUT = 1.2;
export const PAS_TAILLE = 0.1;

/** A stored value as a factor: any value outside 0.9..2 or unreadable reads as 1.2. */
export function lireTaille(texte: string | null): number {
  if (texte === null || texte.trim() === "") return TAILLE_DEFAUT;
  const n = Number(texte);
  return Number.isFinite(n) && n >= TAILLE_MIN && n <= TAILLE_MAX ? n : TAILLE_DEFAUT;
}

/** Clamped to 0.9..2, rounded to one decimal. */
export function bornerTaille(n: number): number {
  const v = Number.isFinite(n) ? n : TAILLE_DEFAUT;
  return Math.round(Math.min(TAILLE_MAX, Math.max(TAILLE_MIN, v)) * 10) / 10;
}

const abonnes = new Set<() => void>();

export function tailleTexte(): number {
  return lireTaille(lireStockage(CLE_TAILLE_TEXTE));
}

export function choisirTailleTexte(n: number): void {
  ecrireStockage(CLE_TAILLE_TEXTE, String(bornerTaille(n)));
  for (const a of [...abonnes]) a();
}

function abonner(rappel: () => void): () => void {
  abonnes.add(rappel);
  return () => abonnes.delete(rappel);
}

/** The current factor, re-read when it changes. */
export function tailleTexteObservee(): number {
  return useSyncExternalStore(abonner, tailleTexte, tailleTexte);
}

/** The change a key press asks for, or null. */
export function toucheTaille(e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey?: boolean }): "plus" | "moins" | "zero" | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  if (e.key === "+" || e.key === "=") return "plus";
  if (e.key === "-") return "moins";
  if (e.key === "0") return "zero";
  return null;
}

export function appliquerTouche(quoi: "plus" | "moins" | "zero"): void {
  const t = tailleTexte();
  choisirTailleTexte(quoi === "zero" ? TAILLE_DEFAUT : quoi === "plus" ? t + PAS_TAILLE : t - PAS_TAILLE);
}
