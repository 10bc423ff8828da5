// Byte counts for people: one rule for every screen that shows a size.
import { traduire } from "./i18n";

const UNITES = ["Ko", "Mo", "Go", "To"] as const;
type Unite = (typeof UNITES)[number];

/**
 * A byte count for people: below 1024 "{n} o"; else divided by 1024 until
 * below 1024 (or the last unit, `derniere`), one decimal below 10, whole
 * above. The decimal separator is the translation of "," (a comma in French),
 * unless `separateur` is given (the folder panel keeps the point).
 */
export function tailleLisible(n: number, separateur: string = traduire(","), derniere: Unite = "To"): string {
  if (n < 1024) return traduire("{n} o", { n });
  const fin = UNITES.indexOf(derniere);
  let valeur = n / 1024;
  let unite = 0;
  while (valeur >= 1024 && unite < fin) {
    valeur /= 1024;
    unite += 1;
  }
  const chiffres = valeur < 10 ? valeur.toFixed(1).replace(".", separateur) : String(Math.round(valeur));
  return `${chiffres} ${traduire(UNITES[unite]!)}`;
}

/** A size in bytes for the home page's lists (up to "Go"), or null without a value. */
export function tailleAffichee(octets: number | null | undefined): string | null {
  if (octets === null || octets === undefined || !Number.isFinite(octets)) return null;
  return tailleLisible(octets, traduire(","), "Go");
}
