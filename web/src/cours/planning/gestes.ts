// The pointer gestures of the time grid, as small state machines apart from
// React: drawing a new event (mouse drag; touch hold then drag; touch tap),
// moving or resizing an event, and moving a plan item. Each takes pointer
// events and a `Geometrie` that turns a pointer position into a day and a
// minute; it reports a preview while the gesture runs (the grid moves only
// the dragged element, with no render of the other columns) and one result
// at the end.
//
//   Dessin:     repos ─press(mouse)─▶ selection ─move─▶ selection ─release─▶ repos (fin)
//               repos ─press(touch)─▶ attente ─380 ms─▶ selection
//                                     attente ─moved > 8 px─▶ repos (the page scrolls)
//                                     attente ─release─▶ repos (tap)
//   Evenement:  repos ─press─▶ appui ─moved > 3 px─▶ glisse ─release─▶ repos (moved / opened / unchanged)
//   Seance:     repos ─press─▶ appui ─moved > 3 px─▶ glisse ─release─▶ repos (moved, or ticked when it never moved)
import type { Jour } from "./dates";
import {
  APPUI_LONG_MS,
  DESSIN_MIN,
  DUREE_MIN,
  DUREE_NOUVEAU,
  PAS_MIN,
  SEUIL_DEPLACEMENT_PX,
  TOLERANCE_PX,
  arrondi,
  minutesDesPixels,
  plancher,
} from "./grille";

/** The parts of a pointer event the machines read. */
export interface Pointeur {
  readonly clientX: number;
  readonly clientY: number;
  readonly pointerType: string;
  readonly button?: number;
}

export interface Geometrie {
  /** The unsnapped minute under the pointer (offset from the grid's top plus the scroll), or null outside the timed area. */
  minuteA(clientY: number): number | null;
  /** The day of the column under the pointer, or null. */
  jourA(clientX: number): Jour | null;
}

export interface Minuteries {
  poser(fn: () => void, ms: number): unknown;
  annuler(id: unknown): void;
  vibrer?(ms: number): void;
}

export const minuteriesFenetre: Minuteries = {
  poser: (fn, ms) => setTimeout(fn, ms),
  annuler: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
  vibrer: (ms) => {
    if (typeof navigator !== "undefined" && typeof navigator.vibrate === "function") navigator.vibrate(ms);
  },
};

const borner = (v: number, bas: number, haut: number): number => Math.min(haut, Math.max(bas, v));

/** Keeps the pointer's events on `el` during a gesture; a pointer already gone (or a synthetic one) is left alone. */
export function capturer(el: Element, pointerId: number): void {
  try {
    el.setPointerCapture?.(pointerId);
  } catch {
    // No such active pointer: the grid's own listeners still follow it.
  }
}

// ---- Drawing a new event ----

export interface RappelsDessin {
  /** The span drawn so far (null: nothing drawn). */
  apercu(jour: Jour | null, debut: number, fin: number): void;
  /** The span to open the editor on. */
  fin(jour: Jour, debut: number, fin: number): void;
}

export class GesteDessin {
  etat: "repos" | "attente" | "selection" = "repos";
  private jour: Jour | null = null;
  private depart = 0;
  private courant = 0;
  private x = 0;
  private y = 0;
  private minuterie: unknown = null;

  constructor(
    private readonly geo: Geometrie,
    private readonly rappels: RappelsDessin,
    private readonly minuteries: Minuteries = minuteriesFenetre,
  ) {}

  /** Answers whether the grid takes the press (a touch is taken only once it is held). */
  appui(e: Pointeur): boolean {
    const minute = this.geo.minuteA(e.clientY);
    const jour = this.geo.jourA(e.clientX);
    if (minute === null || jour === null) return false;
    this.jour = jour;
    this.depart = plancher(minute);
    this.courant = this.depart;
    this.x = e.clientX;
    this.y = e.clientY;
    if (e.pointerType === "mouse") {
      if ((e.button ?? 0) !== 0) return false;
      this.etat = "selection";
      this.montrer();
      return true;
    }
    this.etat = "attente";
    this.minuterie = this.minuteries.poser(() => {
      if (this.etat !== "attente") return;
      this.etat = "selection";
      this.minuteries.vibrer?.(10);
      this.montrer();
    }, APPUI_LONG_MS);
    return false;
  }

  deplacement(e: Pointeur): void {
    if (this.etat === "attente") {
      if (Math.hypot(e.clientX - this.x, e.clientY - this.y) > TOLERANCE_PX) this.annuler();
      return;
    }
    if (this.etat !== "selection") return;
    const minute = this.geo.minuteA(e.clientY);
    if (minute === null) return;
    this.courant = arrondi(minute);
    this.montrer();
  }

  relache(): void {
    const jour = this.jour;
    if (this.etat === "attente" && jour !== null) {
      // A tap: a one-hour draft from the tapped minute.
      this.arreter();
      this.rappels.fin(jour, this.depart, Math.min(1440, this.depart + DUREE_NOUVEAU));
      return;
    }
    if (this.etat !== "selection" || jour === null) return this.annuler();
    let a = Math.min(this.depart, this.courant);
    let b = Math.max(this.depart, this.courant);
    if (b - a < DESSIN_MIN) b = Math.min(1440, a + DUREE_NOUVEAU);
    if (b <= a) a = Math.max(0, b - DUREE_NOUVEAU);
    this.arreter();
    this.rappels.fin(jour, a, b);
  }

  annuler(): void {
    this.arreter();
  }

  private montrer(): void {
    this.rappels.apercu(this.jour, Math.min(this.depart, this.courant), Math.max(this.depart, this.courant));
  }

  private arreter(): void {
    if (this.minuterie !== null) this.minuteries.annuler(this.minuterie);
    this.minuterie = null;
    const montrait = this.etat === "selection";
    this.etat = "repos";
    if (montrait) this.rappels.apercu(null, 0, 0);
  }
}

// ---- Moving or resizing an event ----

export type PriseEvenement = "corps" | "haut" | "bas";

export interface EvenementPris {
  readonly jour: Jour;
  /** Start and end minutes as drawn on its day (end at most midnight). */
  readonly debut: number;
  readonly fin: number;
  /** Its real length in minutes (an event past midnight is longer than drawn). */
  readonly duree: number;
}

export interface ResultatEvenement {
  readonly jour: Jour;
  readonly debut: number;
  /** The end minute for an edge; for the body, the end is the start plus the real length. */
  readonly fin: number;
  readonly prise: PriseEvenement;
}

export interface RappelsEvenement {
  apercu(jour: Jour, debut: number, fin: number): void;
  ouvrir(): void;
  deplacer(r: ResultatEvenement): void;
  /** The gesture ended without a change: the preview goes back. */
  retablir(): void;
}

export class GesteEvenement {
  etat: "repos" | "appui" | "glisse" = "repos";
  private x = 0;
  private y = 0;
  private jour: Jour = "";
  private debut = 0;
  private fin = 0;

  constructor(
    private readonly geo: Geometrie,
    private readonly e: EvenementPris,
    private readonly prise: PriseEvenement,
    private readonly rappels: RappelsEvenement,
  ) {}

  appui(p: Pointeur): void {
    this.etat = "appui";
    this.x = p.clientX;
    this.y = p.clientY;
    this.jour = this.e.jour;
    this.debut = this.e.debut;
    this.fin = this.e.fin;
  }

  deplacement(p: Pointeur): void {
    if (this.etat === "repos") return;
    const dx = p.clientX - this.x;
    const dy = p.clientY - this.y;
    if (this.etat === "appui" && Math.abs(dx) <= SEUIL_DEPLACEMENT_PX && Math.abs(dy) <= SEUIL_DEPLACEMENT_PX) return;
    this.etat = "glisse";
    const decalage = Math.round(minutesDesPixels(dy) / PAS_MIN) * PAS_MIN;
    const { debut, fin, duree } = this.e;
    if (this.prise === "corps") {
      const traversait = duree > fin - debut; // drawn cut at midnight
      const haut = traversait ? 1440 - DUREE_MIN : 1440 - duree;
      this.debut = borner(debut + decalage, 0, Math.max(0, haut));
      this.fin = Math.min(1440, this.debut + duree);
      this.jour = this.geo.jourA(p.clientX) ?? this.jour;
    } else if (this.prise === "haut") {
      this.debut = borner(debut + decalage, 0, fin - DUREE_MIN);
    } else {
      this.fin = borner(fin + decalage, debut + DUREE_MIN, 1440);
    }
    this.rappels.apercu(this.jour, this.debut, this.fin);
  }

  relache(): void {
    const etat = this.etat;
    this.etat = "repos";
    if (etat === "appui") return this.rappels.ouvrir();
    if (etat !== "glisse") return;
    if (this.jour === this.e.jour && this.debut === this.e.debut && this.fin === this.e.fin) return this.rappels.retablir();
    this.rappels.deplacer({ jour: this.jour, debut: this.debut, fin: this.fin, prise: this.prise });
  }

  annuler(): void {
    if (this.etat === "glisse") this.rappels.retablir();
    this.etat = "repos";
  }
}

// ---- Moving a plan item ----

export interface RappelsSeance {
  /** Where the item would go (start null over the all-day row). */
  apercu(jour: Jour, debut: number | null): void;
  cocher(x: number, y: number): void;
  deplacer(jour: Jour, debut: number | null): void;
  retablir(): void;
}

export class GesteSeance {
  etat: "repos" | "appui" | "glisse" = "repos";
  private x = 0;
  private y = 0;
  private prise = 0;
  private jour: Jour | null = null;
  private debut: number | null = null;

  /** `debut` null: an untimed chip (taken at minute 0, no grab offset). */
  constructor(
    private readonly geo: Geometrie,
    private readonly s: { readonly jour: Jour; readonly debut: number | null; readonly minutes: number },
    private readonly rappels: RappelsSeance,
  ) {}

  appui(p: Pointeur): void {
    this.etat = "appui";
    this.x = p.clientX;
    this.y = p.clientY;
    const minute = this.geo.minuteA(p.clientY);
    this.prise = this.s.debut === null || minute === null ? 0 : minute - this.s.debut;
    this.jour = this.s.jour;
    this.debut = this.s.debut;
  }

  deplacement(p: Pointeur): void {
    if (this.etat === "repos") return;
    if (this.etat === "appui" && Math.abs(p.clientX - this.x) <= SEUIL_DEPLACEMENT_PX && Math.abs(p.clientY - this.y) <= SEUIL_DEPLACEMENT_PX) return;
    this.etat = "glisse";
    this.jour = this.geo.jourA(p.clientX) ?? this.jour;
    const minute = this.geo.minuteA(p.clientY);
    if (minute === null) this.debut = this.s.debut === null ? null : this.debut;
    else {
      const longueur = Math.max(DUREE_MIN, this.s.minutes);
      this.debut = borner(Math.round((minute - this.prise) / PAS_MIN) * PAS_MIN, 0, 1440 - longueur);
    }
    if (this.jour !== null) this.rappels.apercu(this.jour, this.debut);
  }

  relache(p: Pointeur): void {
    const etat = this.etat;
    this.etat = "repos";
    if (etat === "appui") return this.rappels.cocher(p.clientX, p.clientY);
    if (etat !== "glisse" || this.jour === null) return;
    if (this.jour === this.s.jour && this.debut === this.s.debut) return this.rappels.retablir();
    this.rappels.deplacer(this.jour, this.debut);
  }

  annuler(): void {
    if (this.etat === "glisse") this.rappels.retablir();
    this.etat = "repos";
  }
}
