// Deck deadlines over a real vault: the spread of late cards before the day,
// the caps, the targets (deck, chapter, subject, an exam's subject), the
// exam's moved date, and a card pulled then reviewed that is left alone.
process.env.TZ = "Europe/Paris";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { accesDepuisBase, accesEcheancesDepuisBase, creerEcheances, creerOperationsDecks, repartir } from "../../src/decks";
import { installerTransport } from "../../src/lib/shell";
import { canalEssai, fenetre, horlogeEssai, lignesStockees, nouveauDossier } from "../db/outils";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
beforeAll(async () => {
  harness = await installerHarness();
});
// Each test's writes reach its vault before the next test opens another.
const ouvertes: { base: { flushLocalWrites(): Promise<void>; localWriteError(): unknown } }[] = [];
afterEach(async () => {
  for (const f of ouvertes.splice(0)) {
    await f.base.flushLocalWrites();
    expect(f.base.localWriteError()).toBeNull();
  }
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

const local = (texte: string): number => new Date(texte).getTime();
const JOUR = 86_400_000;

async function vault(maintenant = local("2025-03-10T10:00:00")) {
  const horloge = horlogeEssai(maintenant);
  const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant, canal: canalEssai().canal });
  const etat = await f.base.initLocalDB();
  if (etat.status !== "ready") throw new Error(JSON.stringify(etat));
  ouvertes.push(f);
  const ops = creerOperationsDecks(accesDepuisBase(f.base, { maintenant: horloge.maintenant, hasard: () => 0.5 }));
  const e = creerEcheances(accesEcheancesDepuisBase(f.base, (d) => ops.studyConfigFor(d), horloge.maintenant));
  const ecrire = (t: string, id: string, p: Record<string, unknown>) => f.base.writeRow(t as never, id, p as never);
  let n = 0;
  /** `nombre` reviewed cards in a deck, due from `due` on, one day apart. */
  async function cartes(deck: string, nombre: number, due: number, extra: Record<string, unknown> = {}): Promise<string[]> {
    const ids: string[] = [];
    for (let i = 0; i < nombre; i++) {
      n += 1;
      await ecrire("notes", `n${n}`, { deck_id: deck, type: "basic", fields: {}, ...(extra.source ? { source_document_id: extra.source } : {}) });
      await ecrire("cards", `c${n}`, {
        note_id: `n${n}`,
        template_index: 0,
        state: "review",
        reps: 3,
        due: new Date(due + i * JOUR).toISOString(),
        last_review: new Date(maintenant - 5 * JOUR).toISOString(),
        suspended: false,
      });
      ids.push(`c${n}`);
    }
    return ids;
  }
  const dues = (ids: string[]) => ids.map((id) => f.base.localDB.getSync("cards", id)?.due as string);
  return { f, horloge, ops, e, ecrire, cartes, dues };
}

const parJour = (dues: string[]) => {
  const m = new Map<string, number>();
  for (const d of dues) m.set(d, (m.get(d) ?? 0) + 1);
  return [...m].sort(([a], [b]) => a.localeCompare(b));
};

describe("applying a deadline", () => {
  it("spreads 10 late cards over 3 days at 04:00, latest first, and leaves new, suspended and early cards", async () => {
    const v = await vault();
    await v.ecrire("decks", "d", { name: "D" });
    await v.ecrire("study_config", "g", { deck_id: null, reviews_per_day: null, new_per_day: null });
    const tard = await v.cartes("d", 10, local("2025-04-01T08:00:00"));
    const tot = await v.cartes("d", 1, local("2025-03-11T08:00:00"));
    const suspendue = await v.cartes("d", 1, local("2025-05-01T08:00:00"));
    await v.ecrire("cards", suspendue[0]!, { suspended: true });
    await v.ecrire("notes", "nn", { deck_id: "d", type: "basic", fields: {} });
    await v.ecrire("cards", "neuve", { note_id: "nn", template_index: 0, state: "new", reps: 0, due: new Date(local("2025-06-01T00:00:00")).toISOString() });
    const avant = v.dues([...tot, ...suspendue, "neuve"]);

    const r = await v.e.applyDeadline(["d"], "2025-03-13", local("2025-03-10T10:00:00"));
    expect(r).toEqual({ avancees: 10, refusees: 0, joursRestants: 3, parJour: 4, neuves: 1, neuvesParJour: 1, tenable: true });
    expect(parJour(v.dues(tard))).toEqual([
      [new Date(local("2025-03-11T04:00:00")).toISOString(), 4],
      [new Date(local("2025-03-12T04:00:00")).toISOString(), 3],
      [new Date(local("2025-03-13T04:00:00")).toISOString(), 3],
    ]);
    // The card due latest goes to the first day.
    expect(v.dues([tard[9]!])[0]).toBe(new Date(local("2025-03-11T04:00:00")).toISOString());
    expect(v.dues([...tot, ...suspendue, "neuve"])).toEqual(avant);
    await v.f.base.flushLocalWrites();
    expect((await lignesStockees(harness, "cards")).get(tard[0]!)?.due).toBe(v.dues([tard[0]!])[0]);
  });

  it("keeps the daily review cap: the rest are refused and keep their dates", async () => {
    const v = await vault();
    await v.ecrire("decks", "d", { name: "D" });
    await v.ecrire("study_config", "s", { deck_id: "d", reviews_per_day: 2, new_per_day: 10 });
    const tard = await v.cartes("d", 10, local("2025-04-01T08:00:00"));
    const r = await v.e.applyDeadline(["d"], "2025-03-13", local("2025-03-10T10:00:00"));
    expect(r).toMatchObject({ avancees: 6, refusees: 4, parJour: 2, tenable: false });
    expect(parJour(v.dues(tard)).map(([, n]) => n)).toEqual([2, 2, 2, 1, 1, 1, 1]);
    expect(repartir(10, 3, null)).toEqual([4, 3, 3]);
    expect(repartir(10, 3, 2)).toEqual([2, 2, 2]);
  });

  it("gives the empty report for a deadline today, and writes nothing", async () => {
    const v = await vault();
    await v.ecrire("decks", "d", { name: "D" });
    const tard = await v.cartes("d", 2, local("2025-04-01T08:00:00"));
    const avant = v.dues(tard);
    expect(await v.e.applyDeadline(["d"], "2025-03-10", local("2025-03-10T23:30:00"))).toMatchObject({ joursRestants: 0, avancees: 0, tenable: true });
    expect(v.dues(tard)).toEqual(avant);
  });

  it("counts the days left across the spring change of hour", async () => {
    const v = await vault(local("2025-03-29T22:00:00"));
    await v.ecrire("decks", "d", { name: "D" });
    await v.cartes("d", 1, local("2025-05-01T08:00:00"));
    expect((await v.e.applyDeadline(["d"], "2025-04-01", local("2025-03-29T22:00:00"))).joursRestants).toBe(3);
  });
});

describe("targets", () => {
  it("a subject reaches its own decks, its chapters' decks and decks written from its chapters' documents", async () => {
    const v = await vault();
    await v.ecrire("subjects", "m", { name: "Cardio" });
    await v.ecrire("chapters", "ch", { name: "Valves", subject_id: "m" });
    await v.ecrire("documents", "doc", { title: "Poly", chapter_id: "ch" });
    await v.ecrire("decks", "direct", { name: "1", subject_id: "m" });
    await v.ecrire("decks", "chapitre", { name: "2", chapter_id: "ch" });
    await v.ecrire("decks", "source", { name: "3" });
    await v.ecrire("decks", "ailleurs", { name: "4" });
    await v.cartes("source", 1, local("2025-04-01T08:00:00"), { source: "doc" });
    await v.cartes("ailleurs", 1, local("2025-04-01T08:00:00"));
    expect(v.e.decksForTarget("matiere", "m").sort()).toEqual(["chapitre", "direct", "source"]);
    expect(v.e.decksForTarget("chapitre", "ch").sort()).toEqual(["chapitre", "source"]);
    expect(v.e.decksForTarget("deck", "nope")).toEqual([]);
    expect(v.e.decksForTarget("examen", "nope")).toEqual([]);
  });

  it("an exam target follows its moved event; a past one is skipped; the deadline is set and removed", async () => {
    const v = await vault();
    await v.ecrire("subjects", "m", { name: "Cardio" });
    await v.ecrire("decks", "d", { name: "D", subject_id: "m" });
    await v.ecrire("calendar_events", "ev", { title: "Partiel", starts_at: new Date(local("2025-03-20T09:00:00")).toISOString(), is_exam: true, subject_id: "m" });
    const tard = await v.cartes("d", 3, local("2025-04-01T08:00:00"));
    await v.e.setDeadline("examen", "ev", "2025-03-20");
    expect(v.e.deadlineFor("examen", "ev")).toBe(true);
    // The exam moves to 03-12 in the planner: the deadline follows it.
    await v.ecrire("calendar_events", "ev", { starts_at: new Date(local("2025-03-12T09:00:00")).toISOString() });
    const rapports = await v.e.applyAllDeadlines(local("2025-03-10T10:00:00"));
    expect([...rapports.keys()]).toEqual(["2025-03-12"]);
    expect(v.dues(tard).every((d) => d <= new Date(local("2025-03-12T04:00:00")).toISOString())).toBe(true);
    // Once the exam is past, nothing is applied.
    expect((await v.e.applyAllDeadlines(local("2025-03-13T10:00:00"))).size).toBe(0);
    await v.e.removeDeadline("examen", "ev");
    expect(v.e.listDeadlines()).toEqual([]);
  });

  it("reads a row written before targets existed as its deck's deadline", async () => {
    const v = await vault();
    await v.ecrire("deck_deadlines", "vieux", { deck_id: "d", due_on: "2025-04-02T00:00:00" });
    await v.ecrire("deck_deadlines", "rien", { due_on: "2025-04-02" });
    expect(v.e.listDeadlines()).toEqual([{ id: "vieux", portee: "deck", cibleId: "d", date: "2025-04-02" }]);
    expect(v.e.deckDeadlineMap()).toEqual({ d: "2025-04-02" });
    await v.e.setDeckDeadline("d", "2025-04-05");
    expect(v.e.deckDeadlineMap()).toEqual({ d: "2025-04-05" });
    await v.e.removeDeckDeadline("d");
    expect(v.e.deckDeadlineMap()).toEqual({});
  });
});

describe("a card pulled, then reviewed", () => {
  it("is not pulled again the next day", async () => {
    const v = await vault();
    await v.ecrire("decks", "d", { name: "D" });
    const [c] = await v.cartes("d", 1, local("2025-04-01T08:00:00"));
    await v.e.setDeckDeadline("d", "2025-03-14");
    expect((await v.e.applyAllDeadlines(local("2025-03-10T10:00:00"))).get("2025-03-14")?.avancees).toBe(1);
    // Reviewed the next morning; the scheduler puts it after the deadline again.
    v.horloge.ms = local("2025-03-11T09:00:00");
    const apres = new Date(local("2025-03-25T09:00:00")).toISOString();
    await v.ecrire("cards", c!, { last_review: new Date(v.horloge.ms).toISOString(), due: apres });
    expect((await v.e.applyAllDeadlines(local("2025-03-11T10:00:00"))).get("2025-03-14")?.avancees).toBe(0);
    expect(v.dues([c!])).toEqual([apres]);
    // A new date is a new plan: the card counts again.
    v.horloge.ms = local("2025-03-11T11:00:00");
    await v.e.setDeckDeadline("d", "2025-03-16");
    expect((await v.e.applyAllDeadlines(local("2025-03-11T11:00:00"))).get("2025-03-16")?.avancees).toBe(1);
  });
});
