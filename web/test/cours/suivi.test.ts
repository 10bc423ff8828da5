// A group's work counts and the progress tree, against a real vault database:
// recall is FSRS-5's retrievability, passes cap at six, MCQ rates clamp, and
// mistakes without a document of the group count apart.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { arbreDeSuivi, noeudDe, rappelDeCarte, travauxDuGroupe, type LectureSuivi } from "../../src/cours/suivi";
import { pourcentTentative } from "../../src/decks/epreuves/tentatives";
import type { TableName } from "../../src/db";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { arbreCardio, banc, fermerBancs, type Banc } from "./outils";

let harness: Harness;
beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
afterEach(() => fermerBancs());

const JOUR = 86_400_000;
const MAINTENANT = Date.UTC(2025, 5, 1);
const lecture = (b: Banc): LectureSuivi => ({
  lignes: (t) => b.fenetre.base.localDB.getAllSync(t as TableName) as Iterable<{ id: string }>,
  ligne: (t, id) => b.fenetre.base.localDB.getSync(t as TableName, id) as { id: string } | undefined,
});

describe("recall of a card", () => {
  it.each([
    { cas: "reviewed on schedule (t = S)", stability: 10, jours: 10, rappel: 0.9 },
    { cas: "reviewed just now", stability: 10, jours: 0, rappel: 1 },
    { cas: "twice the stability ago", stability: 5, jours: 10, rappel: (1 + (19 / 81) * 2) ** -0.5 },
    { cas: "a stability below half a day counts as half a day", stability: 0.1, jours: 0.5, rappel: 0.9 },
    { cas: "never reviewed", stability: 10, jours: null, rappel: 0 },
    { cas: "without stability", stability: 0, jours: 3, rappel: 0 },
  ])("$cas", ({ stability, jours, rappel }) => {
    const carte = { stability, last_review: jours === null ? null : new Date(MAINTENANT - jours * JOUR).toISOString() };
    expect(rappelDeCarte(carte, MAINTENANT)).toBeCloseTo(rappel, 6);
  });
});

describe("a group's work and progress", () => {
  it("counts per document, apart for mistakes of no document, and sums the tree", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const base = b.fenetre.base;
    const ecrire = async (table: string, patch: Record<string, unknown>): Promise<string> => {
      const id = base.nouvelId();
      await base.writeRow(table as TableName, id, patch);
      return id;
    };
    const rangement = await ecrire("doc_groups", { chapter_id: t.insuffisance, name: "CM 1" });
    const a = await ecrire("documents", { chapter_id: t.insuffisance, subject_id: t.cardio, title: "A", group_id: rangement });
    const c = await ecrire("documents", { chapter_id: t.insuffisance, subject_id: t.cardio, title: "C" });
    for (let i = 0; i < 8; i++) await ecrire("doc_passes", { document_id: a, rank: i + 1, minutes: 10 });
    await ecrire("doc_passes", { document_id: c, rank: 1, minutes: null });
    await ecrire("mistakes", { chapter_id: t.insuffisance, document_id: a, status: "a_voir" });
    await ecrire("mistakes", { chapter_id: t.insuffisance, document_id: a, status: "archive" });
    await ecrire("mistakes", { chapter_id: t.insuffisance, document_id: null, status: "a_voir" });
    await ecrire("mistakes", { chapter_id: t.insuffisance, document_id: "ailleurs", status: "a_voir" });
    await ecrire("doc_annotations", { document_id: a, kind: "postit" });
    await ecrire("doc_annotations", { document_id: a, kind: "surlignage" });
    await ecrire("doc_attachments", { document_id: c });
    const deck = await ecrire("decks", { name: "Cardio", chapter_id: t.insuffisance });
    const note = await ecrire("notes", { deck_id: deck, source_document_id: a, type: "basic", fields: {} });
    await ecrire("cards", { note_id: note, stability: 10, last_review: new Date(MAINTENANT - 10 * JOUR).toISOString() });
    await ecrire("cards", { note_id: note, stability: null, last_review: null });
    // Points with partial credit (15 of 20) are the sheet's score; the rate is 2 questions right of 3.
    await ecrire("qcm_attempts", { chapter_id: t.insuffisance, subject_id: t.cardio, score: 15, max_score: 20, correct_count: 2, question_count: 3 });
    await ecrire("qcm_attempts", { subject_id: t.cardio, score: 30, max_score: 20, correct_count: 30, question_count: 20 });

    const travaux = travauxDuGroupe(lecture(b), t.insuffisance, [a, c]);
    expect(travaux.sansDocument).toBe(2);
    expect(Object.fromEntries(travaux.parDocument)).toEqual({
      [a]: { erreursOuvertes: 1, erreurs: 2, notes: 1, pieces: 0, cartes: 1 },
      [c]: { erreursOuvertes: 0, erreurs: 0, notes: 0, pieces: 1, cartes: 0 },
    });

    const { arbre, semestres } = arbreDeSuivi(lecture(b), MAINTENANT);
    expect(semestres).toEqual([{ id: t.semestre, subjectIds: [t.cardio] }]);
    const groupe = noeudDe(arbre, t.insuffisance)!;
    expect(groupe.vu).toEqual({ total: 7, polys: 2, minutes: 80, moyenne: 3.5 });
    expect(groupe.qcm).toEqual({ taux: 2 / 3, n: 1 });
    // The group shows what the history shows for the same attempt.
    expect(Math.round(groupe.qcm!.taux! * 100)).toBe(pourcentTentative({ justes: 2, questions: 3 }));
    expect(groupe.cartes.n).toBe(2);
    expect(groupe.cartes.taux).toBeCloseTo(0.45, 6);
    expect(noeudDe(arbre, rangement)).toMatchObject({ genre: "rangement", vu: { total: 6, polys: 1 }, enfants: [{ id: a }] });
    expect(noeudDe(arbre, c)?.cartes).toEqual({ taux: null, n: 0 });
    // The subject's rate is over its own attempts and its groups', clamped to 1.
    expect(noeudDe(arbre, t.cardio)?.qcm).toEqual({ taux: 1, n: 2 });
    // The group page's tree of one subject gives the same node as the whole tree.
    const autre = await b.matiere(t.semestre, "Pneumo");
    await ecrire("notes", { deck_id: await ecrire("decks", { name: "P", subject_id: autre }), type: "basic", fields: {} });
    const seul = arbreDeSuivi(lecture(b), MAINTENANT, { matiere: t.cardio });
    expect(seul.arbre.map((m) => m.id)).toEqual([t.cardio]);
    expect(noeudDe(seul.arbre, t.insuffisance)).toEqual(noeudDe(arbreDeSuivi(lecture(b), MAINTENANT).arbre, t.insuffisance));
  });
});
