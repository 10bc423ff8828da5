// The rules of the rhythm's screens: where the bubble goes, how a step's
// timing reads, the order of the board's cards and of the rail's groups,
// and the rail's stored folded groups read under guard.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import type { Seance } from "../../../src/cours/planning/seances";
import type { CaseJ, SuiviJ } from "../../../src/cours/rythme";
import { grouperSuivis, lireReplies, placementBulle, quandJ, trierCartesJ } from "../../../src/cours/rythme/ecrans";
import { langueDEssai } from "../../../src/lib/i18n";

langueDEssai("fr");

describe("the bubble's place", () => {
  it.each<[string, number, number, boolean, { left: number; top: number; maxHeight: number }]>([
    ["under the pointer", 600, 200, false, { left: 440, top: 212, maxHeight: 640 }],
    ["at the right edge", 1278, 200, false, { left: 1280 - 328, top: 212, maxHeight: 640 }],
    ["at the left edge", 20, 200, false, { left: 8, top: 212, maxHeight: 640 }],
    ["at the bottom", 600, 850, false, { left: 440, top: 860 - 250, maxHeight: 242 }],
    ["at the bottom, settings open", 600, 850, true, { left: 440, top: 860 - 420, maxHeight: 412 }],
    ["at the top", 600, -40, false, { left: 440, top: 8, maxHeight: 844 }],
  ])("%s", (_, x, y, reglages, attendu) => {
    expect(placementBulle(x, y, 1280, 860, reglages)).toEqual(attendu);
  });
});

describe("quandJ", () => {
  const c = (jour: string, statut: CaseJ["statut"] = "prevu", retard = 0): CaseJ => ({ rang: 2, nom: "J1", jour, statut, ressenti: null, retard, veilleExamen: false });
  it.each<[CaseJ, string]>([
    [c("2025-03-02", "retard", 1), "1 jour de retard"],
    [c("2025-03-01", "retard", 3), "3 jours de retard"],
    [c("2025-03-04", "aujourdhui"), "aujourd'hui"],
    [c("2025-03-05"), "demain"],
    [c("2025-03-14"), "dans 10 jours"],
  ])("%o", (cas, attendu) => {
    expect(quandJ(cas, "2025-03-04")).toBe(attendu);
  });
});

const seance = (id: string, patch: Partial<Seance>): Seance => ({
  id, jour: "2025-03-04", debut: null, epinglee: false, cartes: null, chapterId: null, subjectId: null, titre: id,
  genre: "j", raison: "", minutes: 30, fait: false, faitLe: null, jRef: null, couleur: null, ...patch,
});

describe("the board's order", () => {
  it("puts steps not done first, overdue ones first among them, then untimed, then by time and title", () => {
    const liste = [
      seance("fait", { fait: true }),
      seance("b-10h", { debut: 600 }),
      seance("a-sans-heure", {}),
      seance("retard", { raison: "en retard", debut: 900 }),
      seance("a-9h", { debut: 540 }),
    ];
    expect(trierCartesJ(liste).map((s) => s.id)).toEqual(["retard", "a-sans-heure", "a-9h", "b-10h", "fait"]);
  });
});

describe("the rail", () => {
  const suivi = (id: string, cible: SuiviJ["cible"], subjectId: string | null, prochain: string | null, nom = id): SuiviJ =>
    ({
      id, cible, cibleId: null, nom, sousTitre: "", subjectId, chapterId: null, couleur: null, sequence: [0, 1], sequencePropre: false,
      passages: [], examen: null, introuvable: false,
      etat: { cases: [], prochain: prochain ? ({ jour: prochain } as CaseJ) : null, demarre: true, termine: prochain === null, enPlus: 0 },
    }) as SuiviJ;

  it("groups by subject name, then items, then the rest; courses by next day, those without one last", () => {
    const matieres = new Map([
      ["m2", { name: "Pneumologie", color: "#123456" }],
      ["m1", { name: "Cardiologie", color: null }],
    ]);
    const groupes = grouperSuivis(
      [
        suivi("a", "item", null, "2025-03-05"),
        suivi("b", "chapitre", "m2", null),
        suivi("c", "chapitre", "m2", "2025-03-09", "Z"),
        suivi("d", "chapitre", "m2", "2025-03-09", "A"),
        suivi("e", "poly", null, "2025-03-01"),
        suivi("f", "poly", "m1", "2025-03-01"),
        suivi("g", "item", "disparue", "2025-03-02"),
      ],
      matieres,
    );
    expect(groupes.map((g) => [g.nom, g.suivis.map((s) => s.id)])).toEqual([
      ["Cardiologie", ["f"]],
      ["Pneumologie", ["d", "c", "b"]],
      ["Items", ["g", "a"]],
      ["Sans matière", ["e"]],
    ]);
  });

  it.each<[string | null, string[]]>([
    [null, []],
    ['["m:1","items"]', ["m:1", "items"]],
    ['["a", 3, null]', ["a"]],
    ["{", []],
    ['{"a":1}', []],
  ])("reads the folded groups %s", (texte, attendu) => {
    expect(lireReplies(texte)).toEqual(attendu);
  });
});
