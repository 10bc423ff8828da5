// Instants and local days for the deck modules. Every function takes the
// instant it works on: nothing here reads the clock, so the scheduler, the
// queue and the backlog tools can be tested at any fixed time (and across a
// daylight-saving change, since local midnights come from the platform's
// time zone rules rather than from fixed 24-hour steps).

/** One day in milliseconds. */
export const JOUR_MS = 86_400_000;

/** Milliseconds since the epoch, as instants travel between these modules. */
export type Instant = number;

/**
 * The instant held by a stored value: a finite number as it is, a text parsed
 * as a date; anything else (null, an unparseable text) is null.
 */
export function lireInstant(valeur: unknown): Instant | null {
  if (typeof valeur === "number") return Number.isFinite(valeur) ? valeur : null;
  if (typeof valeur === "string" && valeur !== "") {
    const rapide = isoCanonique(valeur);
    if (rapide !== null) return rapide;
    const ms = Date.parse(valeur);
    return Number.isFinite(ms) ? ms : null;
  }
  return null;
}

/**
 * True for a text shaped "YYYY-MM-DDTHH:MM:SS.sssZ" (digits not checked):
 * such texts, and only they, compare as texts in the order of their instants.
 */
export function estIsoCanonique(s: string): boolean {
  return (
    s.length === 24 &&
    s.charCodeAt(23) === 90 &&
    s.charCodeAt(10) === 84 &&
    s.charCodeAt(4) === 45 &&
    s.charCodeAt(7) === 45 &&
    s.charCodeAt(13) === 58 &&
    s.charCodeAt(16) === 58 &&
    s.charCodeAt(19) === 46
  );
}

function chiffres(s: string, debut: number, n: number): number {
  let v = 0;
  for (let i = debut; i < debut + n; i++) {
    const c = s.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return -1;
    v = v * 10 + c;
  }
  return v;
}

const JOURS_DU_MOIS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

/**
 * The instant of a text in the form every stored instant has,
 * "YYYY-MM-DDTHH:MM:SS.sssZ", read without the general date parser (the
 * queue reads the due date of every card on each fetch); null for any other
 * text, which then goes through `Date.parse`. Days 29 to 31 are left to the
 * parser too, which knows the length of each month.
 */
function isoCanonique(s: string): Instant | null {
  if (!estIsoCanonique(s)) return null;
  const a = chiffres(s, 0, 4);
  const mo = chiffres(s, 5, 2);
  const j = chiffres(s, 8, 2);
  const h = chiffres(s, 11, 2);
  const mi = chiffres(s, 14, 2);
  const se = chiffres(s, 17, 2);
  const ms = chiffres(s, 20, 3);
  const bissextile = a % 4 === 0 && (a % 100 !== 0 || a % 400 === 0);
  const finDuMois = mo === 2 && bissextile ? 29 : JOURS_DU_MOIS[mo - 1]!;
  if (a < 0 || mo < 1 || mo > 12 || j < 1 || j > finDuMois || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59 || ms < 0) {
    return null;
  }
  // Days from the civil date (proleptic Gregorian), as in Howard Hinnant's days_from_civil.
  const y = mo <= 2 ? a - 1 : a;
  const ere = Math.floor(y / 400);
  const ae = y - ere * 400;
  const jourAn = Math.floor((153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5) + j - 1;
  const jourEre = ae * 365 + Math.floor(ae / 4) - Math.floor(ae / 100) + jourAn;
  const jours = ere * 146097 + jourEre - 719468;
  return ((jours * 24 + h) * 60 + mi) * 60_000 + se * 1000 + ms;
}

/**
 * `Date.parse(texte)`, the form every stored instant has read digit by digit
 * (the engine's parser costs about a microsecond a call, and a million review
 * logs are read at start-up and in exports); NaN when unreadable.
 */
export function instantDe(texte: string): number {
  return isoCanonique(texte) ?? Date.parse(texte);
}

/** ISO-8601 text in UTC with milliseconds, the form of every stored instant. */
export function iso(instant: Instant): string {
  return new Date(instant).toISOString();
}

/** Local midnight of the day that holds `instant`. */
export function minuitLocal(instant: Instant): Instant {
  const d = new Date(instant);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** Local midnight `n` calendar days after the day of `instant` (n may be negative). */
export function minuitLocalPlus(instant: Instant, n: number): Instant {
  const d = new Date(instant);
  d.setHours(0, 0, 0, 0);
  d.setDate(d.getDate() + n);
  return d.getTime();
}

/** The local date of `instant` as "YYYY-MM-DD". */
export function dateLocale(instant: Instant): string {
  const d = new Date(instant);
  const mois = String(d.getMonth() + 1).padStart(2, "0");
  const jour = String(d.getDate()).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${mois}-${jour}`;
}

/**
 * Day number of the history bead gaps: the local midnight of the date in
 * milliseconds divided by one day and floored. Differences of two such
 * numbers count calendar days, whatever the offset of each midnight.
 */
export function numeroJourLocal(instant: Instant): number {
  return Math.floor(minuitLocal(instant) / JOUR_MS);
}
