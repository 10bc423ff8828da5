// Spans of the database's loading, recorded as performance measures named
// "velunara:…" for the start-up benchmark to read (bench/demarrage_window.mjs).
// Recording costs a few microseconds and changes nothing else.

/** Records the span from `debut` to `fin` (performance.now() times). */
export function mesurer(nom: string, debut: number, fin: number = performance.now()): void {
  try {
    performance.measure(`velunara:${nom}`, { start: debut, end: fin });
  } catch {
    // An engine without user timing: nothing to record.
  }
}
