// The history of attempts and the exam page's lists: grouping, the gap in
// local calendar days, the list filters and the reordering that keeps the
// other sections' slots.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  SANS_MATIERE,
  comptesFiltres,
  ecartJoursLocaux,
  grouperCopies,
  passeFiltre,
  reordonnerDansListe,
  tentativesParSerie,
} from "../../src/decks/epreuves/historique";
import type { Tentative } from "../../src/decks/epreuves";

let tzAvant: string | undefined;
beforeAll(() => {
  tzAvant = process.env.TZ;
  process.env.TZ = "Europe/Paris";
});
afterAll(() => {
  process.env.TZ = tzAvant;
});

let n = 0;
function copie(p: Partial<Tentative> & { debutLe: string; justes: number; questions: number }): Tentative {
  n += 1;
  return { id: `t${n}`, serieId: null, subjectId: null, chapterId: null, mode: "serie", titre: `Copie ${n}`, finLe: null, score: 0, scoreMax: 0, dureeMs: null, ...p };
}

describe("history grouping", () => {
  it("groups by series and by draw subject, oldest first inside, newest group first", () => {
    const a1 = copie({ serieId: "s1", debutLe: "2025-01-10T10:00:00Z", justes: 5, questions: 10 });
    const a2 = copie({ serieId: "s1", debutLe: "2025-01-12T10:00:00Z", justes: 8, questions: 10 });
    const a3 = copie({ serieId: "s1", debutLe: "2025-01-11T10:00:00Z", justes: 9, questions: 10 });
    const b1 = copie({ serieId: null, subjectId: "m1", mode: "tirage", debutLe: "2025-01-13T10:00:00Z", justes: 1, questions: 4 });
    const c1 = copie({ serieId: null, subjectId: "inconnue", mode: "tirage", debutLe: "2025-01-09T10:00:00Z", justes: 0, questions: 4 });
    const d1 = copie({ serieId: "effacee", titre: "Annale gardée", debutLe: "2025-01-08T10:00:00Z", justes: 2, questions: 2 });
    const groupes = grouperCopies(
      [a1, a2, a3, b1, c1, d1],
      (id) => (id === "s1" ? "Cardio" : undefined),
      (id) => (id === "m1" ? "Pneumo" : undefined),
      { tirages: "Tirages", tiragesDe: (m) => `Tirages — ${m}` },
    );
    expect(groupes.map((g) => [g.titre, g.tentatives.map((t) => t.id), g.progression, g.meilleure])).toEqual([
      ["Tirages — Pneumo", [b1.id], null, 25],
      // 90 % then 80 %: a fall of 10 points, the best staying 90.
      ["Cardio", [a1.id, a3.id, a2.id], -10, 90],
      ["Tirages", [c1.id], null, 0],
      ["Annale gardée", [d1.id], null, 100],
    ]);
  });

  it.each<[string, string, number]>([
    // Two attempts of one Paris evening straddle UTC midnight in winter and summer.
    ["2025-01-15T22:30:00Z", "2025-01-15T22:50:00Z", 0],
    ["2025-01-15T19:00:00Z", "2025-01-15T23:30:00Z", 1],
    ["2025-07-15T20:00:00Z", "2025-07-15T21:30:00Z", 0],
    ["2025-07-14T21:59:00Z", "2025-07-14T22:01:00Z", 1],
  ])("counts %s to %s as %i local days", (a, b, jours) => {
    expect(ecartJoursLocaux(Date.parse(a), Date.parse(b))).toBe(jours);
  });
});

describe("exam list filters", () => {
  const connues = new Set(["m1"]);
  const series = [
    { id: "s49", subjectId: "m1" },
    { id: "s50", subjectId: "m1" },
    { id: "jamais", subjectId: "supprimee" },
    { id: "libre", subjectId: null },
  ];
  const copies = tentativesParSerie([
    // s49: an old 100 % then a last 49 %; s50: an old 0 % then a last 50 %.
    copie({ serieId: "s49", debutLe: "2025-01-01T10:00:00Z", justes: 100, questions: 100 }),
    copie({ serieId: "s49", debutLe: "2025-01-02T10:00:00Z", justes: 49, questions: 100 }),
    copie({ serieId: "s50", debutLe: "2025-01-02T10:00:00Z", justes: 50, questions: 100 }),
    copie({ serieId: "s50", debutLe: "2025-01-01T10:00:00Z", justes: 0, questions: 100 }),
    copie({ serieId: "libre", debutLe: "2025-01-01T10:00:00Z", justes: 1, questions: 1 }),
  ]);

  it("counts 49 % under À refaire but not 50 %, never-taken exams, and unknown subjects as none", () => {
    const c = comptesFiltres(series, copies, connues);
    expect(c).toMatchObject({ toutes: 4, jamais: 1, refaire: 1 });
    expect(Object.fromEntries(c.parMatiere)).toEqual({ m1: 2, [SANS_MATIERE]: 2 });
    const montrees = (f: Parameters<typeof passeFiltre>[0]) => series.filter((s) => passeFiltre(f, s, copies, connues)).map((s) => s.id);
    expect(montrees({ type: "refaire" })).toEqual(["s49"]);
    expect(montrees({ type: "jamais" })).toEqual(["jamais"]);
    expect(montrees({ type: "matiere", id: SANS_MATIERE })).toEqual(["jamais", "libre"]);
  });
});

describe("reordering a sub-section", () => {
  it.each<[string, string[], string[], string, string, [string, number][]]>([
    // whole list, the sub-section's exams in list order, dragged, target, written positions
    ["moves down, other slots kept", ["a1", "b1", "a2", "b2", "a3"], ["a1", "a2", "a3"], "a1", "a3", [["a2", 0], ["a3", 2], ["a1", 4]]],
    ["moves up", ["a1", "b1", "a2", "b2", "a3"], ["a1", "a2", "a3"], "a3", "a1", [["a3", 0], ["a1", 2], ["a2", 4]]],
    ["neighbours", ["x", "a1", "a2"], ["a1", "a2"], "a2", "a1", [["a2", 1], ["a1", 2]]],
    ["onto itself", ["a1", "a2"], ["a1", "a2"], "a1", "a1", []],
  ])("%s", (_cas, liste, sous, deplace, cible, attendu) => {
    expect(reordonnerDansListe(liste, sous, deplace, cible).map((c) => [c.id, c.position])).toEqual(attendu);
  });
});
