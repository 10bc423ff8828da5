// The library's rules over a real local database (the harness's vault): the
// card statistics of each subject from the stored rows, the recent documents
// list, and creating a tree row after the equivalence check, with the real
// label matcher and the data facade.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { creerAvecEquivalence, statutMatiere, type ServicesCreation } from "../../src/cours/bibliotheque";
import {
  ajouterRecent,
  finDuJourLocal,
  lireRecents,
  recentsAffiches,
  statistiquesMatieres,
  type Recent,
} from "../../src/cours/bibliotheque/regles";
import type { DemandeChoix, DemandeConfirmation } from "../../src/lib/dialogues";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { accesArbreDe, creerArbre } from "../../src/sync";
import { libelleDe } from "../../src/lib/libelles";
import { installerHarness, type Harness } from "../harness";
import { JOUR, MAINTENANT, facadeEssai, iso, type FacadeEssai } from "../api/outils";

let harness: Harness;
let e: FacadeEssai;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  langueDEssai("fr");
  e = await facadeEssai(harness);
});
afterEach(async () => {
  await e.base.flushLocalWrites();
  expect(e.base.localWriteError()).toBeNull();
  langueDEssai(null);
});

const tables = () => ({
  chapters: e.base.localDB.getAllSync("chapters"),
  documents: e.base.localDB.getAllSync("documents"),
  decks: e.base.localDB.getAllSync("decks"),
  notes: e.base.localDB.getAllSync("notes"),
  cards: e.base.localDB.getAllSync("cards"),
});

describe("card statistics of the subjects", () => {
  type Carte = { state: string; due?: number; scheduled_days?: number; suspended?: boolean };
  const FIN = finDuJourLocal(MAINTENANT);

  /** A subject with one deck (through its chapter) and one note per card. */
  async function matiereAvec(cartes: readonly Carte[]): Promise<string> {
    const y = await e.api.createYear("DFGSM2");
    const s = await e.api.createSemester(y.id, "S1");
    const m = await e.api.createSubject(s.id, "Anatomie");
    const c = await e.api.createChapter(m.id, "Thorax");
    await e.base.writeRow("decks", "k1", { name: "Paquet", chapter_id: c.id });
    for (const [i, carte] of cartes.entries()) {
      await e.base.writeRow("notes", `n${i}`, { deck_id: "k1", type: "basic", fields: { front: `q${i}`, back: "r" } });
      await e.base.writeRow("cards", `c${i}`, {
        note_id: `n${i}`,
        template_index: 0,
        state: carte.state,
        due: iso(carte.due ?? MAINTENANT),
        scheduled_days: carte.scheduled_days ?? 0,
        suspended: carte.suspended ?? false,
      });
    }
    return m.id;
  }

  it.each<[string, Carte[], Record<string, number>, string]>([
    ["three new cards", [{ state: "new" }, { state: "new" }, { state: "new" }], { total: 3, neuves: 3, aRevoir: 0 }, "nouvelles:3"],
    [
      "one card due today among others",
      [{ state: "review", due: MAINTENANT - JOUR, scheduled_days: 3 }, { state: "review", due: MAINTENANT + 5 * JOUR, scheduled_days: 5 }],
      { total: 2, jeunes: 2, aRevoir: 1 },
      "aRevoir:1",
    ],
    [
      "suspended cards left out",
      [{ state: "new" }, { state: "review", due: MAINTENANT - JOUR, suspended: true }],
      { total: 1, neuves: 1, aRevoir: 0 },
      "nouvelles:1",
    ],
    [
      "21 days is mature, 20 young, learning and relearning together",
      [
        { state: "review", due: MAINTENANT + 30 * JOUR, scheduled_days: 21 },
        { state: "review", due: MAINTENANT + 30 * JOUR, scheduled_days: 20 },
        { state: "learning", due: MAINTENANT + 30 * JOUR },
        { state: "relearning", due: MAINTENANT + 30 * JOUR },
      ],
      { total: 4, mures: 1, jeunes: 1, apprentissage: 2, aRevoir: 0 },
      "aJour",
    ],
  ])("%s", async (_cas, cartes, attendu, statut) => {
    const m = await matiereAvec(cartes);
    const s = statistiquesMatieres(tables(), FIN).get(m)!;
    expect(s).toMatchObject(attendu);
    // The facade's answer, kept from its per-deck counters, is the same.
    expect((await e.api.subjectStats(FIN))[m]).toEqual(s);
    const st = statutMatiere(s);
    expect("n" in st ? `${st.cle}:${st.n}` : st.cle).toBe(statut);
  });

  it("follows grades, suspensions and notes moved to another subject's deck as a recount from the rows would", async () => {
    const m = await matiereAvec([{ state: "new" }, { state: "new" }, { state: "review", due: MAINTENANT + JOUR, scheduled_days: 30 }]);
    const s = (await e.api.tree()).years[0]!.semesters[0]!.id;
    const autre = await e.api.createSubject(s, "Physiologie");
    await e.base.writeRow("decks", "k2", { name: "Autre", subject_id: autre.id });
    const pareil = async () => {
      await e.api.subjectStats(FIN); // the counters follow each change as it comes
      expect(await e.api.subjectStats(FIN)).toEqual(Object.fromEntries(statistiquesMatieres(tables(), FIN)));
    };
    await pareil();
    await e.base.writeRow("cards", "c0", { state: "learning", due: iso(MAINTENANT + 60_000) });
    await pareil();
    await e.base.writeRow("cards", "c2", { state: "review", due: iso(MAINTENANT - JOUR), scheduled_days: 12 });
    await pareil();
    await e.base.writeRow("cards", "c1", { suspended: true });
    await pareil();
    await e.base.writeRow("notes", "n2", { deck_id: "k2" });
    await pareil();
    expect((await e.api.subjectStats(FIN))[autre.id]).toMatchObject({ total: 1, jeunes: 1, aRevoir: 1 });
    expect((await e.api.subjectStats(FIN))[m]).toMatchObject({ total: 1, apprentissage: 1, aRevoir: 1 });
  });

  it("counts documents of the subject and of its groups, and a subject without cards by its documents", async () => {
    const y = await e.api.createYear("DFGSM2");
    const s = await e.api.createSemester(y.id, "S1");
    const m = await e.api.createSubject(s.id, "Anatomie");
    const vide = await e.api.createSubject(s.id, "Histologie");
    const c = await e.api.createChapter(m.id, "Thorax");
    await e.base.writeRow("documents", "d1", { title: "Sans groupe", subject_id: m.id });
    await e.base.writeRow("documents", "d2", { title: "Dans le groupe", chapter_id: c.id });
    await e.base.writeRow("documents", "d3", { title: "Supprimé", chapter_id: c.id });
    await e.base.removeRow("documents", "d3");
    const stats = statistiquesMatieres(tables(), FIN);
    expect(stats.get(m.id)?.polys).toBe(2);
    expect(statutMatiere(stats.get(m.id)!).cle).toBe("sansCartes");
    expect(stats.get(vide.id)).toBeUndefined();
  });

  it("in Europe/Paris, counts a card due at 23:59:59.999 today and not one due at the next midnight", () => {
    const avant = process.env.TZ;
    process.env.TZ = "Europe/Paris";
    try {
      // 10 March 2025, 12:00 UTC is 13:00 in Paris; the day ends at 22:59:59.999 UTC.
      const fin = finDuJourLocal(MAINTENANT);
      expect(new Date(fin).toISOString()).toBe("2025-03-10T22:59:59.999Z");
      const rangee = (id: string, due: string) => ({ id, note_id: id, state: "review", due, scheduled_days: 2 });
      const stats = statistiquesMatieres(
        {
          chapters: [],
          documents: [],
          decks: [{ id: "k", subject_id: "m" }],
          notes: [{ id: "a", deck_id: "k" }, { id: "b", deck_id: "k" }],
          cards: [rangee("a", "2025-03-10T22:59:59.999Z"), rangee("b", "2025-03-10T23:00:00.000Z")],
        },
        fin,
      );
      expect(stats.get("m")).toMatchObject({ total: 2, aRevoir: 1 });
    } finally {
      if (avant === undefined) delete process.env.TZ;
      else process.env.TZ = avant;
    }
  });
});

describe("recent documents", () => {
  const r = (doc: string, groupe = "g1"): Recent => ({ doc, groupe });

  it.each<[string, Recent[], Recent, string[]]>([
    ["a fifth document pushes the oldest out", [r("d4"), r("d3"), r("d2"), r("d1")], r("d5"), ["d5", "d4", "d3", "d2"]],
    ["the same document moves to the front", [r("d3"), r("d2"), r("d1")], r("d1", "g2"), ["d1", "d3", "d2"]],
    ["into an empty list", [], r("d1"), ["d1"]],
  ])("%s", (_cas, liste, entree, attendu) => {
    const apres = ajouterRecent(liste, entree);
    expect(apres.map((x) => x.doc)).toEqual(attendu);
    expect(apres[0]).toEqual(entree);
  });

  it.each<[string, unknown, Recent[]]>([
    ["a damaged value", "{pas du json", []],
    ["not an array", { doc: "d1", groupe: "g1" }, []],
    ["entries without text fields", [r("d1"), { doc: 3, groupe: "g" }, null, "d2", { doc: "d3" }], [r("d1")]],
  ])("reads %s as what it holds of valid entries", (_cas, stocke, attendu) => {
    expect(lireRecents(stocke)).toEqual(attendu);
  });

  it("lists only documents that still exist, in their current group, and none without group", async () => {
    const y = await e.api.createYear("DFGSM2");
    const s = await e.api.createSemester(y.id, "S1");
    const m = await e.api.createSubject(s.id, "Anatomie");
    const g1 = await e.api.createChapter(m.id, "Thorax");
    const g2 = await e.api.createChapter(m.id, "Abdomen");
    for (const id of ["d1", "d2", "d3", "d4"]) await e.base.writeRow("documents", id, { title: `Poly ${id}`, chapter_id: g1.id, subject_id: m.id });
    await e.api.updateDocument("d2", { chapterId: g2.id });
    await e.api.updateDocument("d3", { chapterId: null });
    await e.base.removeRow("documents", "d4");
    const stockes = [r("d1", g1.id), r("d2", g1.id), r("d3", g1.id), r("d4", g1.id)];
    const { documents } = await e.api.listDocuments();
    expect(recentsAffiches(stockes, documents)).toEqual([
      { doc: "d1", groupe: g1.id, titre: "Poly d1" },
      { doc: "d2", groupe: g2.id, titre: "Poly d2" },
    ]);
  });
});

describe("creating a tree row after the equivalence check", () => {
  interface Questions {
    confirmations: DemandeConfirmation[];
    choix: DemandeChoix<unknown>[];
  }

  function services(reponseChoix: unknown): ServicesCreation & Questions {
    const arbre = creerArbre(accesArbreDe(e.base));
    const q: Questions = { confirmations: [], choix: [] };
    return {
      ...q,
      equivalentExistant: (t, p, l) => arbre.equivalentExistant(t, p, l),
      libelleDe,
      confirmer: async (d) => (q.confirmations.push(d as DemandeConfirmation), true),
      choisir: async <V,>(d: DemandeChoix<V>) => (q.choix.push(d as DemandeChoix<unknown>), reponseChoix as V | null),
      get confirmations() {
        return q.confirmations;
      },
      get choix() {
        return q.choix;
      },
    };
  }

  async function semestre(): Promise<string> {
    const y = await e.api.createYear("DFGSM2 2025-2026");
    return (await e.api.createSemester(y.id, "S1")).id;
  }

  const noms = async (semesterId: string) =>
    (await e.api.tree()).years.flatMap((a) => a.semesters).find((s) => s.id === semesterId)!.subjects.map((m) => m.name);

  it("announces an equal sibling and creates nothing", async () => {
    const s = await semestre();
    await e.api.createSubject(s, "Anatomie");
    const sv = services("autre");
    const issue = await creerAvecEquivalence(sv, "subjects", s, "anatomie", (n) => e.api.createSubject(s, n));
    expect(issue).toBe("existant");
    expect(sv.confirmations.map((c) => c.title)).toEqual(["« Anatomie » existe déjà"]);
    expect(sv.confirmations[0]!.message).toContain("« anatomie » et « Anatomie » désignent la même matière.");
    expect(sv.choix).toEqual([]);
    expect(await noms(s)).toEqual(["Anatomie"]);
  });

  it.each<[string, unknown, string[]]>([
    ["the same: nothing is created", "meme", ["Cardiologie"]],
    ["another: it is created beside", "autre", ["Cardiologie", "Cardiologi"]],
    ["closed: nothing is created", null, ["Cardiologie"]],
  ])("asks about a probable sibling; answered %s", async (_cas, reponse, attendu) => {
    const s = await semestre();
    await e.api.createSubject(s, "Cardiologie");
    const sv = services(reponse);
    await creerAvecEquivalence(sv, "subjects", s, "Cardiologi", (n) => e.api.createSubject(s, n));
    expect(sv.choix.map((c) => c.title)).toEqual(["Tu as déjà « Cardiologie »"]);
    expect(sv.choix[0]!.message).toBe(
      "Est-ce la même matière que « Cardiologi » ? Si oui, rien n'est créé et tu retrouves « Cardiologie ». Sinon, « Cardiologi » est créé à côté.",
    );
    expect(sv.choix[0]!.options.map((o) => o.libelle)).toEqual(["Oui, c'est « Cardiologie »", "Non, créer « Cardiologi »"]);
    expect(sv.confirmations).toEqual([]);
    expect(await noms(s)).toEqual(attendu);
  });

  it("creates at once when nothing is equivalent, and checks years across the whole tree", async () => {
    const sv = services(null);
    expect(await creerAvecEquivalence(sv, "academic_years", null, "DFGSM3 2026-2027", (l) => e.api.createYear(l))).toBe("cree");
    expect(await creerAvecEquivalence(sv, "academic_years", null, "DFGSM3 2026-2027", (l) => e.api.createYear(l))).toBe("existant");
    expect(sv.confirmations).toHaveLength(1);
    expect((await e.api.tree()).years.map((a) => a.label)).toEqual(["DFGSM3 2026-2027"]);
  });
});
