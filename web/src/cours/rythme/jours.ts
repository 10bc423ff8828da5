// Calendar days of the rhythm, "YYYY-MM-DD". Arithmetic is done on the day
// at 12:00 UTC, so that no daylight-saving change can shift a day; "today"
// and the day of an instant are local dates. Pure: instants come in.

export type JourJ = string;

const JOUR_MS = 86_400_000;
const FORME = /^(\d{4})-(\d{2})-(\d{2})$/;
const deux = (n: number): string => String(n).padStart(2, "0");

const JOURS_DU_MOIS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/** True for a text of the form "YYYY-MM-DD" naming a real day. */
export function estJour(v: unknown): v is JourJ {
  if (typeof v !== "string" || v.length !== 10 || !FORME.test(v)) return false;
  const annee = Number(v.slice(0, 4));
  const mois = Number(v.slice(5, 7));
  const jour = Number(v.slice(8, 10));
  if (mois < 1 || mois > 12 || jour < 1) return false;
  const bissextile = (annee % 4 === 0 && annee % 100 !== 0) || annee % 400 === 0;
  return jour <= (mois === 2 && bissextile ? 29 : JOURS_DU_MOIS[mois - 1]!);
}

function midi(jour: JourJ): number {
  return Date.UTC(Number(jour.slice(0, 4)), Number(jour.slice(5, 7)) - 1, Number(jour.slice(8, 10)), 12);
}

// The projection places thousands of steps on a few hundred distinct days:
// their sums are kept (bounded) rather than recomputed through a Date.
const sommes = new Map<string, JourJ>();

/** The day `n` days after `jour` (before it when negative). */
export function jourPlus(jour: JourJ, n: number): JourJ {
  const cle = `${jour}|${n}`;
  const connu = sommes.get(cle);
  if (connu !== undefined) return connu;
  const resultat = new Date(midi(jour) + n * JOUR_MS).toISOString().slice(0, 10);
  if (sommes.size >= 20_000) sommes.clear();
  sommes.set(cle, resultat);
  return resultat;
}

/** Days from `a` to `b`. */
export function joursEntre(a: JourJ, b: JourJ): number {
  return Math.round((midi(b) - midi(a)) / JOUR_MS);
}

/** The local date of an instant (ms or a Date). */
export function jourLocalDe(instant: number | Date): JourJ {
  const d = instant instanceof Date ? instant : new Date(instant);
  return `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
}

/** The device's local date now. */
export function aujourdhui(maintenant: number = Date.now()): JourJ {
  return jourLocalDe(maintenant);
}

/** The ISO instant of a day at 12:00 local time. */
export function midiLocalIso(jour: JourJ): string {
  return new Date(Number(jour.slice(0, 4)), Number(jour.slice(5, 7)) - 1, Number(jour.slice(8, 10)), 12).toISOString();
}

/** The local date of a stored instant text; the first ten characters when it is not a valid instant. */
export function jourDeTexte(texte: string): JourJ {
  const ms = Date.parse(texte);
  return Number.isFinite(ms) ? jourLocalDe(ms) : texte.slice(0, 10);
}
