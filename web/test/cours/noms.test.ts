// The text rules of the course folder and the placement read back from
// folder names, over rows held in a plain map and the real label equivalence.
import { beforeAll, describe, expect, it } from "vitest";
import {
  cheminDeCarnet,
  cheminDeCours,
  cibleDuFichier,
  destFolderAvec as destFolder,
  estEnPlace,
  estFichierDeTravail,
  extensionDImport,
  formeComparable,
  kindFromMime,
  mimeFromName,
  planDepuisSegmentsAvec,
  segmentsDeRangement,
  type LectureArbre,
  type Ligne,
  type TableArbre,
} from "../../src/cours";
import { langueDEssai } from "../../src/lib/i18n";
import { comparerLibelles } from "../../src/lib/libelles";

beforeAll(() => langueDEssai("fr"));

function lecture(lignes: Partial<Record<TableArbre, Record<string, unknown>[]>>): LectureArbre {
  const tables = new Map<string, Ligne[]>();
  for (const [t, ls] of Object.entries(lignes)) tables.set(t, ls.map((l) => ({ deleted_at: null, ...l }) as unknown as Ligne));
  return {
    getSync: (t, id) => tables.get(t)?.find((l) => l.id === id),
    getAllSync: (t) => [...(tables.get(t) ?? [])],
  };
}

describe("names", () => {
  it("compares names without accents, case, spacing or a final s", () => {
    expect(formeComparable("  Éléments   de Cardiologies ")).toBe("elements de cardiologie");
    expect(formeComparable("Cœur")).toBe(formeComparable("cœur"));
    expect(formeComparable("Insuffisance")).not.toBe(formeComparable("Insuffisance cardiaque"));
  });

  it.each([
    ["Cours/A/T/T — notes et erreurs.zip", true],
    ["Cours/A/T/Annoté — T.PDF", true],
    ["Cours/A/T/T — annoté.pdf", true],
    ["Cours/A/_Carnet/p1-abc.png", true],
    ["Cours/_brouillons/T.pdf", true],
    ["Cours/A/T/T.pdf", false],
    ["Cours/A/T/Annoté — T.docx", false],
  ])("work file %s: %s", (chemin, attendu) => {
    expect(estFichierDeTravail(chemin)).toBe(attendu);
  });

  it.each([
    ["notes", "application/pdf", "pdf"],
    ["cours.PDF", "", "pdf"],
    ["scan.jpeg2000", "image/jp2", "jp2"],
    ["a.b", "", "b"],
    ["dessin", "image/svg+xml", "svgxml"],
    ["photo", "image/", "img"],
    ["rapport.p$f", "", "bin"],
    ["archive.tar/../x", "", "bin"],
  ])("extension of an imported %s (%s) is %s", (nom, type, ext) => {
    expect(extensionDImport(nom, type || mimeFromName(nom))).toBe(ext);
  });

  it("maps names to types and types to kinds", () => {
    expect([mimeFromName("a.DOCX"), mimeFromName("a.heic"), mimeFromName("a.md"), mimeFromName("a.b")]).toEqual([
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      "image/heic",
      "text/markdown",
      "application/octet-stream",
    ]);
    expect(["application/pdf", "application/msword", "image/png", "text/csv", "application/zip"].map(kindFromMime)).toEqual([
      "pdf",
      "docx",
      "image",
      "text",
      "other",
    ]);
  });
});

describe("stored paths", () => {
  it.each([
    ["Cours/A/T/T.pdf", "Cours/A/T/T.pdf"],
    ["Documents/A/T/T.pdf", "Cours/A/T/T.pdf"],
    ["Cours/A/Cafe\u0301.pdf", "Cours/A/Café.pdf"],
    ["Decks/x/deck.json", null],
    ["Cours", null],
    ["Cours/", null],
    ["Cours/../Decks/x", null],
    ["Cours/./A.pdf", null],
    ["Cours//A.pdf", null],
    ["/etc/passwd", null],
    ["Cours/a\0b", null],
    [42, null],
  ])("course path %j → %j", (valeur, attendu) => {
    expect(cheminDeCours(valeur)).toBe(attendu);
  });

  it.each([
    ["Cours/A/_Carnet/p1.png", "Cours/A/_Carnet/p1.png"],
    ["Cours/Sans matière/_Carnet/x", "Cours/Sans matière/_Carnet/x"],
    ["Cours/A/T/T.pdf", null],
    ["Cours/_Carnet", null],
    ["Decks/_Carnet/p1.png", null],
    ["Cours/A/_Carnet/../T.pdf", null],
  ])("notebook path %j → %j", (valeur, attendu) => {
    expect(cheminDeCarnet(valeur)).toBe(attendu);
  });

  it("counts a free-name sibling of the same title as in place", () => {
    expect(estEnPlace("Cours/A/T/T.pdf", "Cours/A/T/T.pdf")).toBe(true);
    expect(estEnPlace("Cours/A/T/T-2.pdf", "Cours/A/T/T.pdf")).toBe(true);
    expect(estEnPlace("Cours/A/T/T-17.pdf", "Cours/A/T/T.pdf")).toBe(true);
    expect(estEnPlace("Cours/A/T/T-1.pdf", "Cours/A/T/T.pdf")).toBe(false);
    expect(estEnPlace("Cours/A/T/T-2.docx", "Cours/A/T/T.pdf")).toBe(false);
    expect(estEnPlace("Cours/B/T/T-2.pdf", "Cours/A/T/T.pdf")).toBe(false);
    expect(estEnPlace("Cours/A/T/T-x.pdf", "Cours/A/T/T.pdf")).toBe(false);
  });

  it("reads the placing folders of a path, without its title folder", () => {
    expect(segmentsDeRangement("Cours/2024/S1/Cardio/Insuffisance/Cours de cardio/Cours de cardio.pdf")).toEqual([
      "2024",
      "S1",
      "Cardio",
      "Insuffisance",
    ]);
    expect(segmentsDeRangement("Cours/Cardio/Cours de cardio/cours DE cardio-2.pdf")).toEqual(["Cardio"]);
    expect(segmentsDeRangement("Cours/Cardio/Mes fiches/a.pdf")).toEqual(["Cardio", "Mes fiches"]);
    expect(segmentsDeRangement("Cours/a.pdf")).toEqual([]);
  });
});

describe("course folders and targets", () => {
  const arbre = lecture({
    academic_years: [{ id: "y", label: "2024-2025" }],
    semesters: [
      { id: "s", year_id: "y", label: "S1" },
      { id: "s0", year_id: null, label: "S2" },
    ],
    subjects: [
      { id: "m", semester_id: "s", name: "Cardio" },
      { id: "m2", semester_id: null, name: "Pneumo: bases" },
      { id: "m3", semester_id: "s0", name: "Néphro" },
    ],
    chapters: [{ id: "c", subject_id: "m", name: "Insuffisance" }],
  });

  it("names the folder of a subject and chapter from the rows", () => {
    expect(destFolder(arbre, "m", "c")).toBe("2024-2025/S1/Cardio/Insuffisance");
    expect(destFolder(arbre, null, "c")).toBe("2024-2025/S1/Cardio/Insuffisance");
    expect(destFolder(arbre, "m2", null)).toBe("Pneumo- bases");
    expect(destFolder(arbre, "m3", null)).toBe("S2/Néphro");
    expect(destFolder(arbre, "absente", null)).toBe("Sans matière");
    expect(destFolder(arbre, null, null)).toBe("Sans matière");
  });

  it("targets the chapter folder, or the sub-folder of the subject a document without chapter lies in", () => {
    const doc = (colonnes: Record<string, unknown>): Ligne => ({ id: "d", deleted_at: null, title: "Cours 1", ...colonnes });
    const base = "Cours/2024-2025/S1/Cardio";
    expect(cibleDuFichier(arbre, doc({ subject_id: "m", chapter_id: "c" }), "Cours/Ailleurs/x/x.PDF")).toBe(
      `${base}/Insuffisance/Cours 1/Cours 1.PDF`,
    );
    expect(cibleDuFichier(arbre, doc({ subject_id: "m", chapter_id: null }), `${base}/Mes fiches/Vieux/Vieux.pdf`)).toBe(
      `${base}/Mes fiches/Cours 1/Cours 1.pdf`,
    );
    expect(cibleDuFichier(arbre, doc({ subject_id: "m", chapter_id: null }), "Cours/Autre/Cours 1/Cours 1.pdf")).toBe(
      `${base}/Cours 1/Cours 1.pdf`,
    );
    expect(cibleDuFichier(arbre, doc({ subject_id: null, chapter_id: null }), "Cours/x/x")).toBe(
      "Cours/Sans matière/Cours 1/Cours 1",
    );
    // The second file of one title keeps its title folder as its own.
    expect(cibleDuFichier(arbre, doc({ subject_id: "m", chapter_id: null }), `${base}/Cours 1/Cours 1-2.pdf`)).toBe(
      `${base}/Cours 1/Cours 1.pdf`,
    );
    // Without a title, folder and file share one name, so the target is stable.
    const sansTitre = cibleDuFichier(arbre, doc({ title: "", subject_id: "m", chapter_id: null }), `${base}/a/a.pdf`);
    expect(sansTitre).toBe(`${base}/document/document.pdf`);
    expect(cibleDuFichier(arbre, doc({ title: "", subject_id: "m", chapter_id: null }), sansTitre)).toBe(sansTitre);
    // An extension keeps only letters and digits.
    expect(cibleDuFichier(arbre, doc({ subject_id: "m", chapter_id: "c" }), "Cours/x/x.p d:f")).toBe(
      `${base}/Insuffisance/Cours 1/Cours 1.pdf`,
    );
  });
});

describe("placement from folder names", () => {
  const arbre = lecture({
    academic_years: [
      { id: "y1", label: "2023-2024" },
      { id: "y2", label: "2024-2025" },
    ],
    semesters: [
      { id: "s-old", year_id: "y1", label: "S1" },
      { id: "s-new", year_id: "y2", label: "Semestre 1" },
    ],
    subjects: [
      { id: "m-old", semester_id: "s-old", name: "Cardiologie" },
      { id: "m-new", semester_id: "s-new", name: "Cardiologie" },
      { id: "m-gone", semester_id: "s-new", name: "Pneumologie", deleted_at: "2025-01-01T00:00:00.000Z" },
    ],
    chapters: [{ id: "c", subject_id: "m-new", name: "Insuffisance cardiaque" }],
  });
  const plan = (...segments: string[]) => planDepuisSegmentsAvec(arbre, comparerLibelles, segments);

  it("reads segments by their number", () => {
    expect(plan()).toEqual({ yearId: null, semesterId: null, subjectId: null, chapterId: null, create: {}, label: "Sans matière" });
    expect(plan("Cardio")).toMatchObject({ subjectId: "m-old", create: {}, label: "Cardiologie" });
    expect(plan("Cardio", "Insuffisance cardiaque")).toMatchObject({ subjectId: "m-old", chapterId: null, create: { chapter: "Insuffisance cardiaque" } });
    expect(plan("2024-2025", "S1", "cardio")).toMatchObject({ yearId: "y2", semesterId: "s-new", subjectId: "m-new", create: {} });
    expect(plan("2024-2025", "S1", "Cardio", "insuffisance cardiaque", "en trop")).toMatchObject({
      subjectId: "m-new",
      chapterId: "c",
      create: {},
      label: "Cardiologie › Insuffisance cardiaque",
    });
  });

  it("creates what matches nothing live, and looks for a semester only in the year found", () => {
    expect(plan("2025-2026", "S2", "Pneumo", "Asthme")).toEqual({
      yearId: null,
      semesterId: null,
      subjectId: null,
      chapterId: null,
      create: { year: "2025-2026", semester: "S2", subject: "Pneumo", chapter: "Asthme" },
      label: "Pneumo › Asthme",
    });
    expect(plan("2023-2024", "Semestre 1", "Cardio")).toMatchObject({ yearId: "y1", semesterId: "s-old", subjectId: "m-old" });
    // A subject of another semester is still reused when the found semester has none.
    expect(plan("2024-2025", "S2", "Cardio")).toMatchObject({ semesterId: null, create: { semester: "S2" }, subjectId: "m-old" });
  });
});
