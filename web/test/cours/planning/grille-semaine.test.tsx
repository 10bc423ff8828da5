// @vitest-environment jsdom
// The week grid of a crowded week in jsdom: only the entries near the scroll
// box's visible hours are in the document (the visible hours alone until the
// first paint is done), an entry across the band's edge is, a scroll brings
// the next hours in, a drag keeps its band, and a light week draws everything.
process.env.TZ = "Europe/Paris";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EvenementAffiche, ProprietesVue } from "../../../src/cours/planning/crochets";
import { GrilleSemaine } from "../../../src/cours/planning/GrilleSemaine";
import { agir, monter, type Monte } from "../../lib/rendu";

const LUNDI = "2025-03-10";
const JOURS = ["2025-03-10", "2025-03-11", "2025-03-12", "2025-03-13", "2025-03-14", "2025-03-15", "2025-03-16"];
const a = (h: number, m = 0) => new Date(`${LUNDI}T${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}:00`).toISOString();
const evt = (id: string, debut: string, fin: string): EvenementAffiche => ({
  id, title: id, startsAt: debut, endsAt: fin, allDay: false, isExam: false, subjectId: null, typeId: null, color: null,
  location: null, notes: null, googleId: null, couleurAffichee: "#3f51b5",
});
/** `n` events each hour on Monday, from h:00 to h:45, and one from 07:30 to 08:30. */
const semaine = (n: number): EvenementAffiche[] => [
  ...Array.from({ length: 24 * n }, (_, i) => evt(`h${Math.floor(i / n)}-${i % n}`, a(Math.floor(i / n)), a(Math.floor(i / n), 45))),
  evt("bord", a(7, 30), a(8, 30)),
];
const rien = () => undefined;
const proprietes = (evenements: EvenementAffiche[]): ProprietesVue => ({
  vue: "week", page: "planning", curseur: LUNDI, jours: JOURS, aujourdhui: "2025-03-20", evenements, seances: [],
  dispos: { parSemaine: new Map(), parDate: new Map(), declarees: false }, flashcards: false, brouillon: null,
  surNouvelEvenement: rien, surNouvelleJournee: rien, surOuvrirEvenement: rien, surDeplacerEvenement: rien, surDeplacerSeance: rien,
  surCocherSeance: rien, surOuvrirJour: rien, surChoisirJour: rien, surClicJour: rien, surDispos: rien,
});

// jsdom lays nothing out: the scroll box shows 6 hours (288 px) and keeps the scroll it is given.
const defilements = new WeakMap<Element, number>();
beforeEach(() => {
  vi.stubGlobal("ResizeObserver", class { observe() {} disconnect() {} });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.classList.contains("pl-grille-defil") ? 288 : 0;
  });
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
    return defilements.get(this) ?? 0;
  });
  vi.spyOn(Element.prototype, "scrollTop", "set").mockImplementation(function (this: Element, v: number) {
    defilements.set(this, v);
  });
});
let monte: Monte | null = null;
afterEach(() => {
  monte?.fin();
  monte = null;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const dessines = () => [...document.querySelectorAll<HTMLElement>(".pl-evt")].map((e) => e.dataset.evenement);
const heures = () => [...new Set(dessines().filter((id) => id?.startsWith("h")).map((id) => Number(id!.slice(1).split("-")[0])))].sort((x, y) => x - y);
/** Once the frame after the mount is painted: its animation callbacks, then a task. */
const apresLaPeinture = () => agir(() => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok, 0))));
const defiler = async (px: number) => {
  const el = document.querySelector(".pl-grille-defil")!;
  await agir(() => {
    el.scrollTop = px;
    el.dispatchEvent(new Event("scroll"));
  });
};

describe("a crowded week", () => {
  it("draws the visible hours and two more on each side, across the band's edges too", async () => {
    monte = monter(<GrilleSemaine {...proprietes(semaine(10))} />);
    // Scrolled to the earliest entry, midnight: 00:00 to 06:00 visible and
    // drawn first, then down to 08:00 once that frame is painted.
    expect(document.querySelector(".pl-grille-defil")!.scrollTop).toBe(0);
    expect(heures()).toEqual([0, 1, 2, 3, 4, 5]);
    expect(dessines()).not.toContain("bord");
    // The scroll event of that placement arrives before the paint: no margin yet.
    await defiler(0);
    expect(heures()).toEqual([0, 1, 2, 3, 4, 5]);
    await apresLaPeinture();
    expect(heures()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
    expect(dessines()).toContain("bord");
    expect(dessines()).toHaveLength(81);

    // At 10:00, 08:00 to 18:00 is drawn: 07:00–07:45 is gone, 07:30–08:30 stays.
    await defiler(10 * 48);
    expect(heures()).toEqual([8, 9, 10, 11, 12, 13, 14, 15, 16, 17]);
    expect(dessines()).toContain("bord");

    await defiler(20 * 48);
    expect(heures()).toEqual([18, 19, 20, 21, 22, 23]);
    expect(dessines()).not.toContain("bord");
  });

  it("keeps each drawn entry's place in the overlap of its whole day, and its title where it has room", async () => {
    const rect = Element.prototype.getBoundingClientRect;
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      return this.classList.contains("pl-colonne") ? new DOMRect(0, 0, 143.7, 1152) : rect.call(this);
    });
    monte = monter(<GrilleSemaine {...proprietes(semaine(10))} />);
    await apresLaPeinture();
    await defiler(10 * 48);
    // 10 events of 09:00–09:45 side by side: the tenth in the last of 10 columns.
    expect(document.querySelector<HTMLElement>('[data-evenement="h9-9"]')!.style.width).toBe("calc(10% - 4px)");
    // 07:30–08:30 comes after the 07:00 events, out of the band, in the last of 11 columns.
    const bord = document.querySelector<HTMLElement>('[data-evenement="bord"]')!.style;
    expect([bord.left, bord.width]).toEqual([expect.stringMatching(/^calc\(90\.90\d*% \+ 2px\)$/), expect.stringMatching(/^calc\(9\.09\d*% - 4px\)$/)]);
    // A share of 142.7 / 11 px leaves the title no width: its text is left out, its line kept, the hour shown.
    const texte = (id: string) => {
      const el = document.querySelector<HTMLElement>(`[data-evenement="${id}"]`)!;
      return [el.className, el.querySelector(".pl-evt-titre")?.textContent ?? null, el.textContent, el.title.split("\n")[0]];
    };
    // The narrow entry's tooltip names it, for the pointer and screen readers.
    // Its text handed as the lines it wraps into in so narrow a box.
    expect(texte("bord")).toEqual(["pl-evt etroit en-lignes", null, "07:30\n–\n08:30", "bord"]);
    expect(texte("h9-9")).toEqual(["pl-evt", "h9-9", "h9-909:00 – 09:45", "Drag to move · top/bottom edges to change the length"]);
  });

  it("keeps the visible hours while an entry is dragged, and brings the margin in once it is dropped", async () => {
    monte = monter(<GrilleSemaine {...proprietes(semaine(10))} />);
    const saisi = document.querySelector<HTMLElement>('[data-evenement="h2-0"]')!;
    await agir(() => saisi.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse", clientY: 10 })));
    await apresLaPeinture();
    expect(heures()).toEqual([0, 1, 2, 3, 4, 5]);
    expect(saisi.isConnected).toBe(true);
    await agir(() => saisi.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0, pointerType: "mouse", clientY: 10 })));
    expect(heures()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  });

  it("keeps the margin when the week grows crowded again (a type shown again)", async () => {
    monte = monter(<GrilleSemaine {...proprietes(semaine(10))} />);
    await apresLaPeinture();
    monte.redessiner(<GrilleSemaine {...proprietes(semaine(8))} />);
    expect(dessines()).toHaveLength(24 * 8 + 1);
    monte.redessiner(<GrilleSemaine {...proprietes(semaine(10))} />);
    expect(heures()).toEqual([0, 1, 2, 3, 4, 5, 6, 7]);
  });
});

it("draws every entry of a light week, whatever the scroll", async () => {
  monte = monter(<GrilleSemaine {...proprietes(semaine(8))} />);
  expect(dessines()).toHaveLength(24 * 8 + 1);
  await defiler(20 * 48);
  expect(dessines()).toHaveLength(24 * 8 + 1);
});
