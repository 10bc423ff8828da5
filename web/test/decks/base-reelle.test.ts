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
