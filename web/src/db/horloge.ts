// Row clocks and identifiers. Pure: the current time and the random source
// come in as arguments, so tests and the replication merge can decide ties
// deterministically.
//
// A row's `updated_at` only grows on this device: each local write stamps the
// later of now and the previous stamp plus one millisecond. A stamp received
// from another device that lies in the future therefore pushes the next local
// write later still instead of letting the clock go back.

/** Milliseconds of a clock value: a finite number as it is, a date text parsed (0 when it does not parse), else 0. */
export function enMillisecondes(x: unknown): number {
  if (typeof x === "number") return Number.isFinite(x) ? x : 0;
  if (typeof x === "string" && x !== "") {
    const ms = Date.parse(x);
    return Number.isFinite(ms) ? ms : 0;
  }
  return 0;
}

// The last instant written, kept: bulk writes stamp thousands of rows with one instant.
let dernierMs = Number.NaN;
let dernierIso = "";

/** ISO-8601 text in UTC with milliseconds of an instant in milliseconds. */
export function instantIso(ms: number): string {
  if (ms !== dernierMs) {
    dernierIso = new Date(ms).toISOString();
    dernierMs = ms;
  }
  return dernierIso;
}

/** The next clock of a row: max(now, previous + 1 ms), as ISO text. */
export function horodatageSuivant(maintenant: number, precedent: unknown): string {
  return instantIso(Math.max(maintenant, enMillisecondes(precedent) + 1));
}

/**
 * A new row id: a random version-4 UUID in lower case; where the platform has
 * no UUID generator, the time in milliseconds, "-" and the hex digits of a
 * random fraction.
 */
export function creerId(maintenant: () => number = Date.now, hasard: () => number = Math.random): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  // The generator writes its hex digits in lower case already.
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  return `${maintenant()}-${hasard().toString(16).slice(2)}`;
}
