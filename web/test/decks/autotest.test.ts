// @vitest-environment jsdom
// Self-tests: the draw over a real window database on the native handlers,
// the mark, the size fields, and a finished self-test leaving every card,
// note and review log as it was.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accesEpreuvesDepuisBase } from "../../src/decks/epreuves";
import { creerAutotest, noteAutotest, paquetsParametre, tailleParametre, tailleSaisie } from "../../src/decks/autotest";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, lignesStockees, nouveauDossier } from "../db/outils";

let harness: Harness;
beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

/** A seeded source, so a failing draw can be replayed. */
function graine(n: number): () => number {
  let x = n >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 2 ** 32;
  };
}

async function coffre() {
  const horloge = horlogeEssai(Date.parse("2025-03-01T10:00:00.000Z"));
  const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  await f.base.initLocalDB();
  const w = f.base.writeRow.bind(f.base);
  await w("decks", "d1", { name: "Cardio", badge: " ECG ", badge_couleur: "#f00" });
  await w("decks", "d2", { name: "Pneumo" });
  await w("decks", "morte", { name: "Supprimé" });
  await w("decks", "pause", { name: "En pause" });
  // d1: 8 notes of one card plus 2 of two cards (12 cards), one suspended card more.
  for (let i = 0; i < 10; i++) {
    await w("notes", `n${i}`, { deck_id: "d1", type: "basic", fields: { Front: `R${i}`, Back: `V${i}` } });
    await w("cards", `c${i}`, { note_id: `n${i}`, template_index: 0, suspended: false });
    if (i < 2) await w("cards", `c${i}b`, { note_id: `n${i}`, template_index: 1, suspended: false });
  }
  await w("cards", "c-susp", { note_id: "n0", template_index: 2, suspended: true });
  // A deleted note and a card deleted under a live note.
  await w("notes", "n-morte", { deck_id: "d1", type: "basic", fields: {} });
  await w("cards", "c-note-morte", { note_id: "n-morte", suspended: false });
  await w("cards", "c-morte", { note_id: "n3", suspended: false });
  await w("notes", "nm", { deck_id: "morte", type: "basic", fields: {} });
  await w("cards", "cm", { note_id: "nm", suspended: false });
  await w("notes", "np", { deck_id: "pause", type: "basic", fields: {} });
  await w("cards", "cp", { note_id: "np", suspended: true });
  for (const [table, id] of [["decks", "morte"], ["notes", "n-morte"], ["cards", "c-morte"]] as const) await f.base.removeRow(table, id);
  await f.base.flushLocalWrites();
  return { f, horloge, store: creerAutotest(accesEpreuvesDepuisBase(f.base, horloge.maintenant)) };
}

describe("self-test draw", () => {
  it("draws every live unsuspended card of the chosen live decks, at most the size asked", async () => {
    const { store } = await coffre();
    const lot = store.tirerLot(["d1", "morte"], 40, graine(7));
    expect(lot.map((c) => c.cardId).sort()).toEqual(["c0", "c0b", "c1", "c1b", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"]);
    expect(lot.find((c) => c.cardId === "c1b")).toMatchObject({ noteId: "n1", noteType: "basic", templateIndex: 1, badge: "ECG", badgeCouleur: "#f00", fields: { Front: "R1" } });
    expect(store.tirerLot(["d1"], 5, graine(3))).toHaveLength(5);
    expect(store.tirerLot(["d1"], 0, graine(3))).toHaveLength(1);
    expect(store.tirerLot(["pause"], 40, graine(1))).toEqual([]);
    expect(store.tirerLot(["morte"], 40, graine(1))).toEqual([]);
    expect(store.tirerLot([], 40, graine(1))).toEqual([]);
    // Two sources give two orders of the same cards.
    const a = store.tirerLot(["d1"], 40, graine(1)).map((c) => c.cardId);
    const b = store.tirerLot(["d1"], 40, graine(2)).map((c) => c.cardId);
    expect(a).not.toEqual(b);
    expect([...a].sort()).toEqual([...b].sort());
  });

  it("stores one row for a finished self-test and changes no card, note or log", async () => {
    const { f, store } = await coffre();
    const avant = await Promise.all(["cards", "notes", "review_logs"].map((t) => lignesStockees(harness, t)));
    const id = await store.enregistrerAutotest({ paquets: [{ id: "d1", nom: "Cardio" }], total: 12, justes: 9, debut: 1000, fin: 61000 });
    const instant = await store.enregistrerAutotest({ paquets: [], total: 1, justes: 1, debut: 5000, fin: 5000 });
    await f.base.flushLocalWrites();
    const apres = await Promise.all(["cards", "notes", "review_logs"].map((t) => lignesStockees(harness, t)));
    expect(apres).toEqual(avant);
    const rangs = await lignesStockees(harness, "autotests");
    expect(rangs.size).toBe(2);
    expect(rangs.get(id)).toMatchObject({ total: 12, justes: 9, duration_ms: 60000 });
    expect(rangs.get(instant)!.duration_ms).toBeNull();
    expect(store.listerAutotests().map((t) => t.id)).toEqual([id, instant]);
    await store.oublierAutotest(id);
    expect(store.listerAutotests().map((t) => t.id)).toEqual([instant]);
  });
});

describe("self-test mark and sizes", () => {
  it.each<[number, number, number, number, string]>([
    [0, 0, 0, 0, "séance vide"],
    [9, 10, 18, 90, "excellent"],
    [7, 9, 15.6, 78, "solide"],
    [6, 10, 12, 60, "correct"],
    [1, 2, 10, 50, "juste la moyenne"],
    [49, 100, 9.8, 49, "à reprendre"],
  ])("%i right out of %i: %s/20, %s %%, %s", (justes, total, sur20, pourcent, mention) => {
    expect(noteAutotest(justes, total)).toEqual({ sur20, pourcent, mention });
  });

  it.each<[string, number]>([
    ["0", 1],
    ["-3", 1],
    ["abc", 1],
    ["", 1],
    ["900", 500],
    ["41.6", 42],
  ])("typed size %j gives %i", (texte, n) => {
    expect(tailleSaisie(texte)).toBe(n);
  });

  it.each<[string | null, number]>([
    [null, 50],
    ["0", 50],
    ["abc", 50],
    ["12", 12],
    ["-4", 1],
  ])("address size %j gives %i", (texte, n) => {
    expect(tailleParametre(texte)).toBe(n);
  });

  it("splits the decks of an address", () => {
    expect(paquetsParametre(" d1, ,d2 ,")).toEqual(["d1", "d2"]);
    expect(paquetsParametre(null)).toEqual([]);
  });
});
