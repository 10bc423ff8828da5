// @vitest-environment jsdom
// The session screen over a real window database on the native handlers:
// ticking, the end by "Terminer l'épreuve" racing the timer, the attempt
// stored once, a copy the disk refused, and leaving by "Quitter".
import { rm, writeFile } from "node:fs/promises";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { accesEpreuvesDepuisBase, creerEpreuves, type Epreuves } from "../../src/decks/epreuves";
import { Seance } from "../../src/decks/epreuves/pages";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, lignesStockees, nouveauDossier, type Fenetre } from "../db/outils";
import { attendre, bouton, cliquer, dessiner, type Dessin } from "../frame/outils";

let harness: Harness;
let dessin: Dessin | null = null;
const ouvertes: Fenetre[] = [];

beforeAll(async () => {
  harness = await installerHarness({ panne: true });
});
beforeEach(() => langueDEssai("fr"));
afterEach(async () => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
  await rm(harness.panne, { force: true });
  for (const f of ouvertes.splice(0)) await f.base.flushLocalWrites();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

const T = Date.parse("2025-02-03T09:00:00.000Z");

async function serie(timerSec = 0) {
  const horloge = horlogeEssai(T);
  const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  ouvertes.push(f);
  await f.base.initLocalDB();
  const ep = creerEpreuves(accesEpreuvesDepuisBase(f.base, horloge.maintenant));
  const id = await ep.creerSerie({ titre: "Cardio", timerSec });
  await ep.ajouterQuestion(id, { enonce: "Quel vaisseau ? <b>gras</b>", options: [{ text: "Aorte", correct: true }, { text: "Veine", correct: false }] });
  await ep.ajouterQuestion(id, { enonce: "Deux", options: [{ text: "A", correct: true }, { text: "B", correct: true }, { text: "C", correct: false }], qrp: true });
  await ep.ajouterQuestion(id, { enonce: "Pas prête", options: [] });
  return { f, ep, id, horloge };
}

function ouvrir(ep: Epreuves, serieId: string, maintenant: () => number): Dessin {
  dessin = dessiner(
    <MemoryRouter initialEntries={["/qcm/session"]}>
      <Routes>
        <Route path="/qcm/session" element={<Seance etat={{ serieId }} store={ep} maintenant={maintenant} />} />
        <Route path="/qcm" element={<h1>Liste</h1>} />
      </Routes>
    </MemoryRouter>,
  );
  return dessin;
}

const option = (d: Dessin, lettre: string): HTMLButtonElement =>
  [...d.conteneur.querySelectorAll<HTMLButtonElement>(".qcm-option")].find((b) => b.querySelector(".qcm-lettre")?.textContent === lettre)!;

describe("exam session screen", () => {
  it("asks the ready questions as escaped text, caps a qrp, and stores the attempt once", async () => {
    const { ep, id, horloge } = await serie(60);
    const d = ouvrir(ep, id, horloge.maintenant);
    expect(d.conteneur.querySelector(".qcm-enonce")!.innerHTML).toContain("&lt;b&gt;gras&lt;/b&gt;");
    expect(d.texte()).toContain("1 / 2");
    await cliquer(option(d, "A"));
    horloge.ms = T + 5000;
    await cliquer(bouton(d.conteneur, "Valider"));
    expect(d.texte()).toContain("QRP");
    for (const l of ["A", "C", "B"]) await cliquer(option(d, l));
    expect(d.conteneur.querySelectorAll(".qcm-option.cochee")).toHaveLength(2);
    // The timer runs out while "Terminer l'épreuve" is pressed: one attempt.
    horloge.ms = T + 61_000;
    await cliquer(bouton(d.conteneur, "Terminer l'épreuve"));
    await attendre(() => d.conteneur.querySelector("[data-testid=qcm-score]") !== null, "la copie");
    const tentatives = ep.listerTentatives();
    expect(tentatives).toHaveLength(1);
    expect(tentatives[0]).toMatchObject({ serieId: id, mode: "serie", titre: "Cardio", questions: 1, justes: 1, scoreMax: 1 });
    const stockees = await lignesStockees(harness, "qcm_attempts");
    expect([...stockees.values()].filter((t) => t.series_id === id)).toHaveLength(1);
    expect(d.texte()).toContain("Une autre épreuve");
    expect(d.texte()).toContain("Épreuve écrite à la main.");
  });

  it("says so on the sheet when the disk refuses the copy, and keeps nothing", async () => {
    const { ep, id, horloge } = await serie();
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const d = ouvrir(ep, id, horloge.maintenant);
    await cliquer(option(d, "B"));
    await cliquer(bouton(d.conteneur, "Valider"));
    await writeFile(harness.panne, "");
    await cliquer(bouton(d.conteneur, "Terminer l'épreuve"));
    await attendre(() => d.conteneur.querySelector("[role=alert]") !== null, "l'alerte");
    expect(d.conteneur.querySelector("[role=alert]")!.textContent).toBe("Cette copie n'a pas été archivée : disk I/O error");
    expect(ep.listerTentatives()).toEqual([]);
    expect(bouton(d.conteneur, "Refaire mes 1 ratée")).toBeTruthy();
    expect(erreurs.mock.calls.some((c) => String(c[0]).startsWith("[qcm]"))).toBe(true);
    erreurs.mockRestore();
  });

  it("'Quitter' stores nothing, even when the timer then runs out", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const { ep, id, horloge } = await serie(10);
      const d = ouvrir(ep, id, horloge.maintenant);
      await cliquer(option(d, "A"));
      await cliquer(bouton(d.conteneur, "Valider"));
      await cliquer(bouton(d.conteneur, "Quitter"));
      expect(d.texte()).toBe("Liste");
      horloge.ms = T + 60_000;
      vi.advanceTimersByTime(5000);
      expect(ep.listerTentatives()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});
