// Durations of the rhythm: how far apart two passes are, or how soon a card
// comes back, written the way the review history and the chains read them.
// Pure: the texts are French templates handed to the caller's translator.

/** Translates a French template with its placeholders (the page passes `traduire`). */
export type Traducteur = (cle: string, valeurs?: Record<string, string | number>) => string;

const remplir: Traducteur = (cle, valeurs = {}) => cle.replace(/\{(\w+)\}/g, (tout, nom: string) => (nom in valeurs ? String(valeurs[nom]) : tout));

/**
 * The text of a number of days: under 60 in days, under a year in months of
 * 30 days, then in years (1.6 years and more round to whole years).
 */
export function formatDayGap(jours: number, t: Traducteur = remplir): string {
  if (jours < 60) return t("{n} j", { n: jours });
  if (jours < 365) return t("{n} mois", { n: Math.round(jours / 30) });
  const ans = jours / 365;
  if (ans < 1.6) return t("1 an");
  return t("{n} ans", { n: Math.round(ans) });
}
