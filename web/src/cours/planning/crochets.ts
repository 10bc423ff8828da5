// The places where other parts plug into the planner page, each empty-safe:
// with nothing plugged in, the page works without that piece.
//
// - `brancherGrilles`: the time grids, the month grid, the year view and the
//   event editor. Without them the page lists the displayed days' entries.
// - `brancherRythmePlanning`: the re-reading rhythm (projection of its items,
//   un-ticking, its bubble and panel, deck deadlines, the "Mes J" board and
//   the followed-courses rail). Missing pieces are skipped.
// - `brancherEcheancesEditeur`: the deck deadlines the editor links to an
//   exam. While empty, the editor neither shows the box nor writes a link.
import type { ComponentType } from "react";
import { declarerPrises, declarerPrisesDe, noterPrise, noterPrisesDe } from "../../lib/prises";
import type { Evenement, TypeEvenement } from "../../api";
import type { Jour, Vue } from "./dates";
import type { Dispo, Dispos } from "./dispos";
import type { Seance } from "./seances";

/** An event as the planner draws it: the record and its display colour. */
export interface EvenementAffiche extends Evenement {
  readonly couleurAffichee: string;
}

/** The editor's draft; times "HH:MM", days "YYYY-MM-DD". */
export interface Brouillon {
  id: string | null;
  title: string;
  day: Jour;
  allDay: boolean;
  isExam: boolean;
  typeId: string | null;
  subjectId: string | null;
  start: string;
  end: string;
  color: string;
  location: string;
  notes: string;
  repeat: "none" | "weekly";
  until: Jour;
  /** The end's day offset from `day` of an existing event (an overnight or multi-day event). */
  joursFin?: number;
}

/** What a view of the displayed days receives. */
export interface ProprietesVue {
  readonly vue: Vue;
  readonly page: "planning" | "j";
  readonly curseur: Jour;
  readonly jours: readonly Jour[];
  readonly aujourdhui: Jour;
  readonly evenements: readonly EvenementAffiche[];
  readonly seances: readonly Seance[];
  readonly dispos: Dispos;
  readonly flashcards: boolean;
  readonly brouillon: Brouillon | null;
  surNouvelEvenement(jour: Jour, debut: number, fin: number): void;
  surNouvelleJournee(jour: Jour): void;
  surOuvrirEvenement(e: EvenementAffiche): void;
  surDeplacerEvenement(e: EvenementAffiche, debut: string, fin: string): void;
  surDeplacerSeance(id: string, jour: Jour, debut: number | null): void;
  surCocherSeance(s: Seance, x: number, y: number): void;
  surOuvrirJour(jour: Jour): void;
  /** The year view's pick: the week of that day. */
  surChoisirJour(jour: Jour): void;
  /** The month grid's click on a day outside its entries. */
  surClicJour(jour: Jour): void;
  surDispos(jour: Jour): void;
}

export interface ProprietesEditeur {
  readonly brouillon: Brouillon;
  readonly types: readonly TypeEvenement[];
  rechargerTypes(): Promise<readonly TypeEvenement[]>;
  surFermer(): void;
  surEnregistre(): void;
  surSupprimer(id: string): void;
}

export interface Grilles {
  GrilleSemaine: ComponentType<ProprietesVue>;
  GrilleMois: ComponentType<ProprietesVue>;
  VueAnnee: ComponentType<ProprietesVue>;
  EditeurEvenement: ComponentType<ProprietesEditeur>;
}

const grilles: Partial<Grilles> = {};
declarerPrisesDe<Grilles>("planning.grilles", { GrilleSemaine: true, GrilleMois: true, VueAnnee: true, EditeurEvenement: true });
export function brancherGrilles(g: Partial<Grilles>): void {
  noterPrisesDe("planning.grilles", g);
  Object.assign(grilles, g);
}
export function grillesBranchees(): Partial<Grilles> {
  return grilles;
}

/** The bubble of one follow-up, at a pointer position, optionally on a done step. */
export interface ProprietesBulleJ {
  readonly suiviId: string;
  readonly rang: number | null;
  readonly x: number;
  readonly y: number;
  surFermer(): void;
}
export interface ProprietesPanneauJ {
  readonly mode: "ajout" | "options";
  surFermer(): void;
  /** Whether the J items show in the official planner too. */
  readonly visible: boolean;
  surVisible(visible: boolean): void;
}
export interface ProprietesTableauJ extends ProprietesVue {
  surAjouter(): void;
  /** Opens the bubble of a follow-up, on a done step when `rang` is given. */
  surOuvrirBulle(suiviId: string, rang: number | null, x: number, y: number): void;
}

export interface RythmePlanning {
  projeterLesJ(): Promise<unknown>;
  decocherJ(seance: Seance): Promise<unknown>;
  applyAllDeadlines(): Promise<unknown>;
  /** The follow-up and the rank an item stands for. */
  lireJRef(jRef: string | null): { suiviId: string; rang: number } | null;
  BulleJ: ComponentType<ProprietesBulleJ>;
  PanneauJ: ComponentType<ProprietesPanneauJ>;
  TableauJ: ComponentType<ProprietesTableauJ>;
  RailCoursSuivis: ComponentType<{ surOuvrir(suiviId: string, x: number, y: number): void }>;
}

const rythme: Partial<RythmePlanning> = {};
declarerPrisesDe<RythmePlanning>("planning.rythme", {
  projeterLesJ: true,
  decocherJ: true,
  applyAllDeadlines: true,
  lireJRef: true,
  BulleJ: true,
  PanneauJ: true,
  TableauJ: true,
  RailCoursSuivis: true,
});
export function brancherRythmePlanning(r: Partial<RythmePlanning>): void {
  noterPrisesDe("planning.rythme", r);
  Object.assign(rythme, r);
}
export function rythmeBranche(): Partial<RythmePlanning> {
  return rythme;
}

export type GenreEcheance = "examen";
export interface EcheancesEditeur {
  setDeadline(genre: GenreEcheance, cible: string, jour: Jour): Promise<unknown>;
  applyTargetDeadline(genre: GenreEcheance, cible: string, jour: Jour): Promise<unknown>;
  removeDeadline(genre: GenreEcheance, cible: string): Promise<unknown>;
  /** Whether a deadline of that kind targets this id. */
  deadlineFor(genre: GenreEcheance, cible: string): boolean;
  /** The decks a subject's deadline would reach. */
  decksForTarget(genre: "matiere", cible: string): readonly unknown[];
}

let echeances: EcheancesEditeur | null = null;
declarerPrises("planning.echeancesEditeur");
export function brancherEcheancesEditeur(e: EcheancesEditeur | null): void {
  if (e) noterPrise("planning.echeancesEditeur");
  echeances = e;
}
export function echeancesBranchees(): EcheancesEditeur | null {
  return echeances;
}

export type { Dispo };
