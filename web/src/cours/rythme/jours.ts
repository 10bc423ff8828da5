// Calendar days of the rhythm, "YYYY-MM-DD". Arithmetic is done on the day
// at 12:00 UTC, so that no daylight-saving change can shift a day; "today"
// and the day of an instant are local dates. Pure: instants come in.

export type JourJ = string;

const JOUR_MS = 86_400_000;
const FORME = /^(\d{4})-(\d{2})-(\d{2})$/;
const deux = (n: number): string => String(n).padStart(2, "0");

/** True for a text of the form "YYYY-MM-DD" naming a real day. */
export function estJour(v: unknown): v is JourJ {
  if (typeof v !== "string") return false;
  const m = FORME.exec(v);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12));
  return d.toISOString().slice(0, 10) === v;
}

function midi(jour: JourJ): number {
  return Date.UTC(Number(jour.slice(0, 4)), Number(jour.slice(5, 7)) - 1, Number(jour.slice(8, 10)), 12);
}

/** The day `n` days after `jour` (before it when negative). */
export function jourPlus(jour: JourJ, n: number): JourJ {
  return new Date(midi(jour) + n * JOUR_MS).toISOString().slice(0, 10);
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
