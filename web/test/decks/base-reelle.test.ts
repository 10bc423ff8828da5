// The deck operations over a real window database on the native handlers:
// what a note, a grade, an undo and a burial leave in the vault database,
// and a second window that sees a grade made in the first.
process.env.TZ = "Europe/Paris";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { accesDepuisBase, creerOperationsDecks } from "../../src/decks";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, fenetre, horlogeEssai, lignesStockees, nouveauDossier, type Fenetre } from "../db/outils";

let harness: Harness;
const ouvertes: Fenetre[] = [];

beforeAll(async () => {
  harness = await installerHarness();
});
afterEach(async () => {
  for (const f of ouvertes.splice(0)) await f.base.flushLocalWrites();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

const T = Date.parse("2024-03-31T08:00:00.000Z");

async function deuxFenetres() {
  const horloge = horlogeEssai(T);
  const { canal } = canalEssai();
  const racine = await nouveauDossier(harness);
  const a = fenetre(racine, { maintenant: horloge.maintenant, canal });
  const b = fenetre(racine, { maintenant: horloge.maintenant, canal });
  ouvertes.push(a, b);
  await a.base.initLocalDB();
  await b.base.initLocalDB();
  const hasard = () => 0.5;
  return {
    horloge,
    a,
    b,
    opsA: creerOperationsDecks(accesDepuisBase(a.base, { maintenant: horloge.maintenant, hasard })),
    opsB: creerOperationsDecks(accesDepuisBase(b.base, { maintenant: horloge.maintenant, hasard })),
  };
}

describe("deck operations on the vault database", () => {
  it("a note, a grade and its undo reach the database; the other window's queue follows", async () => {
    const { a, opsA, opsB } = await deuxFenetres();
    await a.base.writeRow("decks", "d1", { name: "Anatomie" });
    expect(await opsA.upsertFlashNote("n1", "d1", "cloze", { text: "{{c1::vague}} et {{c2::cœur}}" })).toBe(2);
    expect(await opsB.buildStudyQueue({ deckId: "d1" })).toHaveLength(1);

    const [premier] = await opsA.buildStudyQueue({ deckId: "d1" });
    const r = (await opsA.reviewCardLocal(premier!.cardId, 3, 2500))!;
    await a.base.flushLocalWrites();
    const cartes = await lignesStockees(harness, "cards");
    expect(cartes.get(premier!.cardId)).toMatchObject({ state: "learning", reps: 1, is_leech: 0, suspended: 0 });
    const logs = await lignesStockees(harness, "review_logs");
    expect(logs.get(r.undo.logId)).toMatchObject({ card_id: premier!.cardId, rating: 3, state_before: "new", duration_ms: 2500 });

    // The other window received the grade: the sibling waits for tomorrow there too.
    expect(await opsB.buildStudyQueue({ deckId: "d1" })).toEqual([]);
    expect(opsB.plafondsDuJour("d1").soeursEnterrees).toBe(1);

    await opsA.undoReviewLocal(r.undo);
    await a.base.flushLocalWrites();
    expect((await lignesStockees(harness, "review_logs")).size).toBe(0);
    expect((await lignesStockees(harness, "cards")).get(premier!.cardId)).toMatchObject({ state: "new", reps: 0 });
    expect(await opsB.buildStudyQueue({ deckId: "d1" })).toHaveLength(1);
  });

  it("a grade on a window whose review logs' id index is not whole stores its log without reading the loaded ids", async () => {
    const { a, opsA } = await deuxFenetres();
    await a.base.writeRow("decks", "d1", { name: "D" });
    for (let i = 0; i < 14; i++) await opsA.upsertFlashNote(`n${i}`, "d1", "basic", { front: `q${i}`, back: "r" });
    const cartes = a.base.localDB.getAllSync("cards").map((c) => c.id).sort();
    for (const id of cartes.slice(0, 2)) await opsA.reviewCardLocal(id, 3, 1000);
    await a.base.flushLocalWrites();

    // A window opened now holds the two logs as loaded rows, their index unbuilt.
    const c = fenetre(a.pont.racine, { maintenant: () => T });
    ouvertes.push(c);
    await c.base.initLocalDB();
    const opsC = creerOperationsDecks(accesDepuisBase(c.base, { maintenant: () => T, hasard: () => 0.5 }));
    const notees = cartes.slice(2);
    const undos = [];
    for (const [i, id] of notees.entries()) undos.push((await opsC.reviewCardLocal(id, ((i % 4) + 1) as 1 | 2 | 3 | 4, 1000))!.undo);
    // Each lookup of an id the index lacks counts; past a few, each builds a
    // slice of it: twelve grades that looked their new log up would have
    // built it whole.
    expect(c.base.localDB.preparerIndex("review_logs", 0)).toBe(false);
    await c.base.flushLocalWrites();
    const logs = await lignesStockees(harness, "review_logs");
    expect(logs.size).toBe(14);
    for (const [i, undo] of undos.entries()) {
      expect(logs.get(undo.logId)).toMatchObject({ card_id: notees[i], rating: (i % 4) + 1, state_before: "new", duration_ms: 1000 });
      expect(c.base.localDB.getSync("review_logs", undo.logId)).toMatchObject({ card_id: notees[i], rating: (i % 4) + 1 });
    }
    // An undo finds the new log and removes it.
    await opsC.undoReviewLocal(undos[0]!);
    await c.base.flushLocalWrites();
    expect((await lignesStockees(harness, "review_logs")).has(undos[0]!.logId)).toBe(false);
  });

  it("burials are kept in the vault's meta table for the day", async () => {
    const { a, opsA, opsB, horloge } = await deuxFenetres();
    await a.base.writeRow("decks", "d1", { name: "D" });
    await opsA.upsertFlashNote("n1", "d1", "basic", { front: "q", back: "r" });
    await opsA.buryNote("n1");
    expect(await a.base.localDB.getMeta("enterrees")).toEqual({ jour: "2024-03-31", noteIds: ["n1"] });
    expect(await opsB.buildStudyQueue({ deckId: "d1" })).toEqual([]);
    horloge.ms = T + 86_400_000;
    expect(await opsB.buildStudyQueue({ deckId: "d1" })).toHaveLength(1);
  });

  it("deleting a deck records the deck and its notes in the deletion log", async () => {
    const { a, opsA } = await deuxFenetres();
    await a.base.writeRow("decks", "d1", { name: "D" });
    await opsA.upsertFlashNote("n1", "d1", "basic_reversed", { front: "q", back: "r" });
    await opsA.removeDeckCascade("d1");
    const journal = await a.base.lireSuppressions();
    expect(Object.keys(journal).sort()).toEqual(["d1", "n1"]);
    expect(journal.n1).toMatchObject({ t: "notes", deck: "d1" });
    await a.base.flushLocalWrites();
    expect((await lignesStockees(harness, "cards")).size).toBe(0);
  });
});
