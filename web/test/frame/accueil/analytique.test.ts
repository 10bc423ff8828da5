// The analytics figures and the home page's small computations, in Paris
// time so that local days differ from UTC days.
process.env.TZ = "Europe/Paris";

import { afterEach, describe, expect, it } from "vitest";
import {
  bilanRevisions,
  derniersJours,
  maturite,
  retentionFinale,
  retentionGlissante,
  serieDeJours,
  serieParJour,
  type Revision,
} from "../../../src/frame/analytique";
import {
  abregerCompte,
  courbeLissee,
  dureeEstimee,
  graduationsAxe,
  tonJauge,
  tonRetention,
} from "../../../src/frame/accueil/mesures";
import { langueDEssai } from "../../../src/lib/i18n";
import { tailleAffichee } from "../../../src/lib/tailles";

const r = (reviewedAt: string, rating: number, stateBefore: string, durationMs: number | null = null): Revision => ({
  reviewedAt,
  rating,
  stateBefore,
  durationMs,
});

afterEach(() => langueDEssai(null));

describe("analytics", () => {
  it.each([
    {
      cas: "an answer at 23:30 local time counts for that local day, not the UTC one",
      revisions: [r("2025-03-10T22:30:00.000Z", 3, "new")],
      cles: ["2025-03-10", "2025-03-11"],
      attendu: [1, 0],
    },
    {
      cas: "reviews outside the keys and unreadable instants are ignored",
      revisions: [r("2025-03-01T10:00:00.000Z", 3, "new"), r("", 3, "new"), r("n'importe", 3, "new")],
      cles: ["2025-03-10"],
      attendu: [0],
    },
  ])("$cas", ({ revisions, cles, attendu }) => {
    expect(serieParJour(revisions, cles).map((j) => j.revues)).toEqual(attendu);
  });

  it("counts known and right answers, and the day's retention", () => {
    const jour = serieParJour(
      [r("2025-03-10T08:00:00.000Z", 2, "review"), r("2025-03-10T09:00:00.000Z", 4, "review"), r("2025-03-10T10:00:00.000Z", 4, "new")],
      ["2025-03-10"],
    );
    expect(jour[0]).toMatchObject({ revues: 3, connues: 2, bonnes: 1 });
    expect(retentionFinale(jour, 1)).toBe(0.5);
  });

  it("adds positive durations only, rounded to whole minutes per day", () => {
    const jours = serieParJour(
      [
        r("2025-03-10T08:00:00.000Z", 3, "new", 20_000),
        r("2025-03-10T08:01:00.000Z", 3, "new", 50_000),
        r("2025-03-10T08:02:00.000Z", 3, "new", -90_000),
        r("2025-03-10T08:03:00.000Z", 3, "new", null),
        r("2025-03-11T08:03:00.000Z", 3, "new", Number.NaN),
      ],
      ["2025-03-10", "2025-03-11"],
    );
    expect(jours.map((j) => j.minutes)).toEqual([1, 0]);
    expect(bilanRevisions(jours)).toEqual({ revues: 5, minutes: 1, joursActifs: 2, pic: 4, parJourActif: 3 });
  });

  it.each([
    { cas: "no answer today, answers the 4 days before", jours: ["2025-03-09", "2025-03-08", "2025-03-07", "2025-03-06"], attendu: 4 },
    { cas: "answers today and the 2 days before", jours: ["2025-03-10", "2025-03-09", "2025-03-08", "2025-03-06"], attendu: 3 },
    { cas: "nothing yesterday nor today", jours: ["2025-03-08", "2025-03-07"], attendu: 0 },
  ])("streak: $cas", ({ jours, attendu }) => {
    expect(serieDeJours(new Set(jours), new Date(2025, 2, 10, 23, 50))).toBe(attendu);
  });

  it("rolling retention: a day of new cards only has no value; later days still count the known cards before them", () => {
    const cles = ["2025-03-08", "2025-03-09", "2025-03-10"];
    const serie = serieParJour(
      [r("2025-03-08T10:00:00.000Z", 3, "review"), r("2025-03-08T11:00:00.000Z", 1, "review"), r("2025-03-09T10:00:00.000Z", 3, "new")],
      cles,
    );
    expect(retentionGlissante(serie, 1)).toEqual([0.5, null, null]);
    expect(retentionGlissante(serie, 7)).toEqual([0.5, 0.5, 0.5]);
    expect(retentionFinale([], 7)).toBeNull();
  });

  it("steps the last days by calendar day across the daylight-saving change", () => {
    expect(derniersJours(new Date(2025, 2, 31, 0, 30), 3)).toEqual(["2025-03-29", "2025-03-30", "2025-03-31"]);
  });

  it("maturity: 21 days is mature, 20 young; learning and relearning together", () => {
    expect(
      maturite([
        { state: "review", scheduledDays: 21 },
        { state: "review", scheduledDays: 20 },
        { state: "relearning", scheduledDays: 40 },
        { state: "learning", scheduledDays: 0 },
        { state: "new", scheduledDays: 0 },
      ]),
    ).toEqual({ neuves: 1, apprentissage: 2, jeunes: 1, mures: 1, total: 5 });
  });
});

describe("home page figures", () => {
  it.each([
    [0, "rien à faire"],
    [3, "moins d'une minute"],
    [7, "≈ 1 min"],
    [450, "≈ 1 h 00"],
  ])("dureeEstimee(%i) = %s", (n, texte) => {
    expect(dureeEstimee(n)).toBe(texte);
  });

  it.each([
    [0, 1, [0, 1]],
    [1, 1, [0, 1]],
    [4, 4, [0, 1, 2, 3, 4]],
    [6, 6, [0, 2, 4, 6]],
    [37, 40, [0, 10, 20, 30, 40]],
    [130, 150, [0, 50, 100, 150]],
    [30_001, 30_004, [0, 7501, 15_002, 22_503, 30_004]],
  ])("graduationsAxe(%i): top %i", (pic, top, graduations) => {
    expect(graduationsAxe(pic)).toEqual({ top, graduations });
  });

  it.each([
    ["fr", 999, "999"],
    ["fr", 1250, "1,3 k"],
    ["en", 1250, "1.3k"],
  ] as const)("abregerCompte in %s: %i → %s", (langue, n, texte) => {
    langueDEssai(langue);
    expect(abregerCompte(n).replace(/\u202f|\u00a0/g, " ")).toBe(texte);
  });

  it.each([
    [null, null],
    [500, "500 o"],
    [2048, "2,0 Ko"],
    [15 * 1024 * 1024, "15 Mo"],
    [3 * 1024 ** 4, "3072 Go"],
  ])("tailleAffichee(%s) = %s", (octets, texte) => {
    // The same rule as every size of the program (lib/tailles.ts): no digit grouping.
    expect(tailleAffichee(octets)).toBe(texte);
  });

  it.each([
    [0.85, "ok"],
    [0.849, "moyen"],
    [0.75, "moyen"],
    [0.7499, "bad"],
    [null, "vide"],
  ] as const)("retention %s is %s", (v, ton) => {
    expect(tonRetention(v)).toBe(ton);
  });

  it("gauge tones: 60 % is moyen, 70 % bon, 49 % faible", () => {
    expect([tonJauge(60), tonJauge(70), tonJauge(49)]).toEqual(["moyen", "bon", "faible"]);
  });

  it("the smoothed curve keeps every control point within its segment on monotone data", () => {
    const points: [number, number][] = [
      [0, 100],
      [10, 90],
      [25, 40],
      [30, 39],
      [60, 0],
      [100, 0],
    ];
    const chemin = courbeLissee(points);
    const segments = chemin.split(" C").slice(1);
    expect(segments).toHaveLength(points.length - 1);
    segments.forEach((s, k) => {
      const [ya, yb] = [points[k]![1], points[k + 1]![1]];
      const [bas, haut] = [Math.min(ya, yb), Math.max(ya, yb)];
      for (const p of s.split(" ").slice(0, 2)) {
        const y = Number(p.split(",")[1]);
        expect(y).toBeGreaterThanOrEqual(bas - 1e-9);
        expect(y).toBeLessThanOrEqual(haut + 1e-9);
      }
    });
    expect(courbeLissee([])).toBe("");
    expect(courbeLissee([[50, 20]])).toBe("M50,20");
  });
});
