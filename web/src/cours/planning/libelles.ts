// Dates written for the planner's titles and heads, in the interface's
// language. Pure apart from the locale, which comes in.
import { ajouterJours, dateDuJour, lundiDe, semaineIso, type Jour, type Vue } from "./dates";

const majuscule = (t: string): string => (t === "" ? t : t[0]!.toLocaleUpperCase() + t.slice(1));

// One formatter per language and form, kept: `toLocaleDateString` builds a
// new one on every call, about 0.2 ms each in the web view, and the week's
// heads, title and rail ask for some twenty on each drawing.
const formateurs = new Map<string, Intl.DateTimeFormat>();
function ecrire(d: Date, locale: string, options: Intl.DateTimeFormatOptions): string {
  const cle = `${locale}|${JSON.stringify(options)}`;
  let f = formateurs.get(cle);
  if (!f) formateurs.set(cle, (f = new Intl.DateTimeFormat(locale, options)));
  return f.format(d);
}

export function moisAnnee(jour: Jour, locale: string): string {
  return majuscule(ecrire(dateDuJour(jour), locale, { month: "long", year: "numeric" }));
}

/** The toolbar's title of a view. */
export function titreVue(vue: Vue, curseur: Jour, locale: string): string {
  const d = dateDuJour(curseur);
  if (vue === "day") return ecrire(d, locale, { day: "numeric", month: "long", year: "numeric" });
  if (vue === "month") return moisAnnee(curseur, locale);
  if (vue === "year") return String(d.getFullYear());
  const lundi = lundiDe(curseur);
  const dimanche = ajouterJours(lundi, 6);
  if (lundi.slice(0, 7) === dimanche.slice(0, 7)) return moisAnnee(lundi, locale);
  const dl = dateDuJour(lundi);
  const dd = dateDuJour(dimanche);
  if (lundi.slice(0, 4) === dimanche.slice(0, 4)) {
    return `${majuscule(ecrire(dl, locale, { month: "long" }))} – ${ecrire(dd, locale, { month: "short", year: "numeric" })}`;
  }
  return `${ecrire(dl, locale, { month: "short", year: "numeric" })} – ${ecrire(dd, locale, { month: "short", year: "numeric" })}`;
}

/** The week's second line: its ISO number, the Monday's and the Sunday's day numbers. */
export function partiesSemaine(curseur: Jour, locale: string): { n: number; debut: string; fin: string } {
  const lundi = lundiDe(curseur);
  const dimanche = ajouterJours(lundi, 6);
  const dd = dateDuJour(dimanche);
  const fin =
    lundi.slice(0, 7) === dimanche.slice(0, 7)
      ? String(dd.getDate())
      : ecrire(dd, locale, { day: "numeric", month: "short" });
  return { n: semaineIso(curseur), debut: String(dateDuJour(lundi).getDate()), fin };
}

/** One-letter weekday heads, Monday first. */
export function initialesSemaine(locale: string): string[] {
  return Array.from({ length: 7 }, (_, i) => majuscule(ecrire(dateDuJour(ajouterJours("2024-01-01", i)), locale, { weekday: "narrow" })));
}

export function jourCourt(jour: Jour, locale: string): string {
  return ecrire(dateDuJour(jour), locale, { weekday: "short" });
}

export function jourLong(jour: Jour, locale: string): string {
  return ecrire(dateDuJour(jour), locale, { weekday: "long", day: "numeric", month: "long" });
}

export function nomJourSemaine(jour: Jour, locale: string): string {
  return ecrire(dateDuJour(jour), locale, { weekday: "long" });
}

export { majuscule };
