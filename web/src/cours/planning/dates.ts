// Calendar days and times of day as the planner handles them: a day is the
// local date "YYYY-MM-DD", a time of day a number of minutes after midnight.
// Day arithmetic goes through local noon-free constructors (year, month, day)
// so that a daylight-saving change never shifts a day. Pure: the current
// time always comes in as an argument.

export type Jour = string;
export type Vue = "day" | "week" | "month" | "year";

const deux = (n: number): string => String(n).padStart(2, "0");

/** The local day of a date. */
export function jourDe(d: Date): Jour {
  return `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
}

/** Local midnight of a day (an unreadable day gives an invalid date). */
export function dateDuJour(jour: Jour): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(jour);
  if (!m) return new Date(Number.NaN);
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

/** The local instant of a day at a time of day. */
export function instantDuJour(jour: Jour, minutes: number): Date {
  const d = dateDuJour(jour);
  d.setHours(0, minutes, 0, 0);
  return d;
}

export function ajouterJours(jour: Jour, n: number): Jour {
  const d = dateDuJour(jour);
  d.setDate(d.getDate() + n);
  return jourDe(d);
}

/** 0 = Sunday to 6 = Saturday. */
export function jourDeSemaine(jour: Jour): number {
  return dateDuJour(jour).getDay();
}

/** The Monday on or before `jour`. */
export function lundiDe(jour: Jour): Jour {
  return ajouterJours(jour, -((jourDeSemaine(jour) + 6) % 7));
}

/** Whole days from `a` to `b`. */
export function ecartJours(a: Jour, b: Jour): number {
  const da = dateDuJour(a);
  const db = dateDuJour(b);
  return Math.round((Date.UTC(db.getFullYear(), db.getMonth(), db.getDate()) - Date.UTC(da.getFullYear(), da.getMonth(), da.getDate())) / 86_400_000);
}

/** The ISO-8601 week number: the week of the Thursday. */
export function semaineIso(jour: Jour): number {
  const jeudi = ajouterJours(lundiDe(jour), 3);
  const annee = jeudi.slice(0, 4);
  return Math.floor(ecartJours(`${annee}-01-01`, jeudi) / 7) + 1;
}

/** The 42 days of a month grid: from the Monday on or before the first of the month. */
export function joursGrilleMois(jour: Jour): Jour[] {
  const depart = lundiDe(`${jour.slice(0, 7)}-01`);
  return Array.from({ length: 42 }, (_, i) => ajouterJours(depart, i));
}

/** The days a view displays around the cursor. */
export function joursAffiches(vue: Vue, curseur: Jour): Jour[] {
  if (vue === "day") return [curseur];
  if (vue === "week") {
    const lundi = lundiDe(curseur);
    return Array.from({ length: 7 }, (_, i) => ajouterJours(lundi, i));
  }
  if (vue === "month") return joursGrilleMois(curseur);
  const annee = curseur.slice(0, 4);
  const n = ecartJours(`${annee}-01-01`, `${Number(annee) + 1}-01-01`);
  return Array.from({ length: n }, (_, i) => ajouterJours(`${annee}-01-01`, i));
}

/** "Précédent" (−1) and "Suivant" (+1): a day, 7 days, a month from the first, a year to the first of the month. */
export function deplacerCurseur(vue: Vue, curseur: Jour, sens: 1 | -1): Jour {
  if (vue === "day") return ajouterJours(curseur, sens);
  if (vue === "week") return ajouterJours(curseur, 7 * sens);
  const a = Number(curseur.slice(0, 4));
  const m = Number(curseur.slice(5, 7)) - 1;
  if (vue === "month") return jourDe(new Date(a, m + sens, 1));
  return jourDe(new Date(a + sens, m, 1));
}

/** "HH:MM" of a time of day. */
export function hhmm(minutes: number): string {
  const m = Math.max(0, Math.round(minutes));
  return `${deux(Math.floor(m / 60))}:${deux(m % 60)}`;
}

/** Minutes of an "HH:MM" text, kept between 0 and 1440; null when unreadable. */
export function minutesDe(texte: string): number | null {
  const m = /^\s*(\d{1,2}):(\d{2})\s*$/.exec(texte);
  if (!m) return null;
  return Math.min(1440, Math.max(0, Number(m[1]) * 60 + Number(m[2])));
}

/** The local time of day of an instant, in minutes. */
export function minutesLocales(d: Date): number {
  return d.getHours() * 60 + d.getMinutes();
}
