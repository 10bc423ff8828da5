// @vitest-environment jsdom
// The answers by attempt gathered ahead: a slice per idle moment (here, per
// timer: the test window has no idle callbacks), none in the calling task,
// until the store answers that all are in; nothing more once cancelled. The
// exam page's lists, read the same way, one per idle moment.
import { afterEach, expect, it, vi } from "vitest";
import { preparerListesAuRepos, preparerReponsesAuRepos } from "../../src/decks/epreuves/pages";

afterEach(() => vi.useRealTimers());

it("gathers a slice per idle moment until all are in, and stops when cancelled", () => {
  vi.useFakeTimers();
  const tranches: number[] = [];
  // A store whose answers take three slices.
  preparerReponsesAuRepos({ preparerReponses: (max) => (tranches.push(max ?? Infinity), tranches.length === 3) });
  expect(tranches).toEqual([]);
  vi.advanceTimersByTime(50);
  expect(tranches).toHaveLength(1);
  vi.runOnlyPendingTimers();
  expect(tranches).toHaveLength(2);
  vi.runAllTimers();
  expect(tranches).toHaveLength(3);
  expect(tranches.every((n) => Number.isFinite(n) && n > 0)).toBe(true);

  const autres: number[] = [];
  const annuler = preparerReponsesAuRepos({ preparerReponses: (max) => (autres.push(max ?? Infinity), false) });
  vi.advanceTimersByTime(50);
  vi.runOnlyPendingTimers();
  annuler();
  vi.runAllTimers();
  expect(autres).toHaveLength(2);
});

/** An exam store whose three lists note, in `lus`, each time they are read. */
function listesEspionnees() {
  const lus: string[] = [];
  const store = {
    listerSeries: () => (lus.push("séries"), []),
    listerTentatives: () => (lus.push("tentatives"), []),
    comptesParSerie: () => (lus.push("comptes"), new Map()),
  };
  return { lus, store };
}

it("reads the exam page's lists one per idle moment, none in the calling task, and stops when cancelled", () => {
  vi.useFakeTimers();
  const { lus, store } = listesEspionnees();
  preparerListesAuRepos(store);
  expect(lus).toEqual([]);
  vi.advanceTimersByTime(50);
  expect(lus).toHaveLength(1);
  vi.runAllTimers();
  expect(lus.sort()).toEqual(["comptes", "séries", "tentatives"]);

  lus.length = 0;
  const annuler = preparerListesAuRepos(store);
  vi.advanceTimersByTime(50);
  annuler();
  vi.runAllTimers();
  expect(lus).toHaveLength(1);
});

it("runs what follows the lists once, after the last one, and hands on its cancellation", () => {
  vi.useFakeTimers();
  const { lus, store } = listesEspionnees();
  const annulees: number[] = [];
  const ensuite = vi.fn(() => {
    lus.push("ensuite");
    return () => void annulees.push(lus.length);
  });
  const annuler = preparerListesAuRepos(store, ensuite);
  vi.runAllTimers();
  expect(lus.at(-1)).toBe("ensuite");
  expect(lus).toHaveLength(4);
  annuler();
  expect(annulees).toEqual([4]);

  // Cancelled before the last list: nothing follows.
  const apres = vi.fn(() => () => undefined);
  const arreter = preparerListesAuRepos(store, apres);
  vi.advanceTimersByTime(50);
  arreter();
  vi.runAllTimers();
  expect(apres).not.toHaveBeenCalled();
});
