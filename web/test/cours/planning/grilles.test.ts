// @vitest-environment jsdom
// The grids' geometry and gestures: overlap layout, snapping, month cells,
// saved records (weekly series, all-day, multi-day, overnight), and the
// pointer state machines driven by synthetic pointer events.
process.env.TZ = "Europe/Paris";
import { describe, expect, it, vi } from "vitest";
import { brouillonDe, nouveauBrouillon } from "../../../src/cours/planning/brouillon";
import type { EvenementAffiche } from "../../../src/cours/planning/crochets";
import { GesteDessin, GesteEvenement, GesteSeance, type Geometrie, type Minuteries } from "../../../src/cours/planning/gestes";
import {
  arrondi,
  blocEvenement,
  blocSeance,
  dansLaPlage,
  disposerEnColonnes,
  enregistrementDuJour,
  entreesDuJour,
  entreesMois,
  evenementDeplace,
  joursRepetes,
  lignesEtroites,
  minutesEvenement,
  plageDessinee,
  plancher,
  refusBrouillon,
  titreSansPlace,
} from "../../../src/cours/planning/grille";
import type { Seance } from "../../../src/cours/planning/seances";

const local = (jour: string, h: number, m = 0) => new Date(`${jour}T${String(h).padStart(2, "0")}:${String(m).padStart(2, "0")}:00`).toISOString();
const evt = (id: string, debut: string, fin: string, extra: Partial<EvenementAffiche> = {}): EvenementAffiche => ({
  id, title: id, startsAt: debut, endsAt: fin, allDay: false, isExam: false, subjectId: null, typeId: null, color: null,
  location: null, notes: null, googleId: null, couleurAffichee: "#000000", ...extra,
});
const seance = (id: string, debut: number | null, extra: Partial<Seance> = {}): Seance => ({
  id, jour: "2025-03-10", debut, epinglee: false, cartes: null, chapterId: null, subjectId: null, titre: id, genre: "j",
  raison: null, minutes: 30, fait: false, faitLe: null, jRef: null, couleur: null, ...extra,
});

describe("overlap layout", () => {
  it.each<[string, [string, number, number][], Record<string, [number, number]>]>([
    ["three overlapping hours", [["a", 540, 600], ["b", 570, 630], ["c", 600, 660]], { a: [0, 2], b: [1, 2], c: [0, 2] }],
    ["then a new cluster", [["a", 540, 600], ["b", 570, 630], ["c", 600, 660], ["d", 660, 720]], { a: [0, 2], b: [1, 2], c: [0, 2], d: [0, 1] }],
    ["alone", [["a", 0, 15]], { a: [0, 1] }],
  ])("%s", (_nom, entrees, attendu) => {
    const r = disposerEnColonnes(entrees.map(([id, debut, fin]) => ({ id, debut, fin })));
    expect(Object.fromEntries([...r].map(([id, p]) => [id, [p.col, p.cols]]))).toEqual(attendu);
  });

  it("lays a 10-minute event and an item at the same minute side by side", () => {
    const r = disposerEnColonnes(entreesDuJour([{ id: "e", debut: 600, fin: 610 }], [seance("s", 620)]));
    expect([r.get("e"), r.get("s")]).toEqual([{ col: 0, cols: 2 }, { col: 1, cols: 2 }]);
  });

  it("snaps down at a gesture's start and to the nearest while it moves", () => {
    expect([plancher(614), plancher(607), arrondi(607), arrondi(608), arrondi(1439), plancher(-3)]).toEqual([600, 600, 600, 615, 1440, 0]);
  });

  it("draws an event from 22:00 to 02:00 down to midnight on its first day only", () => {
    expect(minutesEvenement(evt("n", local("2025-03-10", 22), local("2025-03-11", 2)))).toEqual({ jour: "2025-03-10", debut: 1320, fin: 1440 });
  });
});

describe("the hours drawn in a crowded grid", () => {
  // Scrolled to 10:00 (480 px) with 6 hours visible: 08:00 to 18:00 drawn with the 2-hour margin.
  const plage = plageDessinee(480, 288);

  it("widens the visible pixels by the margin, out to whole hours, within the day", () => {
    expect(plage).toEqual({ haut: 8 * 48, bas: 18 * 48 });
    expect(plageDessinee(500, 250)).toEqual({ haut: 8 * 48, bas: 18 * 48 });
    expect([plageDessinee(30, 288), plageDessinee(1000, 288)]).toEqual([{ haut: 0, bas: 9 * 48 }, { haut: 18 * 48, bas: 24 * 48 }]);
  });

  it.each<[string, number, number, boolean]>([
    ["inside the visible hours", 11 * 60, 12 * 60, true],
    ["in the margin above", 8 * 60 + 30, 9 * 60, true],
    ["spanning the band's top edge", 7 * 60 + 30, 8 * 60 + 15, true],
    ["spanning the band's bottom edge", 17 * 60 + 45, 18 * 60 + 30, true],
    ["spanning the whole band", 6 * 60, 20 * 60, true],
    ["ending where the band starts", 7 * 60, 8 * 60, false],
    ["starting where the band ends", 18 * 60, 19 * 60, false],
    ["well above", 6 * 60, 7 * 60, false],
    // 10 minutes, drawn 20 px high: its block reaches into the band.
    ["short, whose drawn height reaches the band", 7 * 60 + 45, 7 * 60 + 55, true],
  ])("an event %s", (_nom, debut, fin, dessine) => {
    expect(dansLaPlage(blocEvenement(debut, fin), plage)).toBe(dessine);
  });

  it.each<[number, number, boolean]>([
    // A column of 143.7 px shared by 30: each share 4.8 px, the box held to its 10 px of padding.
    [143.7, 30, true],
    [143.7, 11, true],
    // 13 px a share: 9 px, still within the padding.
    [131, 10, true],
    // 14 px a share: exactly the padding; left drawn, on the safe side.
    [141, 10, false],
    [143.7, 1, false],
  ])("a day %f px wide shared by %i: the title has no room, %s", (largeur, cols, sansPlace) => {
    expect(titreSansPlace(largeur, cols)).toBe(sansPlace);
  });

  // A narrow entry's text breaks at each of its spaces: handed as those lines
  // only where no other character could break or join a line.
  it.each<[string, string | null, string[] | null]>([
    ["no place", null, ["08:00", "–", "09:30"]],
    ["an empty place", "", ["08:00", "–", "09:30"]],
    ["a place of words and digits", "Salle 4", ["08:00", "–", "09:30,", "Salle", "4"]],
    ["accented letters, runs of spaces", "  Amphi   Gérard ", ["08:00", "–", "09:30,", "Amphi", "Gérard"]],
    ["a place of spaces only", "   ", ["08:00", "–", "09:30,"]],
    ["a hyphen, which can break", "Amphi-A", null],
    ["a full stop", "Bât. C", null],
    ["a no-break space, which joins", "Salle\u00A04", null],
    ["a tab", "Salle\t4", null],
    ["another script", "教室 3", null],
  ])("the lines of a narrow entry's hours with %s", (_nom, lieu, lignes) => {
    expect(lignesEtroites("08:00", "09:30", lieu)).toEqual(lignes);
  });

  it("counts an item's drawn height too, and draws everything without a band", () => {
    // 15 minutes from 07:40, drawn 26 px high: down to 08:12.
    expect(dansLaPlage(blocSeance({ debut: 7 * 60 + 40, minutes: 15 }), plage)).toBe(true);
    expect(dansLaPlage(blocSeance({ debut: 7 * 60, minutes: 15 }), plage)).toBe(false);
    expect(dansLaPlage(blocEvenement(0, 15), null)).toBe(true);
  });
});

describe("month cells", () => {
  it("shows 4 entries of a day in order and counts the others", () => {
    const { visibles, autres } = entreesMois(
      [evt("t", local("2025-03-10", 9), local("2025-03-10", 10)), evt("j", local("2025-03-10", 0), local("2025-03-10", 23, 59), { allDay: true }), evt("s", local("2025-03-10", 18), local("2025-03-10", 19))],
      [seance("sans", null), seance("midi", 720), seance("tot", 420)],
    );
    expect(visibles.map((v) => (v.genre === "evenement" ? v.e.id : v.s.id))).toEqual(["j", "tot", "t", "midi"]);
    expect(autres).toBe(2);
  });
});

describe("saving drafts", () => {
  it.each([
    ["2025-01-06", "2025-01-27", 4],
    ["2025-01-06", "2032-01-06", 300],
    ["2025-01-06", "2025-01-06", 1],
  ])("a weekly series from %s until %s has %i records", (de, a, n) => {
    const jours = joursRepetes(de, a);
    expect(jours).toHaveLength(n);
    expect(jours[1] ?? jours[0]).toBe(n > 1 ? "2025-01-13" : "2025-01-06");
  });

  it("saves an all-day draft from 00:00 to 23:59 local", () => {
    const r = enregistrementDuJour({ ...nouveauBrouillon("2025-03-10", 0, 1439, true), title: " Journée " }, "2025-03-10", "#123456");
    expect([r.title, r.startsAt, r.endsAt, r.allDay]).toEqual(["Journée", local("2025-03-10", 0), local("2025-03-10", 23, 59), true]);
  });

  it("keeps a 3-day all-day event and an overnight event as long as they were", () => {
    const troisJours = brouillonDe(evt("x", local("2025-03-06", 0), local("2025-03-09", 0), { allDay: true }));
    const r = enregistrementDuJour({ ...troisJours, title: "Congrès" }, troisJours.day, "#000000");
    expect([r.startsAt, r.endsAt]).toEqual([local("2025-03-06", 0), local("2025-03-09", 0)]);
    const nuit = brouillonDe(evt("y", local("2025-03-10", 22), local("2025-03-11", 2)));
    expect(refusBrouillon(nuit)).toBeNull();
    const n = enregistrementDuJour(nuit, nuit.day, "#000000");
    expect([n.startsAt, n.endsAt]).toEqual([local("2025-03-10", 22), local("2025-03-11", 2)]);
  });

  it.each<[string, Partial<ReturnType<typeof nouveauBrouillon>>, string | null]>([
    ["a blank title", { title: "  " }, "titre"],
    ["an end before the start", { start: "10:00", end: "09:30" }, "fin"],
    ["an end equal to the start", { start: "10:00", end: "10:00" }, "fin"],
    ["an empty end (the start time)", { start: "10:00", end: "" }, null],
    ["a weekly series ending before it starts", { repeat: "weekly", until: "2025-03-09" }, "jusqua"],
    ["a good draft", {}, null],
  ])("refuses %s", (_nom, patch, refus) => {
    expect(refusBrouillon({ ...nouveauBrouillon("2025-03-10", 600, 660), title: "CM", ...patch })).toBe(refus);
  });

  it("moves a 22:00–02:00 event keeping its 4 hours", () => {
    const { debut, fin } = evenementDeplace(evt("n", local("2025-03-10", 22), local("2025-03-11", 2)), "2025-03-12", 1380);
    expect([debut, fin]).toEqual([local("2025-03-12", 23), local("2025-03-13", 3)]);
  });
});

// ---- Gestures ----

// Columns of 100 px from x = 60 (Monday 2025-03-10); 48 px an hour from y = 0.
const geo: Geometrie = {
  minuteA: (y) => (y < 0 ? null : (y / 48) * 60),
  jourA: (x) => (x < 60 ? null : `2025-03-${String(10 + Math.floor((x - 60) / 100)).padStart(2, "0")}`),
};
const y = (minutes: number) => (minutes / 60) * 48;
const pointeur = (clientX: number, clientY: number, pointerType = "mouse") => new PointerEvent("pointermove", { clientX, clientY, pointerType, button: 0 });

function minuteriesEssai(): Minuteries & { tourner(ms: number): void; vibrations: number } {
  let maintenant = 0;
  const attentes: { a: number; fn: () => void; id: number }[] = [];
  let n = 0;
  const m = {
    vibrations: 0,
    poser: (fn: () => void, ms: number) => (attentes.push({ a: maintenant + ms, fn, id: ++n }), n),
    annuler: (id: unknown) => {
      const i = attentes.findIndex((x) => x.id === id);
      if (i >= 0) attentes.splice(i, 1);
    },
    vibrer: () => void m.vibrations++,
    tourner(ms: number) {
      maintenant += ms;
      for (const x of [...attentes]) if (x.a <= maintenant) (m.annuler(x.id), x.fn());
    },
  };
  return m;
}

describe("drawing a new event", () => {
  it("with a mouse from 10:07 to 10:14 gives a draft from 10:00 to 11:00", () => {
    const fin = vi.fn();
    const g = new GesteDessin(geo, { apercu: () => undefined, fin });
    expect(g.appui(pointeur(70, y(607)))).toBe(true);
    g.deplacement(pointeur(70, y(614)));
    g.relache();
    expect(fin).toHaveBeenCalledWith("2025-03-10", 600, 660);
  });

  it("drawn upwards, it runs from the earlier to the later minute", () => {
    const fin = vi.fn();
    const g = new GesteDessin(geo, { apercu: () => undefined, fin });
    g.appui(pointeur(170, y(900)));
    g.deplacement(pointeur(170, y(781)));
    g.relache();
    expect(fin).toHaveBeenCalledWith("2025-03-11", 780, 900);
  });

  it.each<[string, (g: GesteDessin, m: ReturnType<typeof minuteriesEssai>) => void, [string, number, number] | null]>([
    ["a touch held 380 ms starts a selection", (g, m) => (m.tourner(380), g.deplacement(pointeur(72, y(748), "touch")), g.relache()), ["2025-03-10", 600, 750]],
    ["a touch tap makes a one-hour draft", (g, m) => (m.tourner(200), g.relache()), ["2025-03-10", 600, 660]],
    ["moving 9 px before 380 ms gives the gesture back", (g, m) => (g.deplacement(pointeur(79, y(607), "touch")), m.tourner(400), g.relache()), null],
  ])("%s", (_nom, suite, attendu) => {
    const fin = vi.fn();
    const apercu = vi.fn();
    const m = minuteriesEssai();
    const g = new GesteDessin(geo, { apercu, fin }, m);
    expect(g.appui(pointeur(70, y(607), "touch"))).toBe(false);
    suite(g, m);
    if (attendu) expect(fin).toHaveBeenCalledWith(...attendu);
    else expect(fin).not.toHaveBeenCalled();
    expect(g.etat).toBe("repos");
  });

  it("vibrates when the hold starts a selection, and only then", () => {
    const m = minuteriesEssai();
    const g = new GesteDessin(geo, { apercu: () => undefined, fin: () => undefined }, m);
    g.appui(pointeur(70, y(600), "touch"));
    m.tourner(379);
    expect([g.etat, m.vibrations]).toEqual(["attente", 0]);
    m.tourner(1);
    expect([g.etat, m.vibrations]).toEqual(["selection", 1]);
  });
});

describe("moving and resizing an event", () => {
  const rappels = () => ({ apercu: vi.fn(), ouvrir: vi.fn(), deplacer: vi.fn(), retablir: vi.fn() });

  it.each<[string, "corps" | "haut" | "bas", [number, number], number, number, unknown]>([
    ["the body down an hour and a column right", "corps", [600, 660], 48, 100, { jour: "2025-03-11", debut: 660, fin: 720, prise: "corps" }],
    ["the bottom edge never under 15 minutes", "bas", [600, 660], -200, 0, { jour: "2025-03-10", debut: 600, fin: 615, prise: "bas" }],
    ["the bottom edge never past midnight", "bas", [1380, 1410], 400, 0, { jour: "2025-03-10", debut: 1380, fin: 1440, prise: "bas" }],
    ["the top edge never under 0", "haut", [60, 120], -400, 0, { jour: "2025-03-10", debut: 0, fin: 120, prise: "haut" }],
  ])("%s", (_nom, prise, [debut, fin], dy, dx, attendu) => {
    const r = rappels();
    const g = new GesteEvenement(geo, { jour: "2025-03-10", debut, fin, duree: fin - debut }, prise, r);
    g.appui(pointeur(70, 300));
    g.deplacement(pointeur(70 + dx, 300 + dy));
    g.relache();
    expect(r.deplacer).toHaveBeenCalledWith(attendu);
  });

  it("opens the event when released within 3 px, and does nothing when it comes back", () => {
    const r = rappels();
    const g = new GesteEvenement(geo, { jour: "2025-03-10", debut: 600, fin: 660, duree: 60 }, "corps", r);
    g.appui(pointeur(70, 300));
    g.deplacement(pointeur(72, 303));
    g.relache();
    expect(r.ouvrir).toHaveBeenCalledTimes(1);
    g.appui(pointeur(70, 300));
    g.deplacement(pointeur(70, 348));
    g.deplacement(pointeur(70, 301));
    g.relache();
    expect([r.deplacer.mock.calls.length, r.retablir.mock.calls.length]).toEqual([0, 1]);
  });

  it("lets an overnight event's body go later than midnight minus its real length", () => {
    const r = rappels();
    const g = new GesteEvenement(geo, { jour: "2025-03-10", debut: 1320, fin: 1440, duree: 240 }, "corps", r);
    g.appui(pointeur(70, 300));
    g.deplacement(pointeur(70, 300 + 48));
    g.relache();
    expect(r.deplacer).toHaveBeenCalledWith({ jour: "2025-03-10", debut: 1380, fin: 1440, prise: "corps" });
  });
});

describe("moving a plan item", () => {
  const rappels = () => ({ apercu: vi.fn(), cocher: vi.fn(), deplacer: vi.fn(), retablir: vi.fn() });

  it("ticks a chip released without moving", () => {
    const r = rappels();
    const g = new GesteSeance(geo, { jour: "2025-03-10", debut: null, minutes: 30 }, r);
    g.appui(pointeur(70, -10));
    g.relache(pointeur(71, -9));
    expect(r.cocher).toHaveBeenCalledWith(71, -9);
    expect(r.deplacer).not.toHaveBeenCalled();
  });

  it("gives a chip dragged into the grid the time under the pointer, and keeps a timed item's grab offset", () => {
    const r = rappels();
    const chip = new GesteSeance(geo, { jour: "2025-03-10", debut: null, minutes: 30 }, r);
    chip.appui(pointeur(70, -10));
    chip.deplacement(pointeur(170, y(845)));
    chip.relache(pointeur(170, y(845)));
    expect(r.deplacer).toHaveBeenLastCalledWith("2025-03-11", 840);

    const timed = new GesteSeance(geo, { jour: "2025-03-10", debut: 600, minutes: 30 }, r);
    timed.appui(pointeur(70, y(610)));
    timed.deplacement(pointeur(70, y(1435)));
    timed.relache(pointeur(70, y(1435)));
    expect(r.deplacer).toHaveBeenLastCalledWith("2025-03-10", 1410);
  });
});
