// Label equivalence: normalisation, study levels, semester numbers, and the
// comparisons of names, years and semesters, as tables of cases. Each pair is
// also checked the other way round: a comparison must not depend on order.
import { describe, expect, it } from "vitest";
import {
  choisirEquivalent,
  comparerLibelles,
  comparerNoms,
  distanceEdition,
  jetonsLibelle,
  libelleDe,
  normaliserLibelle,
  rangAnnee,
  rangSemestre,
  type ClasseLibelle,
  type Niveau,
} from "../../src/lib/libelles";

describe("normaliserLibelle and jetonsLibelle", () => {
  it.each([
    ["Cardiologie", "cardiologie"],
    ["  Œsophage  et  cœur ", "oesophage et coeur"],
    ["Ætiologie Straße", "aetiologie strasse"],
    ["Sémiologie\u00ADgénérale", "semiologiegenerale"],
    ["Bio\u200Bchimie\uFEFF", "biochimie"],
    ["L’anatomie d'aujourd`hui", "l anatomie d aujourd hui"],
    ["ﬁbre – nº1 (S2)", "fibre no1 s2"],
    ["PASS 2024-2025", "pass 2024 2025"],
    ["***", ""],
  ])("%j → %j", (libelle, attendu) => {
    expect(normaliserLibelle(libelle)).toBe(attendu);
  });

  it.each([
    ["Histoire de la médecine", ["histoire", "medecine"]],
    ["Maths", ["math"]],
    ["Stats", ["stat"]],
    ["Bus", ["bus"]],
    ["Cours", ["cour"]],
    ["Classes", ["classe"]],
    ["Stress", ["stress"]],
    ["Ios", ["ios"]],
    ["Les bases du cœur et des vaisseaux", ["base", "coeur", "vaisseaux"]],
  ])("%j has the tokens %j", (libelle, attendu) => {
    expect(jetonsLibelle(libelle)).toEqual(attendu);
  });
});

describe("rangAnnee", () => {
  it.each([
    ["PASS", { rang: "A1", civile: null }],
    ["PASS 2024-2025", { rang: "A1", civile: 2024 }],
    ["PASS 2024-25", { rang: "A1", civile: 2024 }],
    ["P1", { rang: "A1", civile: null }],
    ["1ère année", { rang: "A1", civile: null }],
    ["Première année 2023", { rang: "A1", civile: 2023 }],
    ["LAS 1", { rang: "A1", civile: null }],
    ["L1 Santé", { rang: "A1", civile: null }],
    ["DFGSM2", { rang: "A2", civile: null }],
    ["DFGSM 2", { rang: "A2", civile: null }],
    ["2ème année", { rang: "A2", civile: null }],
    ["Année 3", { rang: "A3", civile: null }],
    ["DFASM1 2026-2027", { rang: "A4", civile: 2026 }],
    ["D2", { rang: "A5", civile: null }],
    ["Sixième année", { rang: "A6", civile: null }],
    ["LAS2", { rang: "LAS2", civile: null }],
    ["LAS 3", { rang: "LAS3", civile: null }],
    ["Master 1", null],
    ["2024", null],
    ["Année de césure", null],
  ])("%j → %j", (libelle, attendu) => {
    expect(rangAnnee(libelle)).toEqual(attendu);
  });
});

describe("rangSemestre", () => {
  it.each([
    ["S1", "S1"],
    ["S01", "S1"],
    ["Sem 2", "S2"],
    ["Semestre 1", "S1"],
    ["semestre 12", "S12"],
    ["1er semestre", "S1"],
    ["1ère semestre", "S1"],
    ["2e semestre", "S2"],
    ["3ème semestre 2025", "S3"],
    ["2 sem", "S2"],
    ["premier semestre", "S1"],
    ["Deuxième semestre", "S2"],
    ["douzième sem", "S12"],
    ["Semestre d'automne", null],
    ["vingtième semestre", null],
    ["S123", null],
    ["Physiologie", null],
  ])("%j → %j", (libelle, attendu) => {
    expect(rangSemestre(libelle)).toBe(attendu);
  });
});

describe("distanceEdition", () => {
  it.each([
    ["", "", 0],
    ["abc", "abc", 0],
    ["pharmacologie", "pharmacolgie", 1],
    ["chat", "chien", 3],
    ["kitten", "sitting", 3],
    ["abc", "abcdef", 3],
    ["ab", "ba", 2],
  ])("%j, %j → %i", (a, b, d) => {
    expect(distanceEdition(a, b)).toBe(d);
    expect(distanceEdition(b, a)).toBe(d);
  });
});

type Cas = [ClasseLibelle, string, string, Niveau | null];

const CAS: Cas[] = [
  // Abbreviations and spelling.
  ["nom", "Cardio", "cardiologie", "egal"],
  ["nom", "bio cell", "Biologie cellulaire", "egal"],
  ["nom", "Biocell", "biologie cellulaire", "egal"],
  ["nom", "SHS", "Sciences humaines et sociales", "egal"],
  ["nom", "ORL", "Oto-rhino-laryngologie", "egal"],
  ["nom", "Anat générale", "Anatomie générale", "egal"],
  ["nom", "Maths", "Math", "egal"],
  ["nom", "Biochimie", "Bioch", "egal"],
  ["nom", "Sémiologie", "SEMIOLOGIE", "egal"],
  ["nom", "Histoire de la médecine", "histoire médecine", "egal"],
  // Prefixes and typos.
  ["nom", "Cardiologie", "Cardiologi", "probable"],
  ["nom", "Anatomie générale", "Anat gén", "probable"],
  ["nom", "Pharmacologie", "Pharmacolgie", "probable"],
  // Different things.
  ["nom", "Neurologie", "Néphrologie", null],
  ["nom", "Physiologie", "Physiologie générale", null],
  ["nom", "Cardiologie", "Pneumologie", null],
  ["nom", "Anatomie", "", null],
  ["nom", "de la", "du", null],
  ["nom", "ab", "ac", null],
  // Numbered siblings: one edit apart, so at most "probable", never "egal".
  ["nom", "Chapitre 1", "Chapitre 2", "probable"],
  ["nom", "Chapitre 1", "Chapitre 1", "egal"],
  ["nom", "Partie 1", "Partie 2", "probable"],
  ["nom", "UE 1", "UE 2", null],
  ["nom", "Chapitre 1", "Chapitre 12", "probable"],
  // Years.
  ["academic_years", "PASS 2024-2025", "P1", "probable"],
  ["academic_years", "PASS 2024", "PASS 2025", null],
  ["academic_years", "PASS 2024", "PACES 2024-2025", "egal"],
  ["academic_years", "DFGSM2", "2ème année", "egal"],
  ["academic_years", "DFGSM2", "DFGSM3", null],
  ["academic_years", "P1", "Première année", "egal"],
  ["academic_years", "PASS", "Révisions", null],
  ["academic_years", "Année de césure", "année de cesure", "egal"],
  // Semesters.
  ["semesters", "S1", "Semestre 1", "egal"],
  ["semesters", "S1", "1er semestre", "egal"],
  ["semesters", "S1", "premier semestre", "egal"],
  ["semesters", "Semestre 1", "premier semestre", "egal"],
  ["semesters", "S1", "S01", "egal"],
  ["semesters", "S1", "S2", null],
  ["semesters", "S1", "Semestre d'automne", null],
  ["semesters", "Semestre d'automne", "semestre automne", "egal"],
  ["semesters", "S1 2024", "S1 2025", "egal"],
];

describe("comparerLibelles", () => {
  it.each(CAS)("%s: %j and %j → %j", (classe, a, b, attendu) => {
    expect(comparerLibelles(classe, a, b)).toBe(attendu);
    expect(comparerLibelles(classe, b, a)).toBe(attendu);
  });

  it("compares names the same way in every class when no level or number is found", () => {
    expect(comparerLibelles("academic_years", "Cardio", "Cardiologie")).toBe(comparerNoms("Cardio", "Cardiologie"));
    expect(comparerLibelles("semesters", "Révisions", "revision")).toBe("egal");
  });
});

describe("choisirEquivalent", () => {
  const lib = (s: string): string => s;

  it.each<[string, string[], ReturnType<typeof choisirEquivalent<string>>]>([
    ["Cardio", ["Pneumologie", "Cardiologie", "Cardiologi"], { choix: "Cardiologie", niveau: "egal" }],
    ["Cardiologie", ["Cardiologi", "Neurologie"], { choix: "Cardiologi", niveau: "probable" }],
    ["Cardio", ["Cardiologie", "cardiologie"], { ambigu: ["Cardiologie", "cardiologie"] }],
    ["Chapitre 3", ["Chapitre 1", "Chapitre 2"], { ambigu: ["Chapitre 1", "Chapitre 2"] }],
    ["Chapitre 2", ["Chapitre 1"], { choix: "Chapitre 1", niveau: "probable" }],
    ["Radiologie", ["Cardiologie", "Urologie"], null],
    ["Cardio", [], null],
  ])("%j among %j", (libelle, candidats, attendu) => {
    expect(choisirEquivalent("nom", libelle, candidats, lib)).toEqual(attendu);
  });
});

describe("libelleDe", () => {
  it.each([
    ["academic_years", { id: "a", label: "PASS" }, "PASS"],
    ["semesters", { id: "s", label: null }, ""],
    ["subjects", { id: "m", name: "Cardio", label: "autre" }, "Cardio"],
    ["chapters", { id: "c", name: 12 }, "12"],
    ["doc_groups", { id: "g", name: "Séance 1" }, "Séance 1"],
  ])("%s %j → %j", (table, row, attendu) => {
    expect(libelleDe(table, row)).toBe(attendu);
  });
});
