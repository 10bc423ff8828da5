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
    const ms = Date.parse(valeur);
    return Number.isFinite(ms) ? ms : null;
  }
  return null;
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
