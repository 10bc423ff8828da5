// The linking plan and its companions on small hand-made sides: what matches,
// what is added, and the writes, meta values and exclusions that follow.
import { describe, expect, it } from "vitest";
import { colonnesCompletes, type TableName } from "../../src/db";
import {
  CLES_NATURELLES,
  cleNaturelle,
  copieRemappee,
  docFilesRenommes,
  ecrituresDeLiaison,
  ecrituresDeLiaisonPasAPas,
  hacherCle,
  exclusionsDeLiaison,
  memoDeLiaison,
  metaDeLiaison,
  planDeLiaison,
  type EtatCote,
} from "../../src/sync";
import { hasardSeme } from "../hasard";

type L = Record<string, unknown>;
const cote = (tables: Record<string, L[]>, meta: Record<string, unknown> = {}): EtatCote => ({ tables, meta });
const aucun = new Set<string>();
const T0 = "2026-01-01T00:00:00.000Z";

describe("tree tables", () => {
  const ici = cote({
    academic_years: [{ id: "a-l", label: "PASS 2024-2025", updated_at: T0 }],
    semesters: [{ id: "s-l", year_id: "a-l", label: "S1", updated_at: T0 }],
  });
  const icloud = cote({
    academic_years: [{ id: "a-i", label: "P1", updated_at: T0 }],
    semesters: [{ id: "s-i", year_id: "a-i", label: "Semestre 1", updated_at: T0 }],
  });

  it("matches 'PASS 2024-2025' with 'P1' as probable, its semester under it; unticked, both are added", () => {
    const plan = planDeLiaison(ici, icloud, aucun);
    expect(plan.rapprochements.map((r) => [r.table, r.localId, r.distantId, r.niveau, r.chemin])).toEqual([
      ["academic_years", "a-l", "a-i", "probable", ""],
      ["semesters", "s-l", "s-i", "egal", "P1"],
    ]);
    const refuse = planDeLiaison(ici, icloud, new Set(["a-l"]));
    expect(refuse.rapprochements).toEqual([]);
    expect(refuse.remap.size).toBe(0);
    expect(refuse.ajouts).toEqual([
      { table: "academic_years", libelle: "PASS 2024-2025", chemin: "" },
      { table: "semesters", libelle: "S1", chemin: "PASS 2024-2025" },
    ]);
  });

  it("joins two local subjects 'egal' to one iCloud subject; their chapters follow; a probable to a taken row is added", () => {
    const ici2 = cote({
      subjects: [
        { id: "m1", semester_id: null, name: "Anatomie", updated_at: T0 },
        { id: "m2", semester_id: null, name: "anatomie ", updated_at: T0 },
        { id: "m3", semester_id: null, name: "Physio", updated_at: T0 },
      ],
      chapters: [
        { id: "c1", subject_id: "m1", name: "Cœur", updated_at: T0 },
        { id: "c2", subject_id: "m2", name: "Rein", updated_at: T0 },
      ],
    });
    const icloud2 = cote({
      subjects: [
        { id: "M", semester_id: null, name: "Anatomie", updated_at: T0 },
        { id: "P", semester_id: null, name: "Physiologie", updated_at: T0 },
      ],
      chapters: [{ id: "C", subject_id: "M", name: "Coeur", updated_at: T0 }],
    });
    // Without the Physiologie row, Physio is only probable for … nothing free: added.
    const seul = planDeLiaison(ici2, cote({ ...icloud2.tables, subjects: [icloud2.tables.subjects![0]!] }), aucun);
    expect(seul.ajouts).toContainEqual({ table: "subjects", libelle: "Physio", chemin: "" });

    const plan = planDeLiaison(ici2, icloud2, aucun);
    expect(plan.remap.get("m1")).toBe("M");
    expect(plan.remap.get("m2")).toBe("M");
    expect(plan.remap.get("m3")).toBe("P");
    expect(plan.remap.get("c1")).toBe("C");
    expect(plan.ajouts).toEqual([{ table: "chapters", libelle: "Rein", chemin: "Anatomie" }]);

    // The unmatched chapter is put again under the iCloud subject; matched rows leave their local ids.
    const ecritures = ecrituresDeLiaison(plan, ici2, "2026-02-02T00:00:00.000Z");
    expect(ecritures).toContainEqual({
      kind: "put",
      table: "chapters",
      row: { id: "c2", subject_id: "M", name: "Rein", updated_at: "2026-02-02T00:00:00.000Z" },
    });
    expect(ecritures.filter((e) => e.kind === "delete").map((e) => (e.kind === "delete" ? e.id : ""))).toEqual(["m1", "m2", "m3", "c1"]);
    // Nothing is put under an iCloud id whose content stays the iCloud one.
    expect(ecritures.filter((e) => e.kind === "put")).toHaveLength(1);
  });

  it("a subject like two iCloud subjects at the same level is ambiguous and added", () => {
    const plan = planDeLiaison(
      cote({ subjects: [{ id: "x", name: "Bio", updated_at: T0 }] }),
      cote({ subjects: [{ id: "A", name: "Biologie", updated_at: T0 }, { id: "B", name: "Biochimie", updated_at: T0 }] }),
      aucun,
    );
    expect(plan.ambigus).toEqual([{ table: "subjects", localId: "x", libelle: "Bio", chemin: "", candidats: ["Biologie", "Biochimie"] }]);
    expect(plan.remap.size).toBe(0);
  });
});

describe("documents, decks, notes and cards", () => {
  const doc = (id: string, title: string, size: number | null, fichier: string | null, extra: L = {}): L => ({
    id, title, size_bytes: size, original_filename: fichier, updated_at: T0, ...extra,
  });

  it.each([
    ["equal size and file name, other titles", doc("d", "Cours 3", 1000, "cm3.pdf"), doc("D", "Poly du CM3", 1000, "CM3.pdf"), true],
    ["equal title, other size", doc("d", "Cours 3", 1000, "a.pdf"), doc("D", "Cours 3", 1001, "a.pdf"), false],
    ["equal size, other title and file", doc("d", "Cours 3", 1000, "a.pdf"), doc("D", "Cours 9", 1000, "b.pdf"), false],
    ["no size", doc("d", "Cours 3", null, "a.pdf"), doc("D", "Cours 3", null, "a.pdf"), false],
    ["size as text on one side", doc("d", "Cours 3", 1000, null), doc("D", "cours 3", "1000" as unknown as number, null), true],
  ])("documents: %s", (_cas, local, distant, apparie) => {
    const plan = planDeLiaison(cote({ documents: [local] }), cote({ documents: [distant] }), aucun);
    expect(plan.remap.get("d")).toBe(apparie ? "D" : undefined);
    expect(plan.docsReunis).toEqual(apparie ? [{ localId: "d", titre: "Cours 3" }] : []);
    expect(plan.ajouts.length).toBe(apparie ? 0 : 1);
  });

  const hier = "2026-03-09T10:00:00.000Z";
  const semaineDerniere = "2026-03-03T10:00:00.000Z";
  const ici = cote(
    {
      subjects: [{ id: "m", name: "Anatomie", updated_at: T0 }],
      documents: [doc("d", "Cœur", 5, "coeur.pdf", { subject_id: "m" }), doc("d2", "Seul ici", 7, "x.pdf", { subject_id: "m" })],
      decks: [{ id: "k", name: "Anat", subject_id: "m", chapter_id: null, updated_at: T0 }],
      notes: [
        { id: "n", deck_id: "k", type: "basic", fields: { Recto: "Le  cœur", Verso: "4 cavités", tags: ["x"] }, updated_at: T0 },
        { id: "n2", deck_id: "k", type: "basic", fields: { Recto: "Autre" }, updated_at: T0 },
      ],
      cards: [
        { id: "c", note_id: "n", template_index: 0, reps: 9, last_review: hier, updated_at: hier },
        { id: "c2", note_id: "n2", template_index: 0, reps: 1, last_review: null, updated_at: T0 },
      ],
      review_logs: [
        { id: "r-old", card_id: "c", reviewed_at: semaineDerniere, updated_at: semaineDerniere },
        { id: "r-new", card_id: "c", reviewed_at: hier, updated_at: hier },
      ],
    },
    {
      docFiles: { d: "Cours/Anatomie/Cœur.pdf", d2: "Cours/Anatomie/Seul ici.pdf" },
      deckDirs: { k: "Decks/Anat" },
      docFingerprints: { d: "f1", d2: "f2" },
      "annote.projection": "pas un objet",
    },
  );
  const icloud = cote({
    subjects: [{ id: "M", name: "Anatomie", updated_at: T0 }],
    documents: [doc("D", "Le cœur", 5, "Coeur.pdf", { subject_id: "M" })],
    decks: [{ id: "K", name: "anat", subject_id: "M", chapter_id: null, updated_at: T0 }],
    notes: [{ id: "N", deck_id: "K", type: "basic", fields: JSON.stringify({ Verso: "4 cavités", Recto: "le cœur" }), updated_at: T0 }],
    cards: [{ id: "C", note_id: "N", template_index: 0, reps: 3, last_review: semaineDerniere, updated_at: semaineDerniere }],
    review_logs: [{ id: "R", card_id: "C", reviewed_at: semaineDerniere, updated_at: semaineDerniere }],
  });

  it("matches the deck, the note by content and its card; the later review wins under the iCloud id", () => {
    const plan = planDeLiaison(ici, icloud, aucun);
    expect(Object.fromEntries(plan.remap)).toEqual({ m: "M", d: "D", k: "K", n: "N", c: "C", "r-old": "R" });
    expect(plan.cartes).toEqual({ reunies: 1, ajoutees: 1, revisions: 1 });
    expect([...plan.contenuLocal]).toEqual(["C"]);
    expect(plan.decksReunis).toEqual(["k"]);

    const instant = "2026-03-10T08:00:00.000Z";
    const ecritures = ecrituresDeLiaison(plan, ici, instant);
    expect(ecritures).toContainEqual({ kind: "delete", table: "cards", id: "c" });
    expect(ecritures).toContainEqual({
      kind: "put",
      table: "cards",
      row: { id: "C", note_id: "N", template_index: 0, reps: 9, last_review: hier, updated_at: instant },
    });
    // The new review joins the iCloud card's history; the other local card follows its note's deck.
    expect(ecritures).toContainEqual({ kind: "put", table: "review_logs", row: { id: "r-new", card_id: "C", reviewed_at: hier, updated_at: instant } });
    expect(ecritures).toContainEqual({ kind: "put", table: "notes", row: { ...ici.tables.notes![1], deck_id: "K", updated_at: instant } });
    // The iCloud review of last week keeps its own content: no put under "R".
    expect(ecritures.some((e) => e.kind === "put" && e.row.id === "R")).toBe(false);
  });

  it("leaves out the matched document's file, its annotated copy, its work bundle and the deck folder", () => {
    const plan = planDeLiaison(ici, icloud, aucun);
    expect(exclusionsDeLiaison(plan, ici)).toEqual([
      "Cours/Anatomie/Cœur.pdf",
      "Cours/Anatomie/Annoté — Cœur.pdf",
      "Cours/Anatomie/Cœur — notes et erreurs.zip",
      "Decks/Anat",
    ]);
    expect(metaDeLiaison(plan, ici.meta)).toEqual({
      docFiles: { d2: "Cours/Anatomie/Seul ici.pdf" },
      docFingerprints: { d2: "f2" },
      "annote.projection": "pas un objet",
      deckDirs: {},
    });
    expect(metaDeLiaison(plan, {})).toEqual({});
  });

  it("an unticked document is added and keeps its file", () => {
    const plan = planDeLiaison(ici, icloud, new Set(["d"]));
    expect(plan.docsReunis).toEqual([]);
    expect(exclusionsDeLiaison(plan, ici)).toEqual(["Decks/Anat"]);
  });
});

describe("natural keys and remapping", () => {
  it("matches keyed rows after their references were remapped, each iCloud row once", () => {
    const ici = cote({
      subjects: [{ id: "m", name: "Anatomie", updated_at: T0 }],
      exams: [
        { id: "e1", subject_id: "m", title: "Partiel", exam_date: "2026-05-01", updated_at: "2026-02-01T00:00:00.000Z" },
        { id: "e2", subject_id: "m", title: " partiel", exam_date: "2026-05-01", updated_at: T0 },
      ],
      j_reglages: [{ id: "jr", updated_at: T0 }],
      study_config: [{ id: "sc", deck_id: null, updated_at: T0 }],
    });
    const icloud = cote({
      subjects: [{ id: "M", name: "Anatomie", updated_at: T0 }],
      exams: [{ id: "E", subject_id: "M", title: "PARTIEL", exam_date: "2026-05-01", updated_at: T0 }],
      j_reglages: [{ id: "JR", updated_at: "2026-09-01T00:00:00.000Z" }],
      study_config: [{ id: "SC", deck_id: null, updated_at: T0 }],
    });
    const plan = planDeLiaison(ici, icloud, aucun);
    expect(plan.remap.get("e1")).toBe("E");
    expect(plan.remap.has("e2")).toBe(false);
    expect(plan.remap.get("jr")).toBe("JR");
    expect(plan.remap.has("sc")).toBe(false);
    expect([...plan.contenuLocal]).toEqual(["E"]);
    expect(plan.rapprochements.map((r) => r.table)).toEqual(["subjects"]);
  });

  it("copieRemappee replaces mapped texts at any depth and keeps the row's own id", () => {
    const remap = new Map([["a", "A"], ["b", "B"]]);
    expect(copieRemappee({ id: "a", x: "b", liste: ["a", { y: "b", z: 1 }], n: null, autre: "ab" }, remap)).toEqual({
      id: "a", x: "B", liste: ["A", { y: "B", z: 1 }], n: null, autre: "ab",
    });
  });

  it("docFilesRenommes follows the files the move copied under a free name", () => {
    const renommes = [{ de: "Cours/A/x.pdf", vers: "Cours/A/x (2).pdf" }];
    expect(docFilesRenommes({ d1: "Cours/A/x.pdf", d2: "Cours/A/y.pdf" }, renommes)).toEqual({
      d1: "Cours/A/x (2).pdf",
      d2: "Cours/A/y.pdf",
    });
    const valeur = { d1: "Cours/A/x.pdf" };
    expect(docFilesRenommes(valeur, [])).toBe(valeur);
    expect(docFilesRenommes(null, renommes)).toBeNull();
  });
});

// A tick plans again through the memo: for seeded sides and runs of ticks,
// each plan must be the one planned without a memo (a failing seed stays in
// REGRESSIONS).
describe("plans again through a memo", () => {
  const REGRESSIONS: number[] = [];

  const hasard = hasardSeme;

  // Two sides drawn from one base under other ids, each row's label or
  // value changed on one side now and then, with rows of a key told twice
  // (notes of one content, logs of one instant), deleted rows, years and
  // semesters above the subjects, and keyed rows that name other keyed rows
  // (a series' questions).
  function cotes(h: () => number): [EtatCote, EtatCote] {
    const un = <T>(xs: readonly T[]): T => xs[Math.floor(h() * xs.length)] as T;
    const t = (k: number): string => new Date(Date.parse(T0) + k * 60_000).toISOString();
    // Each year written one of two ways, one side or the other.
    const annees = [["PASS 2024-2025", "P1"], ["DFGSM2", "P2"]].map((libelles, i) => ({ i, libelles }));
    const semestres = Array.from({ length: 3 }, (_, i) => ({ i, a: un(annees).i, label: un(["S1", "Semestre 2"]) }));
    const sujets = Array.from({ length: 4 }, (_, i) => ({ i, sem: h() < 0.8 ? un(semestres).i : null, name: un(["Anatomie", "Physio", "Chimie", "Bio"]) }));
    const chapitres = Array.from({ length: 6 }, (_, i) => ({ i, s: un(sujets).i, name: un(["Cœur", "Rein", "Foie"]) }));
    const decks = Array.from({ length: 6 }, (_, i) => ({ i, s: un(sujets).i, c: h() < 0.5 ? un(chapitres).i : null, name: un(["Deck A", "Deck B", "Deck C"]) }));
    const notes = Array.from({ length: 30 }, (_, i) => ({ i, k: un(decks).i, q: Math.floor(h() * 12) }));
    const cartes = notes.flatMap((n) => [0, 1].map((ti) => ({ n: n.i, ti })));
    const logs = Array.from({ length: 80 }, () => ({ c: Math.floor(h() * cartes.length), at: Math.floor(h() * 6) }));
    const docs = Array.from({ length: 6 }, (_, i) => ({ i, s: un(sujets).i, c: un(chapitres).i, title: un(["Cours 1", "Cours 2", "TD"]), size: un([100, 200]) }));
    const series = Array.from({ length: 4 }, (_, i) => ({ i, s: un(sujets).i, title: un(["QCM 1", "QCM 2"]) }));
    const questions = Array.from({ length: 10 }, (_, i) => ({ i, serie: un(series).i, prompt: un(["Q1", "Q2", "Q3"]) }));
    const faire = (p: string): EtatCote => {
      const autre = (): boolean => h() < 0.15;
      const supprimee = (): string | null => (h() < 0.05 ? T0 : null);
      const carte = (k: number): string => `${p}c${cartes[k]!.n}-${cartes[k]!.ti}`;
      return cote({
        academic_years: annees.map((x) => ({ id: `${p}a${x.i}`, label: un(x.libelles), updated_at: T0 })),
        semesters: semestres.map((x) => ({ id: `${p}s${x.i}`, year_id: `${p}a${x.a}`, label: x.label, updated_at: T0 })),
        subjects: sujets.map((x) => ({ id: `${p}m${x.i}`, semester_id: x.sem === null ? null : `${p}s${x.sem}`, name: autre() ? `${x.name} ${p}` : x.name, updated_at: T0 })),
        chapters: chapitres.map((x) => ({ id: `${p}ch${x.i}`, subject_id: `${p}m${x.s}`, name: autre() ? "Poumon" : x.name, updated_at: T0 })),
        decks: decks.map((x) => ({ id: `${p}k${x.i}`, subject_id: `${p}m${x.s}`, chapter_id: x.c === null ? null : `${p}ch${x.c}`, name: autre() ? "Deck Z" : x.name, updated_at: T0 })),
        notes: notes.map((x) => ({ id: `${p}n${x.i}`, deck_id: `${p}k${x.k}`, type: "basic", fields: { front: `Q${autre() ? 99 : x.q}`, back: "R" }, updated_at: T0, deleted_at: supprimee() })),
        cards: cartes.map((x) => ({ id: `${p}c${x.n}-${x.ti}`, note_id: `${p}n${x.n}`, template_index: x.ti, last_review: t(Math.floor(h() * 5)), updated_at: T0 })),
        review_logs: logs.map((x, i) => ({ id: `${p}r${i}`, card_id: carte(autre() ? Math.floor(h() * cartes.length) : x.c), reviewed_at: t(x.at), updated_at: t(Math.floor(h() * 3)), deleted_at: supprimee() })),
        documents: docs.map((x) => ({ id: `${p}d${x.i}`, subject_id: `${p}m${x.s}`, chapter_id: `${p}ch${x.c}`, title: x.title, size_bytes: autre() ? 300 : x.size, original_filename: null, updated_at: T0 })),
        doc_passes: docs.map((x) => ({ id: `${p}dp${x.i}`, document_id: `${p}d${x.i}`, rank: autre() ? 1 : 0, updated_at: t(Math.floor(h() * 3)) })),
        exams: sujets.map((x) => ({ id: `${p}e${x.i}`, subject_id: `${p}m${x.i}`, title: "Partiel", exam_date: "2026-06-01", updated_at: T0 })),
        qcm_series: series.map((x) => ({ id: `${p}q${x.i}`, subject_id: `${p}m${x.s}`, chapter_id: null, title: x.title, updated_at: t(Math.floor(h() * 3)) })),
        qcm_questions: questions.map((x) => ({ id: `${p}qq${x.i}`, series_id: `${p}q${x.serie}`, prompt: autre() ? "Q9" : x.prompt, updated_at: t(Math.floor(h() * 3)) })),
      });
    };
    return [faire("l"), faire("i")];
  }

  const image = (plan: ReturnType<typeof planDeLiaison>): unknown => ({ ...plan, remap: [...plan.remap], contenuLocal: [...plan.contenuLocal] });

  it.each([...Array.from({ length: 12 }, (_, i) => i + 1), ...REGRESSIONS])("seed %i: every tick's plan is the plan without a memo", (graine) => {
    const h = hasard(graine);
    const [ici, icloud] = cotes(h);
    const memo = memoDeLiaison();
    const entier = planDeLiaison(ici, icloud, aucun, memo);
    expect(image(entier)).toEqual(image(planDeLiaison(ici, icloud, aucun)));
    // What the panel offers to untick, and an id that matches nothing; the
    // first ticks are a matched year (everything under it goes) and a
    // matched deck (its notes, cards and their review logs follow), then
    // ticked again.
    const offerts = [...entier.rapprochements.map((r) => r.localId), ...entier.ambigus.map((a) => a.localId), "rien"];
    const annee = entier.rapprochements.find((r) => r.table === "academic_years")?.localId;
    const deck = entier.rapprochements.find((r) => r.table === "decks")?.localId;
    expect(annee, "a matched year").toBeDefined();
    const premiers = [annee, deck, annee, deck].filter((id) => id !== undefined);
    let decoches = new Set<string>();
    for (let pas = 0; pas < 16 + premiers.length; pas++) {
      decoches = new Set(decoches);
      const id = premiers[pas] ?? (offerts[Math.floor(h() * offerts.length)] as string);
      if (decoches.has(id)) decoches.delete(id);
      else decoches.add(id);
      expect(image(planDeLiaison(ici, icloud, decoches, memo)), `pas ${pas}`).toEqual(image(planDeLiaison(ici, icloud, decoches)));
    }
    // A memo of other sides is not used for these.
    const [ici2, icloud2] = cotes(h);
    expect(image(planDeLiaison(ici2, icloud2, decoches, memo))).toEqual(image(planDeLiaison(ici2, icloud2, decoches)));
  });
});

describe("natural keys", () => {
  // A key that read a column missing from the table, or not one of its
  // fields, would put rows of other keys together (and a re-plan keys again
  // only the rows whose fields name a changed match).
  it.each(Object.keys(CLES_NATURELLES))("%s: its fields are columns of the table, and each one counts", (table) => {
    const colonnes = colonnesCompletes(table as TableName);
    const { champs } = CLES_NATURELLES[table]!;
    expect(colonnes).toEqual(expect.arrayContaining([...champs]));
    const ligne = Object.fromEntries(colonnes.map((c) => [c, `${c}-v`]));
    const cle = cleNaturelle(table, ligne);
    expect(cle).not.toBeNull();
    for (const c of champs) expect(cleNaturelle(table, { ...ligne, [c]: `${c}-autre` }), c).not.toEqual(cle);
    for (const c of colonnes.filter((x) => !champs.includes(x))) expect(cleNaturelle(table, { ...ligne, [c]: `${c}-autre` }), c).toEqual(cle);
  });

  it("two keys of one hash never match, and each still meets its own", () => {
    // Start texts drawn in order until two events of one title share their key's hash.
    const titre = cleNaturelle("calendar_events", { title: "Partiel", starts_at: "" })![0]!;
    const vus = new Map<number, string>();
    let paire: [string, string] | null = null;
    for (let i = 0; paire === null; i++) {
      const instant = String(i);
      const h = hacherCle([titre, instant], 2);
      const avant = vus.get(h);
      if (avant === undefined) vus.set(h, instant);
      else paire = [avant, instant];
    }
    const [x, y] = paire;
    const ev = (id: string, starts_at: string): L => ({ id, title: "Partiel", starts_at, updated_at: T0 });
    expect(planDeLiaison(cote({ calendar_events: [ev("lx", x)] }), cote({ calendar_events: [ev("Y", y)] }), aucun).remap.size).toBe(0);
    expect(planDeLiaison(cote({ calendar_events: [ev("ly", y)] }), cote({ calendar_events: [ev("X", x)] }), aucun).remap.size).toBe(0);
    for (const offerts of [[ev("X", x), ev("Y", y)], [ev("Y", y), ev("X", x)]]) {
      const plan = planDeLiaison(cote({ calendar_events: [ev("ly", y), ev("lx", x)] }), cote({ calendar_events: offerts }), aucun);
      expect([...plan.remap]).toEqual([["ly", "Y"], ["lx", "X"]]);
    }
  });
});

describe("the writes of a large side", () => {
  it("are made in steps, the same as made at once", () => {
    const n = 6000;
    const examens = (p: string, combien: number): L[] =>
      Array.from({ length: combien }, (_, i) => ({ id: `${p}${i}`, subject_id: p === "e" ? "m" : "M", title: `Partiel ${i}`, exam_date: "2026-05-01", updated_at: T0 }));
    const ici = cote({ subjects: [{ id: "m", name: "Anatomie", updated_at: T0 }], exams: examens("e", n) });
    const icloud = cote({ subjects: [{ id: "M", name: "Anatomie", updated_at: T0 }], exams: examens("E", n / 2) });
    const instant = "2026-02-02T00:00:00.000Z";
    const pas = ecrituresDeLiaisonPasAPas(planDeLiaison(ici, icloud, aucun), ici, instant);
    let etapes = 0;
    let r = pas.next();
    for (; !r.done; r = pas.next()) etapes += 1;
    // The plan's map of every match, then the rows, a thousand or so at a time.
    expect(etapes).toBeGreaterThanOrEqual(Math.floor(n / 1024));
    expect(r.value).toEqual(ecrituresDeLiaison(planDeLiaison(ici, icloud, aucun), ici, instant));
    // Each matched exam goes under its iCloud id; the others follow their subject.
    expect(r.value.filter((e) => e.kind === "delete")).toHaveLength(1 + n / 2);
    expect(r.value.filter((e) => e.kind === "put").map((e) => (e.kind === "put" ? e.row.subject_id : null))).toEqual(Array(n / 2).fill("M"));
  });
});
