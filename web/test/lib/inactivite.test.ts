// Idle work: it waits until no input has come for the quiet span, and each
// input meanwhile pushes it back.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { quandInactif, tranchesAuCalme } from "../../src/lib/inactivite";

describe("quandInactif", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs at once when nothing was ever pressed", () => {
    const cible = new EventTarget();
    const fn = vi.fn();
    quandInactif(fn, 1000, cible);
    vi.advanceTimersByTime(0);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["keydown", [0], 1000],
    ["pointerdown", [0, 600], 1600],
    ["wheel", [0, 300, 900], 1900],
  ])("waits for the quiet span after each %s (inputs at %j: runs at %i ms)", (type, instants, attendu) => {
    const cible = new EventTarget();
    const fn = vi.fn();
    quandInactif(fn, 1000, cible);
    cible.dispatchEvent(new Event(type));
    let t = 0;
    for (const instant of instants.slice(1)) {
      vi.advanceTimersByTime(instant - t);
      t = instant;
      cible.dispatchEvent(new Event(type));
    }
    vi.advanceTimersByTime(attendu - 1 - t);
    expect(fn).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("runs nothing once cancelled, even after the quiet span", () => {
    const cible = new EventTarget();
    const fn = vi.fn();
    const annuler = quandInactif(fn, 1000, cible);
    cible.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(500);
    annuler();
    vi.advanceTimersByTime(5000);
    expect(fn).not.toHaveBeenCalled();
  });
});

describe("tranchesAuCalme", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  // A work of five slices, keys at the instants given (ms from its start):
  // the instants at which the slices ran (a zero timeout is 1 ms here).
  it.each([
    ["no key", [], [0, 1, 2, 3, 4]],
    ["keys while it works", [2.5, 300], [0, 1, 2, 1300, 1301]],
    ["a key after the first slice, another in the quiet span", [0.5, 700], [0, 1700, 1701, 1702, 1703]],
  ])("one slice per task, none within a second of a key: %s", (_, cles, attendus) => {
    const cible = new EventTarget();
    const zero = performance.now();
    const faites: number[] = [];
    tranchesAuCalme(() => (faites.push(performance.now() - zero), faites.length === 5), 1000, cible);
    let t = 0;
    for (const instant of cles) {
      vi.advanceTimersByTime(instant - t);
      t = instant;
      cible.dispatchEvent(new Event("keydown"));
    }
    vi.advanceTimersByTime(5000);
    expect(faites.map(Math.floor)).toEqual(attendus);
  });

  it("runs no slice once cancelled, and none after the work says it is done", () => {
    const cible = new EventTarget();
    let n = 0;
    tranchesAuCalme(() => ++n >= 3, 1000, cible);
    vi.advanceTimersByTime(10_000);
    expect(n).toBe(3);
    let m = 0;
    const arreter = tranchesAuCalme(() => (++m, false), 1000, cible);
    vi.advanceTimersByTime(10);
    arreter();
    const avant = m;
    vi.advanceTimersByTime(10_000);
    expect([avant > 0, m]).toEqual([true, avant]);
  });
});
