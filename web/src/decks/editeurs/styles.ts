// The colours and fonts of the editors' style menus, and the list of recent
// text colours kept on the device ("corvith.studioCouleurs": at most six,
// most recent first, only colours of the two palettes).
import { ecrireStockage, lireStockageJson } from "../../lib/stockage";

export interface Teinte {
  readonly nom: string;
  readonly couleur: string;
}

export const VIVES: readonly Teinte[] = [
  { nom: "Rouge", couleur: "#dc2626" },
  { nom: "Orange", couleur: "#ea580c" },
  { nom: "Ambre", couleur: "#ca8a04" },
  { nom: "Citron", couleur: "#65a30d" },
  { nom: "Vert", couleur: "#16a34a" },
  { nom: "Émeraude", couleur: "#059669" },
  { nom: "Cyan", couleur: "#0891b2" },
  { nom: "Bleu", couleur: "#2563eb" },
  { nom: "Violet", couleur: "#7c3aed" },
  { nom: "Rose", couleur: "#db2777" },
];

export const SOURDES: readonly Teinte[] = [
  { nom: "Brique", couleur: "#b45454" },
  { nom: "Terre", couleur: "#a97155" },
  { nom: "Sable", couleur: "#a08a4b" },
  { nom: "Olive", couleur: "#7d8a4f" },
  { nom: "Sauge", couleur: "#5f9070" },
  { nom: "Lagune", couleur: "#4f8f8a" },
  { nom: "Ardoise", couleur: "#5b7f9e" },
  { nom: "Lavande", couleur: "#7b7bb0" },
  { nom: "Prune", couleur: "#95679b" },
  { nom: "Gris", couleur: "#78716c" },
];

/** Names of the highlight colours, in the palette's order. */
export const NOMS_SURLIGNAGE = ["Jaune", "Vert", "Bleu", "Rose", "Orange", "Violet"] as const;

export const POLICES: readonly { readonly nom: string; readonly famille: string }[] = [
  { nom: "Arial", famille: "Arial, Helvetica, sans-serif" },
  { nom: "Verdana", famille: "Verdana, Geneva, sans-serif" },
  { nom: "Tahoma", famille: "Tahoma, Geneva, sans-serif" },
  { nom: "Trebuchet", famille: "Trebuchet MS, Helvetica, sans-serif" },
  { nom: "Georgia", famille: "Georgia, serif" },
  { nom: "Times New Roman", famille: "Times New Roman, Times, serif" },
  { nom: "Palatino", famille: "Palatino Linotype, Palatino, Book Antiqua, serif" },
  { nom: "Courier", famille: "Courier New, Courier, monospace" },
];

const CLE_RECENTES = "corvith.studioCouleurs";
const CONNUES = new Set([...VIVES, ...SOURDES].map((t) => t.couleur));

/** The recent text colours (unknown values left out). */
export function couleursRecentes(): string[] {
  const brut = lireStockageJson(CLE_RECENTES);
  if (!Array.isArray(brut)) return [];
  return brut.filter((c): c is string => typeof c === "string" && CONNUES.has(c)).slice(0, 6);
}

/** Puts a colour first in the recent list. */
export function retenirCouleur(couleur: string): string[] {
  if (!CONNUES.has(couleur)) return couleursRecentes();
  const liste = [couleur, ...couleursRecentes().filter((c) => c !== couleur)].slice(0, 6);
  ecrireStockage(CLE_RECENTES, JSON.stringify(liste));
  return liste;
}
