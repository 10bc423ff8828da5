// @vitest-environment jsdom
// The exam page drawn once aside before its first visit (its code then runs
// warm when the student opens it): the cards are built outside the document,
// nothing reaches the document, the drawing is taken down as soon as it is
// committed (a change event reads nothing more), and nothing is drawn aside
// once the page has been drawn in the window. Its own module state, so a file
// of its own.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { MemoryRouter } from "react-router";
import { EVENEMENT_CHANGEMENT } from "../../src/db";
import { accesEpreuvesDepuisBase, creerEpreuves, type Epreuves } from "../../src/decks/epreuves";
import { PageEpreuves, dessinerAPart } from "../../src/decks/epreuves/pages";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, nouveauDossier } from "../db/outils";
import { agir, dessiner } from "../frame/outils";

let harness: Harness;
beforeAll(async () => {
  harness = await installerHarness();
  langueDEssai("fr");
});
afterAll(async () => {
  langueDEssai(null);
  installerTransport(null);
  await harness.fermer();
});

/** The store, counting the exam lists it is asked for. */
function compte(ep: Epreuves): { store: Epreuves; lectures: () => number } {
  let n = 0;
  const store = new Proxy(ep, {
    get(cible, cle, recepteur) {
      const v = Reflect.get(cible, cle, recepteur) as unknown;
      if (cle === "listerSeries" && typeof v === "function") return (...a: unknown[]) => (n++, (v as (...a: unknown[]) => unknown).apply(cible, a));
      return v;
    },
  });
  return { store, lectures: () => n };
}

/** The exam cards created while `fn` runs. */
async function cartesCreees(fn: () => unknown): Promise<HTMLElement[]> {
  const creees: HTMLElement[] = [];
  const origine = document.createElement.bind(document);
  const espion = vi.spyOn(document, "createElement").mockImplementation((nom: string, options?: ElementCreationOptions) => {
    const e = origine(nom, options);
    creees.push(e);
    return e;
  });
  try {
    await agir(fn);
  } finally {
    espion.mockRestore();
  }
  return creees.filter((e) => e.classList.contains("qcm-vignette"));
}

it("builds the cards outside the document, takes them down at once, and draws nothing aside after the page", async () => {
  const horloge = horlogeEssai(Date.parse("2025-02-03T09:00:00.000Z"));
  const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  await f.base.initLocalDB();
  const ep = creerEpreuves(accesEpreuvesDepuisBase(f.base, horloge.maintenant));
  for (const titre of ["Cardio", "Pneumo"]) {
    const id = await ep.creerSerie({ titre });
    await ep.ajouterQuestion(id, { enonce: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: false }] });
  }
  const { store, lectures } = compte(ep);
  const avant = document.body.innerHTML;

  const aPart = await cartesCreees(() => dessinerAPart(store));
  expect(aPart.map((c) => c.textContent)).toEqual([expect.stringContaining("Cardio"), expect.stringContaining("Pneumo")]);
  expect(aPart.every((c) => !c.isConnected)).toBe(true);
  // No navigation, live region or dialog of the page in the window.
  expect(document.body.innerHTML).toBe(avant);
  // Taken down: a change event no longer reaches it.
  const lues = lectures();
  expect(lues).toBeGreaterThan(0);
  await agir(() => window.dispatchEvent(new Event(EVENEMENT_CHANGEMENT)));
  expect(lectures()).toBe(lues);

  // The page in the window, then no drawing aside any more.
  let dessin: ReturnType<typeof dessiner> | null = null;
  const page = await cartesCreees(() => {
    dessin = dessiner(
      <MemoryRouter initialEntries={["/qcm"]}>
        <PageEpreuves store={store} />
      </MemoryRouter>,
    );
  });
  expect(page.filter((c) => c.isConnected)).toHaveLength(2);
  expect(await cartesCreees(() => dessinerAPart(store))).toEqual([]);
  dessin!.fin();
  await f.base.flushLocalWrites();
});
