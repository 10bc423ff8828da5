// Finding documents by title: scores, accents and capitals, word starts,
// ordering, deleted rows, and where each result leads.
import { describe, expect, it } from "vitest";
import { rechercherDocuments, scoreRecherche, type TablesRecherche } from "../../../src/frame/cadre/recherche";

const bonus = (longueur: number) => Math.max(0, 20 - longueur / 8);

describe("scoreRecherche", () => {
  it.each([
    ["at the start", "Cardiologie", "card", 100 + bonus(11)],
    ["after a space", "Le cœur", "cœur", 70 + bonus(7)],
    ["after a straight apostrophe", "L'aorte", "aorte", 70 + bonus(7)],
    ["after a curly apostrophe", "L’aorte", "aorte", 70 + bonus(7)],
    ["after a guillemet", "«Foie» et rein", "foie", 70 + bonus(14)],
    ["after a hyphen", "Cardio-vasculaire", "vasc", 70 + bonus(17)],
    ["after an en dash", "Rein–foie", "foie", 70 + bonus(9)],
    ["after a colon", "ECG:bases", "bases", 70 + bonus(9)],
    ["after an opening bracket", "Rappels [anatomie]", "anat", 70 + bonus(18)],
    ["inside a word", "Électrocardiogramme", "cardio", 40 + bonus(19)],
    ["only the first occurrence counts", "Xcard card", "card", 40 + bonus(10)],
    ["not found", "Cardiologie", "rein", 0],
    ["empty query", "Cardiologie", "", 0],
  ])("%s", (_cas, texte, requete, score) => {
    expect(scoreRecherche(texte, requete)).toBeCloseTo(score, 10);
  });

  it("ignores accents and capitals on both sides", () => {
    expect(scoreRecherche("Électrocardiogramme", "electro")).toBeCloseTo(100 + bonus(19));
    expect(scoreRecherche("electrocardiogramme", "ÉLECTRO")).toBeCloseTo(100 + bonus(19));
    expect(scoreRecherche("Pédiatrie générale", "GENERALE")).toBeCloseTo(70 + bonus(18));
  });

  it("gives shorter titles the larger bonus, and none from 160 characters on", () => {
    expect(scoreRecherche("Rein", "rein")).toBeGreaterThan(scoreRecherche("Rein et voies urinaires", "rein"));
    expect(scoreRecherche(`Rein ${"x".repeat(155)}`, "rein")).toBe(100);
    expect(scoreRecherche(`Rein ${"x".repeat(150)}`, "rein")).toBeGreaterThan(100);
  });
});

const ANCIEN = "2025-01-01T00:00:00.000Z";

function tables(partiel: Partial<TablesRecherche> = {}): TablesRecherche {
  return {
    academic_years: [{ id: "y1", label: "2024-2025" }],
    semesters: [{ id: "s1", year_id: "y1", label: "Semestre 5" }],
    subjects: [
      { id: "m1", semester_id: "s1", name: "Cardiologie" },
      { id: "m2", semester_id: "s1", name: "Ancienne", deleted_at: ANCIEN },
    ],
    chapters: [
      { id: "c1", subject_id: "m1", name: "Insuffisance cardiaque" },
      { id: "c2", subject_id: "m1", name: "Supprimé", deleted_at: ANCIEN },
    ],
    documents: [],
    ...partiel,
  };
}

describe("rechercherDocuments", () => {
  it("finds titles written without accents from a query with them, and the reverse", () => {
    const t = tables({
      documents: [
        { id: "d1", title: "Electrocardiogramme", chapter_id: "c1" },
        { id: "d2", title: "Sémiologie", chapter_id: "c1" },
      ],
    });
    expect(rechercherDocuments(t, "Électro", 20).map((r) => r.id)).toEqual(["d1"]);
    expect(rechercherDocuments(t, "SEMIO", 20).map((r) => r.id)).toEqual(["d2"]);
  });

  it("ranks the start of the title, then word starts, then the inside of words", () => {
    const t = tables({
      documents: [
        { id: "dedans", title: "Électrocardiogramme", chapter_id: "c1" },
        { id: "mot", title: "Le cardiaque", chapter_id: "c1" },
        { id: "debut", title: "Cardiopathies ischémiques", chapter_id: "c1" },
      ],
    });
    expect(rechercherDocuments(t, "cardi", 20).map((r) => r.id)).toEqual(["debut", "mot", "dedans"]);
  });

  it("orders equal scores by title in the locale's alphabetical order, then keeps the limit", () => {
    const t = tables({
      documents: [
        { id: "z", title: "Rein Z", chapter_id: "c1" },
        { id: "e", title: "Rein É", chapter_id: "c1" },
        { id: "a", title: "Rein A", chapter_id: "c1" },
        { id: "f", title: "Rein F", chapter_id: "c1" },
      ],
    });
    expect(rechercherDocuments(t, "rein", 20, "fr-FR").map((r) => r.label)).toEqual(["Rein A", "Rein É", "Rein F", "Rein Z"]);
    expect(rechercherDocuments(t, "rein", 2, "fr-FR").map((r) => r.id)).toEqual(["a", "e"]);
  });

  it("never finds deleted documents", () => {
    const t = tables({
      documents: [
        { id: "vivant", title: "Rein", chapter_id: "c1" },
        { id: "efface", title: "Rein", chapter_id: "c1", deleted_at: ANCIEN },
      ],
    });
    expect(rechercherDocuments(t, "rein", 20).map((r) => r.id)).toEqual(["vivant"]);
  });

  it("needs two characters after trimming", () => {
    const t = tables({ documents: [{ id: "d", title: "R", chapter_id: "c1" }] });
    expect(rechercherDocuments(t, " r ", 20)).toEqual([]);
    expect(rechercherDocuments(tables({ documents: [{ id: "d", title: "Rein", chapter_id: "c1" }] }), "  re  ", 20)).toHaveLength(1);
  });

  it("says where each document is filed and which page shows it", () => {
    const t = tables({
      documents: [
        { id: "dans chapitre", title: "Doc chapitre", chapter_id: "c1", subject_id: "m1" },
        { id: "sous matiere", title: "Doc matière", subject_id: "m1" },
        { id: "nulle part", title: "Doc seul" },
        { id: "chapitre efface", title: "Doc orphelin", chapter_id: "c2", subject_id: "m1" },
        { id: "matiere effacee", title: "Doc perdu", subject_id: "m2" },
      ],
    });
    const parId = new Map(rechercherDocuments(t, "doc", 20).map((r) => [r.id, r]));
    expect(parId.get("dans chapitre")).toMatchObject({
      kind: "document",
      context: "2024-2025 › Semestre 5 › Cardiologie › Insuffisance cardiaque",
      href: "/library/groupe/c1?doc=dans%20chapitre",
    });
    expect(parId.get("sous matiere")).toMatchObject({ context: "2024-2025 › Semestre 5 › Cardiologie", href: "/library/matiere/m1" });
    expect(parId.get("nulle part")).toMatchObject({ context: "", href: "/library" });
    // A chapter or subject that was deleted is not offered as a destination.
    expect(parId.get("chapitre efface")).toMatchObject({ href: "/library/matiere/m1" });
    expect(parId.get("matiere effacee")).toMatchObject({ context: "", href: "/library" });
  });

  it("skips empty names in the context", () => {
    const t = tables({
      academic_years: [{ id: "y1", label: "" }],
      documents: [{ id: "d", title: "Rein", chapter_id: "c1" }],
    });
    expect(rechercherDocuments(t, "rein", 20)[0].context).toBe("Semestre 5 › Cardiologie › Insuffisance cardiaque");
  });
});
