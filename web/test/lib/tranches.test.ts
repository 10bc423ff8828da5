// Work run in short tasks: it ends with the generator's result, hands the
// thread back between tasks, and stops when asked.
import { describe, expect, it } from "vitest";
import { executerParTranches, parcourirParTranches, trierParPas, TravailArrete } from "../../src/lib/tranches";

function* compter(n: number, vus: number[]): Generator<void, number> {
  let somme = 0;
  for (let i = 0; i < n; i++) {
    somme += i;
    vus.push(i);
    yield;
  }
  return somme;
}

describe("executerParTranches", () => {
  it("answers the result, letting other tasks run between its own", async () => {
    const vus: number[] = [];
    // With no time for a task, each step is one; a task queued meanwhile runs among them.
    let pendant = -1;
    setTimeout(() => (pendant = vus.length), 0);
    expect(await executerParTranches(compter(5_000, vus), undefined, 0)).toBe(12_497_500);
    expect(vus).toHaveLength(5_000);
    expect(pendant).toBeGreaterThan(0);
    expect(pendant).toBeLessThan(5_000);
  });

  it("stops between two tasks once its signal is set", async () => {
    const vus: number[] = [];
    const arret = new AbortController();
    const travail = executerParTranches(compter(1_000_000, vus), arret.signal, 0);
    arret.abort();
    await expect(travail).rejects.toBeInstanceOf(TravailArrete);
    expect(vus.length).toBeLessThan(1_000_000);
  });
});

describe("parcourirParTranches", () => {
  it("lets other tasks run between its own even when every answer is settled, one answer at a time", async () => {
    const rangs = Array.from({ length: 5_000 }, (_, i) => i);
    const vus: number[] = [];
    let pendant = -1;
    setTimeout(() => (pendant = vus.length), 0);
    await parcourirParTranches(rangs, (i) => {
      vus.push(i);
      return Promise.resolve();
    }, 0);
    expect(vus).toEqual(rangs);
    expect(pendant).toBeGreaterThan(0);
    expect(pendant).toBeLessThan(5_000);
    // A late answer holds the next element back.
    const ordre: string[] = [];
    await parcourirParTranches([1, 2], async (i) => {
      ordre.push(`début ${i}`);
      await new Promise((fait) => setTimeout(fait, 5));
      ordre.push(`fin ${i}`);
    });
    expect(ordre).toEqual(["début 1", "fin 1", "début 2", "fin 2"]);
  });
});

describe("trierParPas", () => {
  // A seeded draw, so that a failure shows again.
  const hasard = (graine: number) => () => ((graine = (graine * 1_103_515_245 + 12_345) % 2 ** 31) / 2 ** 31);

  it.each([
    ["empty", 0, 4],
    ["shorter than a run", 3, 4],
    ["exactly one run", 4, 4],
    ["runs of unequal widths", 37, 4],
    ["many runs, many ties", 1_000, 16],
    ["a power of two of runs", 256, 8],
  ])("sorts as the engine's stable sort does: %s", (_nom, n, pas) => {
    const tirer = hasard(n + pas);
    // Few distinct keys: equal elements must keep their order.
    const elements = Array.from({ length: n }, (_, rang) => ({ cle: Math.floor(tirer() * Math.max(1, n / 5)), rang }));
    const comparer = (a: { cle: number }, b: { cle: number }) => a.cle - b.cle;
    const attendu = [...elements].sort(comparer);
    const pas_ = trierParPas(elements, comparer, pas);
    let etapes = 0;
    let r = pas_.next();
    while (!r.done) {
      etapes += 1;
      r = pas_.next();
    }
    expect(r.value).toBe(elements);
    expect(elements.map((e) => e.rang)).toEqual(attendu.map((e) => e.rang));
    // It hands the thread back at least once a run.
    expect(etapes).toBeGreaterThanOrEqual(Math.ceil(n / pas));
  });
});
