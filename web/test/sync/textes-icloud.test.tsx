// @vitest-environment jsdom
// The iCloud row's and the linking dialog's texts: the size warning, relative
// times, the progress wave, the devices, the plan as read, and failures.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { langueDEssai } from "../../src/lib/i18n";
import {
  QUOTA_OFFERT,
  autresAppareils,
  avertissementPlace,
  depuisQuand,
  messageDeplacement,
  planDeLiaison,
  suiviVague,
  type EtatCote,
} from "../../src/sync";
import { ContenuPlan, VagueICloud, phraseAjouts, textesEchec } from "../../src/sync/PanneauICloud";
import { dessiner } from "../frame/outils";

beforeAll(() => langueDEssai("fr"));
afterAll(() => langueDEssai(null));

const GIO = 1024 ** 3;

describe("the move's confirmation", () => {
  it.each([
    [4.7 * GIO, true],
    [4.4 * GIO, false],
  ])("%d bytes: the iCloud+ sentence is there: %s", (octets, iCloudPlus) => {
    const texte = avertissementPlace({ fichiers: 12, octets });
    expect(texte).toContain("({n} fichiers)".replace("{n}", "12"));
    expect(texte.includes("il te faudra probablement un abonnement iCloud+")).toBe(iCloudPlus);
    expect(texte).toMatch(/Si la place manque.*revient\. $/);
    expect(4.7 * GIO > 0.9 * QUOTA_OFFERT).toBe(true);
  });

  it("says the size in readable form, singular for one file, nothing without a size or a file", () => {
    expect(avertissementPlace({ fichiers: 1, octets: 1536 })).toMatch(/^Tes cours et tes decks pèsent 1,5 Ko \(1 fichier\) : /);
    expect(avertissementPlace(null)).toBe("");
    expect(avertissementPlace({ fichiers: 0, octets: 0 })).toBe("");
    // A size failure: the message goes from the copy sentence straight to the backup sentence.
    expect(messageDeplacement(null)).toBe(
      "Tes polys et tes decks sont copiés dans iCloud Drive, dossier « Velunara ». Ta base de révision reste sur l'appareil, et chaque modification est recopiée dans iCloud pour tes autres appareils. L'ancien dossier n'est pas touché : il reste une sauvegarde. Il faut assez de place libre dans ton iCloud.",
    );
    expect(messageDeplacement({ fichiers: 2, octets: 10 })).toContain("appareils. Tes cours et tes decks pèsent 10 o (2 fichiers)");
  });
});

describe("times, waves and devices", () => {
  const T = Date.parse("2026-03-10T12:00:00.000Z");
  it.each([
    [T - 20_000, "à l'instant"],
    [T + 60_000, "à l'instant"],
    [Number.NaN, "à l'instant"],
    [T - 59 * 60_000, "il y a 59 min"],
    [T - 60 * 60_000, "il y a 1 h"],
    [T - 23 * 3_600_000, "il y a 23 h"],
    [T - 24 * 3_600_000, "il y a 1 jour"],
    [T - 3 * 24 * 3_600_000, "il y a 3 jours"],
  ])("depuisQuand(%d)", (instant, attendu) => {
    expect(depuisQuand(instant, T)).toBe(attendu);
  });

  it("a count going 5, 3, 7, 2, 0 shows 0 of 5, 2 of 5, 0 of 7, 5 of 7, then nothing; the next wave starts afresh", () => {
    const vague = suiviVague();
    expect([5, 3, 7, 2, 0, 2].map(vague)).toEqual([
      { fait: 0, total: 5 },
      { fait: 2, total: 5 },
      { fait: 0, total: 7 },
      { fait: 5, total: 7 },
      null,
      { fait: 0, total: 2 },
    ]);
  });

  it("the bar is a progress bar of the wave, at least 3 % wide, sizes readable when asked", () => {
    const d = dessiner(<VagueICloud vague={{ fait: 0, total: 2048 }} sens="envoi" octets />);
    const barre = d.conteneur.querySelector('[role="progressbar"]');
    expect(barre?.getAttribute("aria-valuenow")).toBe("0");
    expect(barre?.getAttribute("aria-valuemax")).toBe("2048");
    expect(barre?.getAttribute("aria-label")).toBe("Envoi vers iCloud");
    expect(d.texte()).toBe("0 o sur 2,0 Ko envoyés");
    expect((d.conteneur.querySelector(".icloud-jauge > span") as HTMLElement).style.width).toBe("3%");
    d.fin();
  });

  it("keeps per device name the presence seen last", () => {
    const T0 = Date.parse("2026-03-10T12:00:00.000Z");
    expect(
      autresAppareils(
        [
          { id: "a", nom: "iPad", vu: "2026-03-10T09:00:00.000Z" },
          { id: "b", nom: "iPad", vu: "2026-03-10T11:55:00.000Z" },
          { id: "c", nom: "Mac", vu: "2026-03-08T12:00:00.000Z" },
        ],
        T0,
      ),
    ).toBe("iPad (vu il y a 5 min), Mac (vu il y a 2 jours)");
  });
});

describe("the plan as the dialog shows it", () => {
  const doc = (id: string, i: number) => ({ id, title: `Cours ${i}`, size_bytes: 100 + i, original_filename: null, updated_at: "x" });
  const douze = Array.from({ length: 12 }, (_, i) => i);
  const ici: EtatCote = {
    tables: {
      academic_years: [{ id: "a", label: "PASS 2024-2025" }],
      documents: douze.map((i) => doc(`d${i}`, i)),
      cards: [{ id: "c", note_id: "n" }],
    },
    meta: {},
  };
  const icloud: EtatCote = { tables: { academic_years: [{ id: "A", label: "P1" }], documents: douze.map((i) => doc(`D${i}`, i)) }, meta: {} };

  it("shows 8 of 12 matched documents then 'et 4 autres', a tick box for the probable year, and the added card", () => {
    const plan = planDeLiaison(ici, icloud, new Set());
    const d = dessiner(<ContenuPlan plan={plan} planEntier={plan} decoches={new Set()} basculer={() => undefined} appareil="cet ordinateur" />);
    expect(d.texte()).toContain("Polys (12)");
    expect(d.conteneur.querySelectorAll(".icloud-table:nth-of-type(2) li")).toHaveLength(8);
    expect(d.texte()).toContain("et 4 autres");
    expect(d.texte()).toContain("PASS 2024-2025 = P1 (à vérifier)");
    expect((d.conteneur.querySelector("input[type=checkbox]") as HTMLInputElement).checked).toBe(true);
    expect(d.texte()).toContain("1 carte qui n'existe qu'ici.");
    expect(d.texte()).not.toContain("Ce que tu décoches");
    d.fin();
  });

  it("an unticked match stays listed, unticked, and its rows are added", () => {
    const entier = planDeLiaison(ici, icloud, new Set());
    const plan = planDeLiaison(ici, icloud, new Set(["a"]));
    const d = dessiner(<ContenuPlan plan={plan} planEntier={entier} decoches={new Set(["a"])} basculer={() => undefined} appareil="cet ordinateur" />);
    expect((d.conteneur.querySelector("input[type=checkbox]") as HTMLInputElement).checked).toBe(false);
    expect(d.texte()).toContain("Ce que tu décoches est ajouté à part, avec tout ce qu'il contient.");
    expect(d.texte()).toContain("PASS 2024-2025 Année");
    d.fin();
  });

  it.each([
    [2, 3, "2 polys et 3 cartes qui n'existent qu'ici."],
    [0, 2, "2 cartes qui n'existent qu'ici."],
    [1, 0, "1 poly qui n'existe qu'ici."],
  ])("%d documents and %d cards added", (p, c, attendu) => {
    expect(phraseAjouts(p, c)).toBe(attendu);
  });

  it("a failure while linking does not say that nothing changed; one while reading does", () => {
    expect(textesEchec("boum", false)).toEqual(["boum", "Rien n'a été modifié, ni ici ni dans iCloud."]);
    const pendant = textesEchec("boum", true);
    expect(pendant[1]).not.toContain("Rien n'a été modifié");
    expect(pendant[1]).toContain("L'ancien dossier de cet appareil n'a pas été touché");
    langueDEssai("en");
    expect(textesEchec("boum", true)[1]).toMatch(/^Linking stopped midway/);
    langueDEssai("fr");
  });
});
