// Work run in short tasks: it ends with the generator's result, hands the
// thread back between tasks, and stops when asked.
import { describe, expect, it } from "vitest";
import { executerParTranches, parcourirParTranches, TravailArrete } from "../../src/lib/tranches";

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
