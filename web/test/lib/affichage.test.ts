// Start-up work after the first screen: at once once drawn, or once the
// work a screen holds it back for has settled, and never later than the cap.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ATTENTE_DEMARRAGE_MS, RETENUE_MAX_MS, apresDemarrage, retenirLeDemarrage } from "../../src/lib/affichage";

describe("apresDemarrage", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // What a screen holds the start-up work back for, and when that settles
  // (ms, null: never): when the work runs (ms, the window drawn at once).
  it.each([
    ["nothing held", 0, null, false],
    ["a first queue answered at 300 ms", 300, 300, false],
    ["a first queue failed at 300 ms", 300, 300, true],
    ["work that never settles", RETENUE_MAX_MS, null, true],
  ])("%s: runs at %i ms", async (_, attendu, fin, tenue) => {
    let terminer: (() => void) | null = null;
    let echouer: (() => void) | null = null;
    if (fin !== null || tenue) {
      retenirLeDemarrage(
        new Promise<void>((ok, ko) => {
          terminer = ok;
          echouer = () => ko(new Error("file indisponible"));
        }),
      );
    }
    const zero = performance.now();
    let a: number | null = null;
    apresDemarrage(() => (a = performance.now() - zero));
    if (fin !== null) {
      await vi.advanceTimersByTimeAsync(fin);
      (tenue ? echouer! : terminer!)();
    }
    await vi.advanceTimersByTimeAsync(RETENUE_MAX_MS + ATTENTE_DEMARRAGE_MS);
    expect(a === null ? null : Math.floor(a / 10) * 10).toBe(attendu);
    // The held work goes when it settles: nothing is held for the next start.
    (terminer as (() => void) | null)?.();
    await vi.advanceTimersByTimeAsync(0);
  });
});
