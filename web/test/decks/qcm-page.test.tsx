// @vitest-environment jsdom
// The exam page over a real window database on the native handlers: the tab
// from the address, drafts only under "Édition", the history chain and its
// bead menu; and the self-test session's keys.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { accesEpreuvesDepuisBase, creerEpreuves, type Epreuves } from "../../src/decks/epreuves";
import { PageEpreuves } from "../../src/decks/epreuves/pages";
import { creerAutotest } from "../../src/decks/autotest";
import { SeanceAutotest } from "../../src/decks/autotest/pages";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, lignesStockees, nouveauDossier, type Fenetre } from "../db/outils";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "../frame/outils";

let harness: Harness;
let dessin: Dessin | null = null;
const ouvertes: Fenetre[] = [];
beforeAll(async () => {
  harness = await installerHarness();
});
beforeEach(() => langueDEssai("fr"));
afterEach(async () => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
  for (const f of ouvertes.splice(0)) await f.base.flushLocalWrites();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

async function coffre() {
  const horloge = horlogeEssai(Date.parse("2025-02-03T09:00:00.000Z"));
  const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  ouvertes.push(f);
  await f.base.initLocalDB();
  return { f, horloge, ep: creerEpreuves(accesEpreuvesDepuisBase(f.base, horloge.maintenant)) };
}

let lieu = "";
function Lieu() {
  const l = useLocation();
  lieu = l.pathname + l.search;
  return null;
}

function page(ep: Epreuves, depart: string): Dessin {
  dessin = dessiner(
    <MemoryRouter initialEntries={[depart]}>
      <Routes>
        <Route path="/qcm" element={<PageEpreuves store={ep} />} />
        <Route path="/qcm/copie/:id" element={<h1>Copie</h1>} />
        <Route path="/qcm/session" element={<h1>Session</h1>} />
      </Routes>
      <Lieu />
    </MemoryRouter>,
  );
  return dessin;
}

const onglet = (d: Dessin): string => d.conteneur.querySelector("[role=tab][aria-selected=true]")!.textContent!;

describe("exam page", () => {
  it("lists a series without ready questions under Édition only", async () => {
    const { ep } = await coffre();
    const id = await ep.creerSerie({ titre: "Brouillon" });
    await ep.ajouterQuestion(id, { enonce: "Sans options", options: [] });
    const d = page(ep, "/qcm");
    expect(onglet(d)).toBe("Passer");
    expect(d.texte()).toContain("Aucune épreuve prête.");
    expect(d.texte()).toContain("0 épreuve prête · 1 en cours d'écriture");
    expect(d.conteneur.querySelector(".qcm-vignette")).toBeNull();
    await cliquer(bouton(d.conteneur, "Édition"));
    expect(lieu).toBe("/qcm?onglet=edition");
    const carte = d.conteneur.querySelector(`.qcm-vignette[data-serie="${id}"]`)!;
    expect(carte.textContent).toContain("0 question · 1 à finir");
    expect(bouton(carte, "Écrire les questions")).toBeTruthy();
  });

  it("opens on the history tab from the address; a bead's menu opens the stored sheet", async () => {
    const { ep, horloge } = await coffre();
    const id = await ep.creerSerie({ titre: "Cardio" });
    await ep.ajouterQuestion(id, { enonce: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: false }] });
    const question = { cardIds: [], noteId: "", sourceQuestionId: null, format: "qcu" as const, prompt: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: false }], answerHtml: "" };
    const contexte = { serieId: id, subjectId: null, chapterId: null, mode: "serie" as const, titre: "Cardio", scoreMax: 1 };
    const premiere = await ep.enregistrerTentative({ ...contexte, debutLe: horloge.ms - 60_000 }, [{ question, choisies: [1], juste: false, points: 0, dureeMs: 1 }]);
    horloge.ms += 3 * 86_400_000;
    const seconde = await ep.enregistrerTentative({ ...contexte, debutLe: horloge.ms - 60_000 }, [{ question, choisies: [0], juste: true, points: 1, dureeMs: 1 }]);
    const d = page(ep, "/qcm?onglet=historique");
    expect(onglet(d)).toBe("Historique 2");
    const groupe = d.conteneur.querySelector(".qcm-groupe")!;
    expect(groupe.textContent).toContain("2 copies");
    expect(groupe.textContent).toContain("meilleure 100 %");
    expect(groupe.textContent).toContain("+100 pts");
    expect(groupe.querySelector(".chn-ecart")!.textContent).toBe("3 j");
    const perles = [...groupe.querySelectorAll<HTMLElement>(".chn-perle")];
    expect(perles.map((p) => p.textContent)).toEqual(["0", "100"]);
    await cliquer(perles[0]!);
    const menu = document.querySelector(".qcm-menu-perle")!;
    expect(menu.textContent).toContain("Refaire mes ratées");
    await agir(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(document.querySelector(".qcm-menu-perle")).toBeNull();
    await cliquer(perles[1]!);
    // A right attempt has nothing to retake.
    expect(document.querySelector(".qcm-menu-perle")!.textContent).not.toContain("Refaire mes ratées");
    await cliquer(bouton(document.querySelector(".qcm-menu-perle")!, "Revoir la correction"));
    expect(lieu).toBe(`/qcm/copie/${seconde}`);
    expect(premiere).not.toBe(seconde);
  });
});

describe("exam page at length", () => {
  it("draws every card of a long list, follows a change on a late card and filters by name", async () => {
    const { ep, horloge } = await coffre();
    const ids: string[] = [];
    for (let i = 0; i < 45; i++) {
      const id = await ep.creerSerie({ titre: `Annale ${i}` });
      await ep.ajouterQuestion(id, { enonce: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: false }] });
      ids.push(id);
    }
    const d = page(ep, "/qcm");
    const cartes = (): number => d.conteneur.querySelectorAll(".qcm-vignette").length;
    await attendre(() => cartes() === 45, "toutes les épreuves");
    const derniere = (): Element => d.conteneur.querySelector(`.qcm-vignette[data-serie="${ids[44]}"]`)!;
    expect(derniere().textContent).not.toContain("copie");
    const question = { cardIds: [], noteId: "", sourceQuestionId: null, format: "qcu" as const, prompt: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: false }], answerHtml: "" };
    await ep.enregistrerTentative(
      { serieId: ids[44]!, subjectId: null, chapterId: null, mode: "serie", titre: "Annale 44", scoreMax: 1, debutLe: horloge.ms - 60_000 },
      [{ question, choisies: [1], juste: false, points: 0, dureeMs: 1 }],
    );
    // The window's database announces its changes on the window.
    await agir(() => window.dispatchEvent(new Event("velunara:change")));
    expect(derniere().textContent).toContain("1 copie · 0 % la dernière");
    // The other cards did not change.
    expect(d.conteneur.querySelector(`.qcm-vignette[data-serie="${ids[43]}"]`)!.textContent).not.toContain("copie");
    const champ = d.conteneur.querySelector<HTMLInputElement>(".qcm-panneau input")!;
    await agir(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(champ, "annale 4");
      champ.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await attendre(() => cartes() === 6, "le filtre");
    expect([...d.conteneur.querySelectorAll(".qcm-liste-titre")].map((b) => b.textContent).sort()).toEqual(
      ["Annale 4", "Annale 40", "Annale 41", "Annale 42", "Annale 43", "Annale 44"],
    );
  });
});

describe("exam page with an intersection observer", () => {
  const avant = (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
  afterEach(() => {
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = avant;
  });

  it("builds the first cards, holds the others' places, and builds a run when it comes near the view", async () => {
    const observes = new Set<Element>();
    let rappel: ((entrees: { target: Element; isIntersecting: boolean }[]) => void) | null = null;
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = class {
      constructor(f: typeof rappel) {
        rappel = f;
      }
      observe(e: Element) {
        observes.add(e);
      }
      unobserve(e: Element) {
        observes.delete(e);
      }
      disconnect() {
        observes.clear();
      }
    };
    const { ep } = await coffre();
    for (let i = 0; i < 60; i++) {
      const id = await ep.creerSerie({ titre: `Colle ${String(i).padStart(2, "0")}` });
      await ep.ajouterQuestion(id, { enonce: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: false }] });
    }
    const d = page(ep, "/qcm");
    const cartes = (): number => d.conteneur.querySelectorAll(".qcm-vignette").length;
    const places = [...d.conteneur.querySelectorAll<HTMLElement>(".qcm-vignettes-place")];
    expect(cartes()).toBeGreaterThan(0);
    expect(cartes()).toBeLessThan(60);
    expect(places.length).toBeGreaterThan(0);
    expect([...observes]).toEqual(places);
    const construites = cartes();
    await agir(() => rappel!([{ target: places[0]!, isIntersecting: true }]));
    expect(cartes()).toBeGreaterThan(construites);
    expect(observes.has(places[0]!)).toBe(false);
    await agir(() => rappel!([...observes].map((target) => ({ target, isIntersecting: true }))));
    expect(cartes()).toBe(60);
    expect(d.conteneur.querySelector(".qcm-vignettes-place")).toBeNull();
  });
});

describe("self-test session", () => {
  it("ignores held keys, marks the batch and stores one row", async () => {
    const { f } = await coffre();
    await f.base.writeRow("decks", "d1", { name: "Cardio" });
    for (let i = 0; i < 3; i++) {
      await f.base.writeRow("notes", `n${i}`, { deck_id: "d1", type: "basic", fields: { front: `Recto ${i}`, back: `Verso ${i}` } });
      await f.base.writeRow("cards", `c${i}`, { note_id: `n${i}`, template_index: 0, suspended: false });
    }
    const store = creerAutotest(accesEpreuvesDepuisBase(f.base));
    let t = 1000;
    dessin = dessiner(
      <MemoryRouter initialEntries={["/flashcards/autotest/seance?decks=d1&size=40"]}>
        <Routes>
          <Route
            path="/flashcards/autotest/seance"
            element={<SeanceAutotest store={store} listerPaquets={async () => [{ id: "d1", name: "Cardio" }]} aleatoire={() => 0.3} maintenant={() => (t += 500)} />}
          />
        </Routes>
      </MemoryRouter>,
    );
    const d = dessin;
    await attendre(() => d.conteneur.querySelector(".autotest-carte") !== null, "la première carte");
    const touche = (key: string, repeat = false) => agir(() => window.dispatchEvent(new KeyboardEvent("keydown", { key, repeat, cancelable: true })));
    expect(d.texte()).toContain("1 / 3");
    await touche(" ");
    await attendre(() => d.conteneur.querySelector(".autotest-verso") !== null, "le verso");
    await touche("v");
    // A held V answers nothing more.
    await touche(" ", true);
    await touche("v", true);
    expect(d.texte()).toContain("2 / 3");
    expect(d.texte()).toContain("1 juste");
    await touche("Enter");
    await touche("f");
    await touche(" ");
    await touche("v");
    await attendre(() => d.conteneur.querySelector("[data-testid=autotest-note]") !== null, "la note");
    expect(d.conteneur.querySelector("[data-testid=autotest-note]")!.textContent).toBe("13,3");
    expect(d.texte()).toContain("2 justes sur 3 · 67 %");
    expect(d.texte()).toContain("correct");
    await f.base.flushLocalWrites();
    const rangs = [...(await lignesStockees(harness, "autotests")).values()];
    expect(rangs).toHaveLength(1);
    expect(rangs[0]).toMatchObject({ total: 3, justes: 2 });
    expect(JSON.parse(String(rangs[0]!.decks))).toEqual([{ id: "d1", nom: "Cardio" }]);
  });
});
