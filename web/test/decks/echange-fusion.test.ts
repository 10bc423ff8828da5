// The progression merges over small fixtures: what is matched, created,
// kept or retired, and that applying a merge's rows then merging the same
// file again writes nothing.
import { describe, expect, it, vi } from "vitest";
import { LIGNES_PAR_TRANCHE } from "../../src/decks/echange/lecture";
import {
  cleDeContenu,
  fusionnerProgression,
  mergeMethodeJ,
  retirerSourcesLocales,
  type Ecriture,
  type FichierAFusionner,
  type Ligne,
  type LignesLocales,
  type LignesLocalesJ,
} from "../../src/decks/echange";

const T0 = "2025-01-01T10:00:00.000Z";
const T1 = "2025-01-02T10:00:00.000Z";
const T2 = "2025-01-03T10:00:00.000Z";
const T3 = "2025-01-04T10:00:00.000Z";

const deck = (id: string, name: string, u = T0, extra: Ligne = {}): Ligne => ({
  id, name, updated_at: u, deleted_at: null, is_dynamic: false, position: 0, ...extra,
});
const note = (id: string, deck_id: string, fields: Ligne, u = T0, type = "basic"): Ligne => ({
  id, deck_id, type, fields, updated_at: u, deleted_at: null,
});
const carte = (id: string, note_id: string, template_index: number, extra: Ligne = {}): Ligne => ({
  id, note_id, template_index, state: "review", due: T3, stability: 3, difficulty: 5, elapsed_days: 1,
  scheduled_days: 2, reps: 1, lapses: 0, last_review: T0, is_leech: false, suspended: false, updated_at: T0,
  deleted_at: null, ...extra,
});
const vide = (): LignesLocales => ({
  decks: [], notes: [], cards: [], review_logs: [], study_config: [], deck_deadlines: [], supprimesIci: new Set(),
});
const fichier = (f: Partial<FichierAFusionner>): FichierAFusionner => ({
  portee: "deck", decks: [], notes: [], cards: [], review_logs: [], study_config: [], deck_deadlines: [], ...f,
});
let compteur = 0;
const options = { nouvelId: () => `neuf-${++compteur}`, maintenant: T3 };

/** The local rows after writing `ecritures` (by id) and deleting `retirees`. */
function appliquer<L extends object>(locales: L, ecritures: Ecriture[], retirees: string[] = []): L {
  const copie = { ...locales } as Record<string, unknown>;
  for (const { table, ligne } of ecritures) {
    const lignes = [...((copie[table] as Ligne[] | undefined) ?? [])];
    const i = lignes.findIndex((l) => l.id === ligne.id);
    const pleine = { deleted_at: null, ...ligne };
    if (i >= 0) lignes[i] = pleine;
    else lignes.push(pleine);
    copie[table] = lignes;
  }
  if (retirees.length > 0) {
    copie.cards = (copie.cards as Ligne[]).map((c) => (retirees.includes(c.id as string) ? { ...c, deleted_at: T3 } : c));
  }
  return copie as L;
}
const ecrites = (r: { ecritures: Ecriture[] }, table: string): Ligne[] =>
  r.ecritures.filter((e) => e.table === table).map((e) => e.ligne);

describe("content key and local sources", () => {
  it.each([
    ["case, accents, spacing and key order", { front: "Électron  Libre", back: "x" }, { back: "X", front: "electron libre" }, true],
    ["tags", { front: "a", tags: ["x"] }, { front: "a", tags: ["y"] }, true],
    ["a device-local picture source", { front: '<img data-mkey="img:a.png" src="velunara-asset://v/a.png">' }, { front: '<img data-mkey="img:a.png">' }, true],
    ["different words", { front: "a" }, { front: "b" }, false],
    ["array order", { l: ["a", "b"] }, { l: ["b", "a"] }, false],
  ])("%s", (_nom, a, b, egales) => {
    expect(cleDeContenu("basic", a) === cleDeContenu("basic", b)).toBe(egales);
  });

  it("drops only the sources that mean something on this device", () => {
    const avant = {
      a: '<p><img src="file:///x.png" alt="1"><img src="https://e.org/y.png"><img src="/abs.png"></p>',
      b: [{ c: "<img data-mkey='img:k.png' src='blob:z'>" }],
      n: 3,
    };
    expect(retirerSourcesLocales(avant)).toEqual({
      a: '<p><img alt="1"><img src="https://e.org/y.png"><img></p>',
      b: [{ c: "<img data-mkey='img:k.png'>" }],
      n: 3,
    });
  });
});

describe("fusionnerProgression", () => {
  it("matches decks by id and by folded name, creates the others after the highest position", async () => {
    const locales = { ...vide(), decks: [deck("d1", "Cardio", T0, { position: 4 }), deck("d2", "Pneumo Étoile", T0, { position: 2 })] };
    const r = await fusionnerProgression(
      locales,
      fichier({
        decks: [
          deck("d1", "Cardiologie", T1, { badge: "B" }),
          deck("autre", "pneumo  etoile"),
          deck("d9", "Neuro", T0, { rangement: ["2025", "S1", "Neuro"], subject_id: "s", chapter_id: "c" }),
        ],
      }),
      options,
    );
    expect(r.bilan.decksFusionnes).toEqual(["Cardiologie", "Pneumo Étoile"]);
    expect(r.bilan.decksCrees).toEqual(["Neuro"]);
    expect(r.rangements).toEqual([{ deckId: "d9", segments: ["2025", "S1", "Neuro"] }]);
    const [renomme, cree] = ecrites(r, "decks");
    expect(renomme).toMatchObject({ id: "d1", name: "Cardiologie", badge: "B", badge_couleur: null, position: 4, updated_at: T1 });
    expect(cree).toMatchObject({ id: "d9", position: 5, subject_id: null, chapter_id: null, is_dynamic: false });
    expect(cree).not.toHaveProperty("rangement");
  });

  it("in a deck matched by name, two equal file notes meet one local note: one matched, one created", async () => {
    const locales = { ...vide(), decks: [deck("ici", "Cardio")], notes: [note("n-ici", "ici", { front: "Cœur", back: "pompe" })] };
    const r = await fusionnerProgression(
      locales,
      fichier({
        decks: [deck("la", "cardio")],
        notes: [note("n1", "la", { front: "cœur", back: "Pompe" }, T2), note("n2", "la", { front: "Cœur", back: "pompe" }, T2)],
      }),
      options,
    );
    expect(ecrites(r, "notes").map((n) => [n.id, n.deck_id])).toEqual([["n2", "ici"]]);
    expect(r.bilan.notesAjoutees).toBe(1);
  });

  it("in a deck matched by id, notes are matched by id only", async () => {
    const locales = { ...vide(), decks: [deck("d", "Cardio")], notes: [note("n-ici", "d", { front: "a", back: "b" })] };
    const r = await fusionnerProgression(locales, fichier({ decks: [deck("d", "Cardio")], notes: [note("n-la", "d", { front: "a", back: "b" })] }), options);
    expect(ecrites(r, "notes").map((n) => n.id)).toEqual(["n-la"]);
  });

  it("a card reviewed later here keeps its memory and takes only suspended from a newer file row", async () => {
    const locales = {
      ...vide(),
      decks: [deck("d", "D")],
      notes: [note("n", "d", { front: "a", back: "b" })],
      cards: [carte("c", "n", 0, { last_review: T2, reps: 7, updated_at: T1 })],
    };
    const r = await fusionnerProgression(
      locales,
      fichier({ decks: [deck("d", "D")], notes: [note("n", "d", { front: "a", back: "b" })], cards: [carte("c", "n", 0, { last_review: T1, reps: 2, suspended: true, updated_at: T3 })] }),
      options,
    );
    expect(ecrites(r, "cards")).toEqual([expect.objectContaining({ id: "c", reps: 7, last_review: T2, suspended: true, updated_at: T3 })]);
    expect(r.bilan.cartesAvancees).toBe(0);
  });

  it("a card whose memory comes from the file while its own clock is later moves its clock on, once", async () => {
    const locales = {
      ...vide(),
      decks: [deck("d", "D")],
      notes: [note("n", "d", { front: "a", back: "b" })],
      cards: [carte("c", "n", 0, { last_review: T0, reps: 1, updated_at: T3 })],
    };
    const f = fichier({
      decks: [deck("d", "D")],
      notes: [note("n", "d", { front: "a", back: "b" })],
      cards: [carte("c", "n", 0, { last_review: T2, reps: 5, stability: undefined, updated_at: T2 })],
    });
    const r = await fusionnerProgression(locales, f, options);
    const [c] = ecrites(r, "cards");
    expect(c).toMatchObject({ reps: 5, last_review: T2, stability: null });
    expect(c.updated_at).toBe(new Date(Date.parse(T3) + 1).toISOString());
    expect(r.bilan.cartesAvancees).toBe(1);
    expect((await fusionnerProgression(appliquer(locales, r.ecritures), f, options)).ecritures).toEqual([]);
  });

  it("a cloze removed there retires its card here; one added there gets a card, new when the file has none", async () => {
    const locales = {
      ...vide(),
      decks: [deck("d", "D")],
      notes: [note("n", "d", { text: "{{c1::a}} {{c2::b}}" }, T0, "cloze")],
      cards: [carte("k1", "n", 0), carte("k2", "n", 1)],
    };
    const r = await fusionnerProgression(
      locales,
      fichier({ decks: [deck("d", "D")], notes: [note("n", "d", { text: "{{c1::a}} {{c3::c}}" }, T1, "cloze")], cards: [carte("k1", "n", 0)] }),
      options,
    );
    // c2 (index 1) is now c3: the index stays expected; a note losing its
    // second cloze altogether retires that card.
    expect(r.cartesRetirees).toEqual([]);
    const r2 = await fusionnerProgression(
      locales,
      fichier({ decks: [deck("d", "D")], notes: [note("n", "d", { text: "{{c1::a}}" }, T1, "cloze")], cards: [] }),
      options,
    );
    expect(r2.cartesRetirees).toEqual(["k2"]);
    const r3 = await fusionnerProgression(
      locales,
      fichier({ decks: [deck("d", "D")], notes: [note("n", "d", { text: "{{c1::a}} {{c2::b}} {{c4::d}}" }, T1, "cloze")], cards: [] }),
      options,
    );
    expect(ecrites(r3, "cards")).toEqual([expect.objectContaining({ note_id: "n", template_index: 2, state: "new", reps: 0, updated_at: T3 })]);
    expect(r3.bilan.cartesAjoutees).toBe(1);
    expect(r.bilan.notesMisesAJour).toBe(1);
  });

  it("never adds a log present here, even deleted; drops logs of unmapped cards", async () => {
    const locales = {
      ...vide(),
      decks: [deck("d", "D")],
      notes: [note("n", "d", { front: "a", back: "b" })],
      cards: [carte("c", "n", 0)],
      review_logs: [{ id: "r1", card_id: "c", deleted_at: T1 }],
    };
    const r = await fusionnerProgression(
      locales,
      fichier({
        decks: [deck("d", "D")],
        notes: [note("n", "d", { front: "a", back: "b" })],
        cards: [carte("c", "n", 0)],
        review_logs: [{ id: "r1", card_id: "c" }, { id: "r2", card_id: "c" }, { id: "r3", card_id: "ailleurs" }],
      }),
      options,
    );
    expect(ecrites(r, "review_logs").map((l) => l.id)).toEqual(["r2"]);
  });

  it.each([
    ["tout", ["global", "par-deck"]],
    ["deck", ["par-deck"]],
  ])("study settings with portee %s", async (portee, ids) => {
    const r = await fusionnerProgression(
      { ...vide(), decks: [deck("d", "D")] },
      fichier({
        portee,
        decks: [deck("d", "D")],
        study_config: [
          { id: "global", deck_id: null, updated_at: T1 },
          { id: "par-deck", deck_id: "d", updated_at: T1 },
          { id: "orphelin", deck_id: "absent", updated_at: T1 },
        ],
      }),
      options,
    );
    expect(ecrites(r, "study_config").map((l) => l.id)).toEqual(ids);
  });

  it("keeps the local settings and deadline when as recent, else writes the file's under the local id", async () => {
    const locales = {
      ...vide(),
      decks: [deck("d", "D"), deck("e", "E")],
      study_config: [{ id: "loc-d", deck_id: "d", updated_at: T2, deleted_at: null }, { id: "loc-e", deck_id: "e", updated_at: T0, deleted_at: null }],
      deck_deadlines: [{ id: "dl", deck_id: "d", due_on: "2025-06-01", updated_at: T0, deleted_at: null }],
    };
    const r = await fusionnerProgression(
      locales,
      fichier({
        decks: [deck("d", "D"), deck("e", "E")],
        study_config: [{ id: "f-d", deck_id: "d", updated_at: T1 }, { id: "f-e", deck_id: "e", updated_at: T1 }],
        deck_deadlines: [{ id: "f-dl", deck_id: "d", due_on: "2025-07-01", updated_at: T1 }],
      }),
      options,
    );
    expect(ecrites(r, "study_config").map((l) => [l.id, l.deck_id])).toEqual([["loc-e", "e"]]);
    expect(ecrites(r, "deck_deadlines")).toEqual([
      expect.objectContaining({ id: "dl", deck_id: "d", cible_kind: "deck", cible_id: "d", due_on: "2025-07-01" }),
    ]);
  });

  it("skips a deck deleted here with everything in it, merges it with restaurer, and reports deletions there", async () => {
    const locales = {
      ...vide(),
      decks: [deck("vivant", "V")],
      notes: [note("nv", "vivant", { front: "x", back: "y" })],
      supprimesIci: new Set(["mort"]),
    };
    const f = fichier({
      decks: [deck("mort", "M")],
      notes: [note("nm", "mort", { front: "a", back: "b" }), note("orph", "jamais", { front: "a", back: "b" })],
      cards: [carte("cm", "nm", 0)],
      supprimes: { decks: ["vivant", "inconnu"], notes: ["nv"] },
    });
    const r = await fusionnerProgression(locales, f, options);
    expect(r.ecritures).toEqual([]);
    expect(r.bilan.supprimesIci.decks).toEqual(["mort"]);
    expect(r.bilan.ecartees).toEqual([{ raison: "note sans deck dans le fichier", nombre: 1 }]);
    expect(r.bilan.supprimesLaBas).toEqual({ decks: ["vivant"], notes: ["nv"] });
    const restaure = await fusionnerProgression(locales, f, { ...options, restaurer: true });
    expect(restaure.ecritures.map((e) => `${e.table}:${e.ligne.id}`)).toEqual(["decks:mort", "notes:nm", "cards:cm"]);
  });

  it("a full file applied to an empty device then merged again writes nothing", async () => {
    const f = fichier({
      portee: "tout",
      decks: [deck("d", "D", T1, { rangement: [] }), deck("e", "E", T1)],
      notes: [note("n1", "d", { front: "a", back: "b" }, T1, "basic_reversed"), note("n2", "e", { text: "{{c1::x}} {{c2::y}}" }, T1, "cloze")],
      cards: [carte("c1", "n1", 0), carte("c2", "n1", 1, { last_review: T2 }), carte("c3", "n2", 1)],
      review_logs: [{ id: "r", card_id: "c2", updated_at: T2 }],
      study_config: [{ id: "g", deck_id: null, updated_at: T1 }],
      deck_deadlines: [{ id: "dl", deck_id: "e", due_on: "2025-06-01", updated_at: T1 }],
    });
    const premier = await fusionnerProgression(vide(), f, options);
    expect(premier.bilan).toMatchObject({ notesAjoutees: 2, cartesAjoutees: 4, revisionsAjoutees: 1 });
    const apres = appliquer(vide(), premier.ecritures);
    const second = await fusionnerProgression(apres, f, options);
    expect(second.ecritures).toEqual([]);
    expect(second.cartesRetirees).toEqual([]);
  });

  it("gives the event loop back between slices of a long file", async () => {
    const n = 2 * LIGNES_PAR_TRANCHE + 1;
    const f = fichier({ decks: [deck("d", "D")], notes: Array.from({ length: n }, (_, i) => note(`n${i}`, "ailleurs", { front: `q${i}`, back: "r" })) });
    const ticks: boolean[] = [];
    let fini = false;
    for (let i = 0; i < 2; i++) setTimeout(() => ticks.push(fini), 0);
    const r = await fusionnerProgression(vide(), f, options).finally(() => (fini = true));
    expect(ticks).toEqual([false, false]);
    expect(r.bilan.ecartees).toEqual([{ raison: "note sans deck dans le fichier", nombre: n }]);
  });

  it("gives the event loop back once a slice has run its time, however few rows it held", async () => {
    // Fewer rows than a slice's count, each note worked out into its cards:
    // a clock that moves 10 ms at every look spends a slice's time early.
    const n = LIGNES_PAR_TRANCHE / 8;
    const notes = Array.from({ length: n }, (_, i) => note(`n${i}`, "d", { front: `q${i}`, back: "r" }));
    const f = fichier({ decks: [deck("d", "D")], notes });
    let t = performance.now();
    const horloge = vi.spyOn(performance, "now").mockImplementation(() => (t += 10));
    const ticks: boolean[] = [];
    let fini = false;
    setTimeout(() => ticks.push(fini), 0);
    try {
      const r = await fusionnerProgression(vide(), f, options).finally(() => (fini = true));
      expect(r.bilan).toMatchObject({ notesAjoutees: n, cartesAjoutees: n });
    } finally {
      horloge.mockRestore();
    }
    expect(ticks).toEqual([false]);
  });
});

const videJ = (): LignesLocalesJ => ({
  subjects: [{ id: "s", name: "Cardiologie", deleted_at: null }],
  chapters: [{ id: "ch", name: "Valves", subject_id: "s", deleted_at: null }],
  documents: [],
  j_suivis: [], j_passages: [], j_reglages: [], doc_passes: [], seances: [],
  supprimesIci: new Set(),
});
const suiviPoly = {
  id: "j1", cible_kind: "poly", cible_id: "doc-la", updated_at: T1, sequence: [0, 1, 3],
  lieu: { matiere: "cardiologie", chapitre: "valves", poly: "Poly Mitral" },
};

describe("mergeMethodeJ", () => {
  it("a course on a document absent here counts as not found, and is picked up once the document exists", async () => {
    const methode = { suivis: [suiviPoly], passages: [{ id: "p1", suivi_id: "j1", rank: 1, done_on: "2025-01-02", updated_at: T1 }] };
    const absent = mergeMethodeJ(videJ(), methode, options);
    expect(absent.ecritures).toEqual([]);
    expect(absent.bilan.introuvables).toBe(1);
    const locales = { ...videJ(), documents: [{ id: "doc-ici", title: "poly mitral", chapter_id: "ch", deleted_at: null }] };
    const present = mergeMethodeJ(locales, methode, options);
    expect(ecrites(present, "j_suivis")).toEqual([
      expect.objectContaining({ id: "j1", cible_id: "doc-ici", subject_id: "s", sequence: [0, 1, 3] }),
    ]);
    expect(ecrites(present, "j_passages")).toEqual([expect.objectContaining({ id: "p1", suivi_id: "j1", rank: 1 })]);
    expect(present.bilan).toMatchObject({ suivisAjoutes: 1, passagesAjoutes: 0, introuvables: 0 });
    expect(mergeMethodeJ(appliquer(locales, present.ecritures), methode, options).ecritures).toEqual([]);
  });

  it("reading rounds go after the local ones, and come back as nothing on a second import", async () => {
    const locales = {
      ...videJ(),
      documents: [{ id: "doc", title: "Poly Mitral", chapter_id: "ch", deleted_at: null }],
      j_suivis: [{ id: "j1", cible_kind: "poly", cible_id: "doc", updated_at: T1, deleted_at: null }],
      doc_passes: [{ id: "r-ici", document_id: "doc", rank: 1, done_at: T0, deleted_at: null }],
    };
    const deux = mergeMethodeJ(locales, {
      suivis: [suiviPoly],
      ronds: [{ suivi_id: "j1", rank: 2, done_at: T2 }, { suivi_id: "j1", rank: 1, done_at: T1, minutes: 20 }],
    }, options);
    expect(ecrites(deux, "doc_passes").map((r) => [r.rank, r.done_at])).toEqual([[2, T2]]);

    // Ranks with a gap: without the same-instant check every import added a round.
    const avecTrou = { suivis: [suiviPoly], ronds: [{ suivi_id: "j1", rank: 5, done_at: T3 }] };
    const premier = mergeMethodeJ(locales, avecTrou, options);
    expect(ecrites(premier, "doc_passes").map((r) => r.rank)).toEqual([2]);
    expect(mergeMethodeJ(appliquer(locales, premier.ecritures), avecTrou, options).ecritures).toEqual([]);
  });

  it("matches item courses by folded label and subject, pins sessions, keeps a newer local pin, reports stops", async () => {
    const locales = {
      ...videJ(),
      j_suivis: [
        { id: "loc", cible_kind: "item", cible_id: null, label: "ECG", subject_id: "s", updated_at: T0, deleted_at: null },
        { id: "arrete", cible_kind: "item", label: "x", subject_id: null, updated_at: T0, deleted_at: null },
      ],
      seances: [{ id: "p-loc", kind: "j", j_ref: "loc:2", pinned: true, updated_at: T3, title: "mine", deleted_at: null }],
      supprimesIci: new Set(["mort"]),
    };
    const r = mergeMethodeJ(locales, {
      suivis: [
        { id: "la", cible_kind: "item", label: " ecg ", updated_at: T1, lieu: { matiere: "Cardiologie" } },
        { id: "mort", cible_kind: "item", label: "y", updated_at: T1, lieu: {} },
      ],
      places: [
        { suivi_id: "la", rank: 1, day: "2025-02-01T00:00", start_min: 600, updated_at: T1 },
        { suivi_id: "la", rank: 2, day: "2025-02-02", updated_at: T1 },
      ],
      reglages: { id: "rg-la", sequence: [0, 1], updated_at: T1 },
      arretes: ["arrete", "ailleurs"],
    }, options);
    expect(ecrites(r, "j_suivis")).toEqual([]);
    expect(ecrites(r, "study_plan_items")).toEqual([
      expect.objectContaining({ id: "j:loc:1", j_ref: "loc:1", kind: "j", pinned: true, start_min: 600, title: "J · loc:1", status: "todo", estimated_min: 30, priority: 1 }),
    ]);
    expect(ecrites(r, "j_reglages")).toEqual([expect.objectContaining({ id: "rg-la" })]);
    expect(r.bilan).toMatchObject({ supprimesIci: ["mort"], supprimesLaBas: ["arrete"], suivisAjoutes: 0 });
  });
});
