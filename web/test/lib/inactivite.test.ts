// Idle work: it waits until no input has come for the quiet span, and each
// input meanwhile pushes it back.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { quandInactif } from "../../src/lib/inactivite";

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
