// The leech dialog's chain of passes and the deadline report: bead titles
// and gaps (a late return reads as a positive gap), the cut older passes, no
// return bead for a card set aside, and the report's lines by plural.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { maillonsDeCarte, titreRetour } from "../../../src/decks/paquets/chaine";
import { lignesRapport } from "../../../src/decks/paquets/DateButoir";
import type { HistoireCarte } from "../../../src/decks/historique";
import { langueDEssai } from "../../../src/lib/i18n";

beforeEach(() => langueDEssai("fr"));
afterEach(() => langueDEssai(null));

describe("return bead", () => {
  it.each([
    [-3, "Revient en retard de 3 j"],
    [-90, "Revient en retard de 3 mois"],
    [0, "Revient aujourd'hui"],
    [1, "Revient demain"],
    [12, "Revient dans 12 j"],
    [400, "Revient dans 1 an"],
  ])("%i days", (jours, titre) => {
    expect(titreRetour(jours)).toBe(titre);
  });
});

describe("chain of passes", () => {
  const vie = (extra: Partial<HistoireCarte> = {}): HistoireCarte => ({
    passages: [
      { cle: "a", le: "2025-01-02T10:00:00.000Z", note: 1, ecartJours: null },
      { cle: "b", le: "2025-01-02T18:00:00.000Z", note: 3, ecartJours: 0 },
      { cle: "c", le: "2025-03-05T10:00:00.000Z", note: 2, ecartJours: 62 },
    ],
    coupes: 0,
    prochainJours: -3,
    total: 3,
    ...extra,
  });

  it("tones each pass, gives the gaps, and ends with the late return", () => {
    const m = maillonsDeCarte(vie(), false);
    expect(m.map((x) => [x.ton ?? null, x.ecart ?? null, x.futur ?? false])).toEqual([
      ["faible", null, false],
      ["bon", "même jour", false],
      ["moyen", "2 mois", false],
      [null, "due", true],
    ]);
    expect(m[0]!.titre).toMatch(/^Encore — le /);
    expect(m[3]!.titre).toBe("Revient en retard de 3 j");
  });

  it("leads with the cut passes, drops the first gap, and draws no return for a card set aside", () => {
    const m = maillonsDeCarte(vie({ coupes: 4, prochainJours: 5 }), true);
    expect(m.map((x) => x.cle)).toEqual(["coupes", "a", "b", "c"]);
    expect(m[0]!.titre).toBe("4 passages plus anciens");
    expect(m[1]!.ecart).toBeUndefined();
  });

  it("draws nothing for a card without passes", () => {
    expect(maillonsDeCarte(vie({ passages: [] }), false)).toEqual([]);
  });
});

describe("deadline report", () => {
  it.each([
    [{ ramenees: 1, jours: 1, tenable: true }, ["1 carte ramenée avant le 2025-06-12, étalée sur 1 jour."]],
    [{ ramenees: 0, jours: 0, tenable: true }, ["Date posée : rien ne tombait après le 2025-06-12."]],
    [
      { ramenees: 30, jours: 4, tenable: false, nouvellesRestantes: 12, parJour: 3 },
      [
        "30 cartes ramenées avant le 2025-06-12, étalées sur 4 jours.",
        "Il reste 12 cartes jamais vues : il faudrait en entamer 3 par jour. Monte ta limite de nouvelles, ou recule la date.",
      ],
    ],
    [
      { ramenees: 30, jours: 4, tenable: false, refusees: 1 },
      [
        "30 cartes ramenées avant le 2025-06-12, étalées sur 4 jours.",
        "1 carte n'a pas trouvé de place sans faire exploser tes journées. Recule la date, ou monte ta limite de révisions.",
      ],
    ],
  ])("%j", (rapport, lignes) => {
    expect(lignesRapport(rapport, "2025-06-12")).toEqual(lignes);
  });
});
