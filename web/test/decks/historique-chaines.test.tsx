// @vitest-environment jsdom
// The history's chains with many attempts: the newest beads drawn after "…",
// older ones a page at a time (pressing "…", or the chain scrolled back to
// it), the cut mark, and far groups drawn once they come near.
// The window's observers are played by hand here; the real window's layout
// (newest end in view, beads kept in place) is checked end to end.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { grouperCopies } from "../../src/decks/epreuves/historique";
import { GROUPES_DESSINES, HistoriqueCopies, PERLES_MAX } from "../../src/decks/epreuves/HistoriqueCopies";
import type { Tentative } from "../../src/decks/epreuves/tentatives";
import { langueDEssai } from "../../src/lib/i18n";
import { agir, cliquer, dessiner, type Dessin } from "../frame/outils";

interface Observe {
  readonly rappel: IntersectionObserverCallback;
  readonly racine: Element | Document | null;
  readonly cibles: Set<Element>;
}
const observateurs: Observe[] = [];

beforeAll(() => {
  class Observateur {
    private readonly o: Observe;
    constructor(rappel: IntersectionObserverCallback, options?: IntersectionObserverInit) {
      this.o = { rappel, racine: options?.root ?? null, cibles: new Set() };
      observateurs.push(this.o);
    }
    observe(e: Element): void {
      this.o.cibles.add(e);
    }
    unobserve(e: Element): void {
      this.o.cibles.delete(e);
    }
    disconnect(): void {
      this.o.cibles.clear();
    }
  }
  (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = Observateur;
});

/** Reports `cible` to the observers watching it, as the window would. */
async function signaler(cible: Element, ratio: number): Promise<void> {
  await agir(() => {
    for (const o of observateurs.filter((x) => x.cibles.has(cible))) {
      const entree = { target: cible, isIntersecting: ratio > 0, intersectionRatio: ratio } as IntersectionObserverEntry;
      o.rappel([entree], {} as IntersectionObserver);
    }
  });
}

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

const debut = Date.parse("2025-01-06T09:00:00.000Z");
function copies(serie: string, n: number): Tentative[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `${serie}-${i}`,
    serieId: serie,
    subjectId: null,
    chapterId: null,
    mode: "serie" as const,
    titre: serie,
    debutLe: new Date(debut + i * 2 * 86_400_000).toISOString(),
    finLe: null,
    score: i % 11,
    scoreMax: 10,
    justes: i % 11,
    questions: 10,
    dureeMs: 60_000,
  }));
}

function historique(tentatives: Tentative[]): Dessin {
  const groupes = grouperCopies(tentatives, (id) => `Annale ${id}`, () => undefined, { tirages: "Tirages", tiragesDe: (m) => m });
  dessin = dessiner(
    <MemoryRouter>
      <HistoriqueCopies
        groupes={groupes}
        chutes={[]}
        nomMatiere={() => null}
        nomChapitre={() => null}
        services={{ supprimerTentative: async () => undefined, refaire: () => undefined }}
        onPasser={() => undefined}
      />
    </MemoryRouter>,
  );
  return dessin;
}

const perles = (racine: ParentNode): HTMLElement[] => [...racine.querySelectorAll<HTMLElement>(".chn-perle")];

describe("history chains", () => {
  it("draws the newest beads after '…', and older ones a page at a time", async () => {
    const toutes = copies("a", PERLES_MAX * 2 + 10);
    const d = historique(toutes);
    const groupe = d.conteneur.querySelector(".qcm-groupe")!;
    // "…", then the newest page; each drawn bead carries its attempt, oldest first.
    const attendues = (n: number): string[] => toutes.slice(toutes.length - n).map((t) => t.id);
    const tableau: [number, string | null][] = [
      [PERLES_MAX, `${PERLES_MAX + 10} copies plus anciennes`],
      [PERLES_MAX * 2, "10 copies plus anciennes"],
      [toutes.length, null],
    ];
    for (const [n, titre] of tableau) {
      const p = perles(groupe);
      const points = p[0]!.textContent === "…" ? p[0]! : null;
      expect(points?.title ?? null).toBe(titre);
      expect(p.filter((x) => x !== points).map((x) => x.dataset.copie)).toEqual(attendues(n));
      // The first drawn attempt shows no gap.
      expect(groupe.querySelectorAll(".chn-ecart")).toHaveLength(n - 1);
      if (points) await cliquer(points);
    }
    // The newest is selected; a bead of an older page opens its own menu.
    expect(perles(groupe).at(-1)!.getAttribute("aria-pressed")).toBe("true");
    await cliquer(perles(groupe)[0]!);
    expect(document.querySelector(".qcm-menu-perle")!.textContent).toContain("Copie du 06 janv. 25 · 0 %");
  });

  it("marks a chain cut when its first bead is out of sight, and draws older ones when scrolled back to it", async () => {
    const d = historique(copies("a", PERLES_MAX + 5));
    const boite = d.conteneur.querySelector<HTMLElement>(".qcm-chaine")!;
    const premiere = () => boite.querySelector(".chn-etape")!;
    await signaler(premiere(), 0);
    expect(boite.hasAttribute("data-coupee")).toBe(true);
    // Back in sight on a chain that fits its box: nothing more is drawn ("…" is there to press).
    await signaler(premiere(), 1);
    expect(boite.hasAttribute("data-coupee")).toBe(false);
    expect(perles(boite)).toHaveLength(PERLES_MAX + 1);
    // Back in sight on a chain wider than its box: the student scrolled back to it.
    Object.defineProperty(boite, "scrollWidth", { value: 2000, configurable: true });
    Object.defineProperty(boite, "clientWidth", { value: 600, configurable: true });
    await signaler(premiere(), 1);
    expect(perles(boite)).toHaveLength(PERLES_MAX + 5);
    expect(perles(boite)[0]!.textContent).not.toBe("…");
  });

  it("draws the first groups at once and the others when they come near", async () => {
    const n = GROUPES_DESSINES + 4;
    const d = historique(Array.from({ length: n }, (_, i) => copies(`s${i}`, 3).map((t) => ({ ...t, debutLe: new Date(debut - i * 86_400_000).toISOString() }))).flat());
    const groupes = [...d.conteneur.querySelectorAll<HTMLElement>(".qcm-groupe")];
    expect(groupes).toHaveLength(n);
    const dessines = (): boolean[] => groupes.map((g) => perles(g).length === 3 && g.textContent!.includes("3 copies"));
    expect(dessines()).toEqual(groupes.map((_, i) => i < GROUPES_DESSINES));
    expect(groupes[n - 1]!.textContent).toBe("");
    await signaler(groupes[n - 2]!, 0);
    expect(dessines()[n - 2]).toBe(false);
    await signaler(groupes[n - 2]!, 0.1);
    expect(dessines()).toEqual(groupes.map((_, i) => i < GROUPES_DESSINES || i === n - 2));
  });
});
