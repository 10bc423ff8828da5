// Small helpers for the vault screens' texts: sentences with pieces drawn as
// code or bold, and byte sizes.
import { Fragment, type ReactNode } from "react";
import { traduire, traduireEnElements } from "../../lib/i18n";

/** A translated sentence whose named placeholders are drawn as the given elements. */
export function phrase(cle: string, elements: Readonly<Record<string, ReactNode>>): ReactNode[] {
  return traduireEnElements(cle, elements).map((morceau, i) => <Fragment key={i}>{morceau}</Fragment>);
}

const UNITES = ["Ko", "Mo", "Go", "To"] as const;

/**
 * A byte count for people: below 1024 "{n} o"; else divided by 1024 until
 * below 1024 (or the last unit), one decimal below 10, whole above. The
 * decimal separator is the translation of "," (a comma in French), unless
 * `separateur` is given (the folder panel keeps the point).
 */
export function tailleLisible(n: number, separateur: string = traduire(",")): string {
  if (n < 1024) return traduire("{n} o", { n });
  let valeur = n / 1024;
  let unite = 0;
  while (valeur >= 1024 && unite < UNITES.length - 1) {
    valeur /= 1024;
    unite += 1;
  }
  const chiffres = valeur < 10 ? valeur.toFixed(1).replace(".", separateur) : String(Math.round(valeur));
  return `${chiffres} ${traduire(UNITES[unite])}`;
}
