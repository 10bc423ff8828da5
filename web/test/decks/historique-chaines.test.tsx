// @vitest-environment jsdom
// The history's chains with many attempts: the beads in sight drawn first,
// the rest after the first frame; the newest beads drawn after "…", older
// ones a page at a time (pressing "…", or the chain scrolled back to it), the
// cut mark, and far groups drawn once they come near.
// The window's observers are played by hand here; the real window's layout
// (newest end in view, beads kept in place) is checked end to end.
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { grouperCopies } from "../../src/decks/epreuves/historique";
import { GROUPES_DESSINES, HistoriqueCopies, maillonsEnVue, PERLES_MAX, placesProches } from "../../src/decks/epreuves/HistoriqueCopies";
import type { Chute, Tentative } from "../../src/decks/epreuves/tentatives";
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
      const entree = { target: cible, isIntersecting: ratio > 0, intersectionRatio: ratio } as unknown as IntersectionObserverEntry;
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

function historique(tentatives: Tentative[], chutes: Chute[] = []): Dessin {
  const groupes = grouperCopies(tentatives, (id) => `Annale ${id}`, () => undefined, { tirages: "Tirages", tiragesDe: (m) => m });
  dessin = dessiner(
    <MemoryRouter>
      <HistoriqueCopies
        groupes={groupes}
        chutes={chutes}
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

/** Once the next frame has painted and the task after it has run: the chains are drawn whole. */
const apresImage = (): Promise<void> => agir(() => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok, 0))));

describe("history chains", () => {
  it("draws the newest beads after '…', and older ones a page at a time", async () => {
    const toutes = copies("a", PERLES_MAX * 2 + 10);
    const d = historique(toutes);
    await apresImage();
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
    await apresImage();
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

  it.each<[string, (number | undefined)[], number, number]>([
    // A step is at least its link (14 + 17 × weight) and its bead (22 px).
    ["an empty chain", [], 1000, 0],
    ["a chain that fits", [1, 1, 1, 1, 1], 10_000, 5],
    ["steps of 53 px: the third bead's left edge at 128 px, past 100", [1, 1, 1, 1, 1], 100, 3],
    ["no weight counts as 1", [undefined, undefined, undefined, undefined, undefined], 100, 3],
    ["steps of 138 px: the third bead's left edge at 298 px, not past 299", [6, 6, 6, 6, 6], 299, 4],
    ["… and at 298", [6, 6, 6, 6, 6], 298, 3],
    ["a box narrower than a bead", [1, 1, 1], 10, 1],
  ])("beads that can be in sight: %s", (_, poids, largeur, attendu) => {
    expect(maillonsEnVue(poids.map((p) => ({ poids: p })), largeur)).toBe(attendu);
  });

  it("draws first the beads that can be in sight, marked cut at once, and the older ones after the first frame", async () => {
    // Two days apart: steps of at least 22 + 14 + 17 × √2 = 60 px; the window of jsdom is 1,024 px wide.
    const toutes = copies("a", 25);
    expect(window.innerWidth).toBe(1024);
    const d = historique(toutes);
    const boite = d.conteneur.querySelector<HTMLElement>(".qcm-chaine")!;
    const attendues = (n: number): string[] => toutes.slice(toutes.length - n).map((t) => t.id);
    // 18 beads: the 18th's right edge at 17 × 60 = 1,021 px may be in sight, its left edge (1,043 px) is past the window.
    expect(perles(boite).map((p) => p.dataset.copie)).toEqual(attendues(18));
    expect(perles(boite).at(-1)!.getAttribute("aria-pressed")).toBe("true");
    // The oldest drawn is the chain's first step (no link); the chain is cut before any observer reported.
    expect(boite.querySelectorAll(".chn-ecart")).toHaveLength(17);
    expect(boite.hasAttribute("data-coupee")).toBe(true);
    expect(observateurs.some((o) => [...o.cibles].some((c) => boite.contains(c)))).toBe(false);
    // Drawn in part, its box is marked not to scroll (nothing to scroll to yet); drawn whole, it scrolls.
    expect(boite.hasAttribute("data-partielle")).toBe(true);
    await apresImage();
    expect(boite.hasAttribute("data-partielle")).toBe(false);
    expect(perles(boite).map((p) => p.dataset.copie)).toEqual(attendues(25));
    expect(boite.querySelectorAll(".chn-ecart")).toHaveLength(24);
    // Drawn whole, the chain's first step is watched.
    expect(observateurs.some((o) => o.cibles.has(boite.querySelector(".chn-etape")!))).toBe(true);
    // A chain that fits the window is drawn whole at once, not marked.
    dessin?.fin();
    const courte = historique(copies("b", 5)).conteneur.querySelector<HTMLElement>(".qcm-chaine")!;
    expect(perles(courte)).toHaveLength(5);
    expect(courte.hasAttribute("data-coupee")).toBe(false);
    expect(courte.hasAttribute("data-partielle")).toBe(false);
  });

  it("draws the first groups at once, keeps the others' places as one, and draws those that come near", async () => {
    const n = GROUPES_DESSINES + 12;
    const d = historique(Array.from({ length: n }, (_, i) => copies(`s${i}`, 3).map((t) => ({ ...t, debutLe: new Date(debut - i * 86_400_000).toISOString() }))).flat());
    const liste = d.conteneur.querySelector(".qcm-groupes")!;
    // What the list holds, in order: a drawn group by its series, a waiting place by its height.
    const contenu = (): string[] =>
      [...liste.children].map((e) => (e.classList.contains("qcm-groupe") ? e.textContent!.match(/Annale (s\d+)3 copies/)![1]! : `attente ${(e as HTMLElement).style.height}`));
    const serie = (i: number): string => `s${i}`;
    // A place of k groups: k groups of 96 px and the 14 px gaps between them.
    const place = (k: number): string => `attente ${k * 110 - 14}px`;
    expect(contenu()).toEqual([...Array.from({ length: GROUPES_DESSINES }, (_, i) => serie(i)), place(12)]);
    expect(liste.querySelectorAll(".qcm-groupe .chn-perle")).toHaveLength(GROUPES_DESSINES * 3);

    // The place comes near at its fifth and sixth groups (the observer's zone from 440 to 640 px into it:
    // the sixth group ends at 646 px, the seventh starts at 660).
    const attente = (): HTMLElement => liste.querySelector<HTMLElement>(".qcm-groupes-attente")!;
    const proche = async (e: HTMLElement, haut: number, bas: number): Promise<void> => {
      await agir(() => {
        for (const o of observateurs.filter((x) => x.cibles.has(e))) {
          const entree = {
            target: e,
            isIntersecting: true,
            intersectionRatio: 0.1,
            boundingClientRect: { top: 1000, bottom: 1000 + parseFloat(e.style.height) } as DOMRectReadOnly,
            // The zone's part within the place, as the engine clips it.
            intersectionRect: { top: 1000 + Math.max(0, haut), bottom: 1000 + Math.min(parseFloat(e.style.height), bas) } as DOMRectReadOnly,
          } as unknown as IntersectionObserverEntry;
          o.rappel([entree], {} as IntersectionObserver);
        }
      });
    };
    await proche(attente(), 440, 640);
    const premiers = Array.from({ length: GROUPES_DESSINES }, (_, i) => serie(i));
    const g = GROUPES_DESSINES;
    expect(contenu()).toEqual([...premiers, place(4), serie(g + 4), serie(g + 5), place(6)]);
    // The last place, fully in the zone: all its groups drawn; a drawn group stays drawn.
    const places = [...liste.querySelectorAll<HTMLElement>(".qcm-groupes-attente")];
    await proche(places[1]!, -5000, 5000);
    expect(contenu()).toEqual([...premiers, place(4), ...Array.from({ length: 8 }, (_, i) => serie(g + 4 + i))]);
    // Out of the zone: nothing drawn.
    await agir(() => {
      for (const o of observateurs.filter((x) => x.cibles.has(attente()))) {
        o.rappel([{ target: attente(), isIntersecting: false, intersectionRatio: 0 } as unknown as IntersectionObserverEntry], {} as IntersectionObserver);
      }
    });
    expect(contenu()[g]).toBe(place(4));
  });

  it.each<[number, boolean]>([
    // jsdom's window is 768 px high; a place of k groups is k × 110 − 14 px high.
    [GROUPES_DESSINES, true],
    [GROUPES_DESSINES + 7, true],
    [GROUPES_DESSINES + 8, false],
  ])("with %i groups, where the student falls is drawn with the page: %s", async (n, aussitot) => {
    const d = historique(
      Array.from({ length: n }, (_, i) => copies(`s${i}`, 1)).flat(),
      [{ subjectId: null, chapterId: null, posees: 10, justes: 3 }],
    );
    expect(d.conteneur.querySelectorAll(".qcm-chute")).toHaveLength(aussitot ? 1 : 0);
    await apresImage();
    expect(d.conteneur.querySelectorAll(".qcm-chute")).toHaveLength(1);
    expect(d.conteneur.querySelector(".qcm-chute")!.textContent).toContain("Non rangé30 %3/10");
  });

  it.each<[number, number, number, [number, number]]>([
    // part of the place in the zone (px from its top), places in it, the first and last met
    [0, 96, 12, [0, 0]],
    // Up to the next place's top edge, not into it.
    [0, 110, 12, [0, 0]],
    [0, 111, 12, [0, 1]],
    [440, 640, 12, [4, 5]],
    [1200, 1306, 12, [10, 11]],
    [0, 1306, 12, [0, 11]],
    // A zone edge past the place's end stays within its places.
    [0, 5000, 3, [0, 2]],
  ])("a zone from %i to %i px into %i places meets %j", (haut, bas, nombre, attendu) => {
    const entree = { boundingClientRect: { top: 50 } as DOMRectReadOnly, intersectionRect: { top: 50 + haut, bottom: 50 + bas } as DOMRectReadOnly };
    expect(placesProches(entree, nombre)).toEqual(attendu);
  });
});
