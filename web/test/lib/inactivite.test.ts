// Idle work: it waits until no input has come for the quiet span, and each
// input meanwhile pushes it back.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { executerAuCalme, quandInactif, tranchesAuCalme } from "../../src/lib/inactivite";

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

describe("executerAuCalme", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function* pas(faits: number[], n: number, echec = -1): Generator<void, string> {
    for (let i = 0; i < n; i++) {
      if (i === echec) throw new Error("pas impossible");
      faits.push(i);
      yield;
    }
    return "fini";
  }

  // A budget of 0 ms: one step a slice (a zero timeout is 1 ms here).
  it("runs a slice per task, none within the quiet span of a key, and answers the result", async () => {
    const cible = new EventTarget();
    const faits: number[] = [];
    const resultat = executerAuCalme(pas(faits, 6), 0, 1000, cible);
    vi.advanceTimersByTime(0);
    expect(faits).toEqual([0]);
    vi.advanceTimersByTime(1);
    expect(faits).toEqual([0, 1]);
    cible.dispatchEvent(new Event("keydown"));
    vi.advanceTimersByTime(998);
    expect(faits).toEqual([0, 1]);
    vi.advanceTimersByTime(2);
    expect(faits).toEqual([0, 1, 2]);
    vi.advanceTimersByTime(10);
    await expect(resultat).resolves.toBe("fini");
    expect(faits).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it("runs steps together within a budget, and fails with a step's error", async () => {
    const faits: number[] = [];
    const resultat = executerAuCalme(pas(faits, 5, 3), 50, 1000, new EventTarget());
    vi.advanceTimersByTime(0);
    await expect(resultat).rejects.toThrow("pas impossible");
    expect(faits).toEqual([0, 1, 2]);
  });
});
