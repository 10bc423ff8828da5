// Benchmark of the linking plan (not a test: it prints figures and passes
// whatever they are). Run by hand through bench/liaison.mjs.
//
// Two sides of 2,000 documents, 50,000 notes, 100,000 cards and 1,000,000
// review logs each, half of every table shared (same labels, sizes, note
// contents, review instants) under other ids. Times the first plan and a
// re-plan after each of a few ticks through the panel's memo (goals: 2 s
// and 300 ms), each run step by step as the panel runs it in short tasks,
// with the longest step between two yields; then the plan's map of every
// match (made when the linking is written), the machine's load and the heap.
// Two floors in the same run: the academic year's tick planned without the
// memo (a whole plan), and a fixed piece of work that no change of the plan
// moves (a million keys of two texts made and put in a map, then made again
// and looked up: what keying one side's review logs once cost).
import { performance } from "node:perf_hooks";
import { loadavg } from "node:os";
import { memoDeLiaison, planDeLiaison, planDeLiaisonPasAPas, type EtatCote, type MemoLiaison, type PlanLiaison } from "../../web/src/sync/plan-liaison";

const charge = (): string => loadavg().map((x) => x.toFixed(2)).join(", ");

function cote(p: string, n: { docs: number; notes: number; cartes: number; logs: number }): EtatCote {
  const T = "2026-03-01T08:00:00.000Z";
  const id = (t: string, i: number): string => (i % 2 === 0 ? `${t}${i}` : `${p}${t}${i}`);
  const partage = (i: number): string => (i % 2 === 0 ? "" : ` ${p}`);
  const tables: EtatCote["tables"] = {
    academic_years: [{ id: `${p}an`, label: p === "a" ? "P1" : "PASS 2024-2025", updated_at: T }],
    semesters: [{ id: `${p}s`, year_id: `${p}an`, label: "S1", updated_at: T }],
    subjects: Array.from({ length: 40 }, (_, i) => ({ id: `${p}m${i}`, semester_id: `${p}s`, name: `Matière ${i}${partage(i)}`, updated_at: T })),
    documents: Array.from({ length: n.docs }, (_, i) => ({
      id: `${p}d${i}`, subject_id: `${p}m${i % 40}`, title: `Cours ${i}${partage(i)}`, size_bytes: 1000 + i, original_filename: null, updated_at: T,
    })),
    decks: Array.from({ length: 40 }, (_, i) => ({ id: `${p}k${i}`, subject_id: `${p}m${i}`, name: `Deck ${i}`, updated_at: T })),
    notes: Array.from({ length: n.notes }, (_, i) => ({
      id: `${p}n${i}`, deck_id: `${p}k${i % 40}`, type: "basic", fields: { Recto: `Question ${i}${partage(i)}`, Verso: `Réponse ${i}` }, updated_at: T,
    })),
    cards: Array.from({ length: n.cartes }, (_, i) => ({
      id: `${p}c${i}`, note_id: `${p}n${i >> 1}`, template_index: i & 1, last_review: T, updated_at: T,
    })),
    review_logs: Array.from({ length: n.logs }, (_, i) => ({
      id: id("r", i), card_id: `${p}c${i % n.cartes}`, reviewed_at: new Date(Date.parse(T) - (i % 2 === 0 ? i : i + 7) * 1000).toISOString(), updated_at: T,
    })),
  };
  return { tables, meta: {} };
}

/** The process's CPU time in milliseconds (its garbage collector's threads included). */
const cpu = (): number => {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1000;
};

/**
 * The plan, its time and its steps between two yields (wall time: on a
 * loaded machine a step may include time the thread was not running; the
 * CPU time beside it does not).
 */
function mesurer(ici: EtatCote, icloud: EtatCote, decoches: ReadonlySet<string>, memo: MemoLiaison): { plan: PlanLiaison; ms: number; pas: string } {
  const pas = planDeLiaisonPasAPas(ici, icloud, decoches, memo);
  const cpu0 = cpu();
  const debut = performance.now();
  const durees: number[] = [];
  for (;;) {
    const t = performance.now();
    const r = pas.next();
    durees.push(performance.now() - t);
    if (r.done) {
      durees.sort((a, b) => a - b);
      const q = (p: number): string => (durees[Math.min(durees.length - 1, Math.floor(p * durees.length))] as number).toFixed(1);
      const ms = performance.now() - debut;
      return { plan: r.value, ms, pas: `CPU ${(cpu() - cpu0).toFixed(0)} ms; ${durees.length} steps, median ${q(0.5)} / p99 ${q(0.99)} / longest ${q(1)} ms` };
    }
  }
}

function plancherFixe(logs: readonly Record<string, unknown>[]): number {
  const cpu0 = cpu();
  const debut = performance.now();
  const carte = new Map<string, number>();
  logs.forEach((l, i) => carte.set(`${String(l.card_id)}|${String(l.reviewed_at)}`, i));
  let trouves = 0;
  for (const l of logs) if (carte.has(`${String(l.card_id)}|${String(l.reviewed_at)}`)) trouves += 1;
  expect(trouves).toBe(logs.length);
  console.log(`fixed floor's CPU: ${(cpu() - cpu0).toFixed(0)} ms`);
  return performance.now() - debut;
}

it("plans the linking of two large sides", () => {
  const taille = { docs: 2_000, notes: 50_000, cartes: 100_000, logs: 1_000_000 };
  const t0 = performance.now();
  const ici = cote("b", taille);
  const icloud = cote("a", taille);
  console.log(`sides generated in ${(performance.now() - t0).toFixed(0)} ms`);
  console.log(`machine load before planning: ${charge()}`);
  // As the panel does: one memo for the two sides, kept across ticks.
  const memo = memoDeLiaison();
  const { plan, ms: premier, pas } = mesurer(ici, icloud, new Set(), memo);
  console.log(`planDeLiaison: ${premier.toFixed(0)} ms (goal 2000); ${pas}; ${plan.rapprochements.length} matches, cards ${JSON.stringify(plan.cartes)}`);
  const t1 = performance.now();
  const taille_ = plan.remap.size;
  console.log(`its map of every match, made when read: ${(performance.now() - t1).toFixed(0)} ms; remap ${taille_}`);
  // Ticks as a student makes them, each from the state before: a matched
  // document (nothing else follows it), a matched deck (its notes, cards and
  // their review logs follow), none again, then the academic year ("ban":
  // every match under it goes, half a million of them) and back.
  const deck = plan.rapprochements.find((r) => r.table === "decks")?.localId ?? "";
  const doc = plan.rapprochements.find((r) => r.table === "documents")?.localId ?? "";
  const ticks: [string, Set<string>][] = [
    ["a matched document", new Set([doc])],
    ["a matched deck", new Set([doc, deck])],
    ["none again", new Set()],
    ["the academic year", new Set(["ban"])],
    ["none again, after the year", new Set()],
  ];
  for (const [quoi, decoches] of ticks) {
    const p2 = mesurer(ici, icloud, decoches, memo);
    console.log(`re-plan after one tick (${quoi}): ${p2.ms.toFixed(0)} ms (goal 300); ${p2.pas}; remap ${p2.plan.remap.size}`);
  }
  const t3 = performance.now();
  planDeLiaison(ici, icloud, new Set(["ban"]));
  const sansMemo = performance.now() - t3;
  console.log(`the academic year's tick without the memo: ${sansMemo.toFixed(0)} ms; the first plan is ${(premier / sansMemo).toFixed(2)}× of it`);
  const fixe = plancherFixe(icloud.tables.review_logs ?? []);
  console.log(`fixed floor (a million keys made, mapped, made again and looked up): ${fixe.toFixed(0)} ms; the first plan is ${(premier / fixe).toFixed(2)}× of it`);
  console.log(`machine load after planning: ${charge()}`);
  console.log(`heap used ${(process.memoryUsage().heapUsed / 2 ** 20).toFixed(0)} MiB, rss ${(process.memoryUsage().rss / 2 ** 20).toFixed(0)} MiB`);
  expect(plan.remap.size).toBeGreaterThan(0);
});
