// The geometry of the planner's grids, in one place: the constants, where an
// event or an item sits in a day's column, how overlapping entries share the
// column, the month cells and the year marks, and the records the editor
// saves. Pure: no React, no clock.
import type { Brouillon, EvenementAffiche } from "./crochets";
import { ajouterJours, dateDuJour, instantDuJour, jourDe, minutesDe, minutesLocales, type Jour } from "./dates";
import type { Seance } from "./seances";

export const HEURE_PX = 48;
export const COLONNE_HEURES_PX = 60;
export const PAS_MIN = 15;
export const DUREE_MIN = 15;
export const DUREE_NOUVEAU = 60;
export const DESSIN_MIN = 30;
export const DEFILEMENT_DEFAUT_MIN = 8 * 60;
export const APPUI_LONG_MS = 380;
export const TOLERANCE_PX = 8;
export const SEUIL_DEPLACEMENT_PX = 3;
export const PUCES_VISIBLES = 2;
export const RAFRAICHISSEMENT_MS = 60_000;
export const HAUTEUR_EVENEMENT_MIN_PX = 20;
export const HAUTEUR_SEANCE_MIN_PX = 26;
export const UNE_LIGNE_PX = 34;
/** For the overlap layout an entry lasts at least the height of 26 px: 33 minutes. */
export const DUREE_DISPOSITION = 33;
export const ENTREES_PAR_JOUR_MOIS = 4;
export const REPETITIONS_MAX = 300;

export const pixels = (minutes: number): number => (minutes / 60) * HEURE_PX;
export const minutesDesPixels = (px: number): number => (px / HEURE_PX) * 60;
const borner = (v: number, bas: number, haut: number): number => Math.min(haut, Math.max(bas, v));
/** Snapped down to 15 minutes (the start of a gesture), within the day. */
export const plancher = (minutes: number): number => borner(Math.floor(minutes / PAS_MIN) * PAS_MIN, 0, 1440);
/** Snapped to the nearest 15 minutes (while a gesture moves), within the day. */
export const arrondi = (minutes: number): number => borner(Math.round(minutes / PAS_MIN) * PAS_MIN, 0, 1440);

// ---- Overlap layout ----

export interface EntreeDisposee {
  readonly id: string;
  readonly debut: number;
  readonly fin: number;
}

/** Id → its column and the column count of its cluster. */
export function disposerEnColonnes(entrees: readonly EntreeDisposee[]): Map<string, { col: number; cols: number }> {
  const triees = [...entrees].sort((a, b) => a.debut - b.debut || a.fin - b.fin);
  const resultat = new Map<string, { col: number; cols: number }>();
  let grappe: { id: string; col: number }[] = [];
  let finsColonnes: number[] = [];
  let finGrappe = -Infinity;
  const fermer = (): void => {
    const cols = Math.max(1, finsColonnes.length);
    for (const g of grappe) resultat.set(g.id, { col: g.col, cols });
    grappe = [];
    finsColonnes = [];
  };
  for (const e of triees) {
    if (grappe.length > 0 && e.debut >= finGrappe) fermer();
    if (grappe.length === 0) finGrappe = -Infinity;
    let col = finsColonnes.findIndex((fin) => fin <= e.debut);
    if (col < 0) col = finsColonnes.length;
    finsColonnes[col] = e.fin;
    grappe.push({ id: e.id, col });
    finGrappe = Math.max(finGrappe, e.fin);
  }
  fermer();
  return resultat;
}

/** Left and width of an entry in its day, in CSS. */
export function horizontal(p: { col: number; cols: number }): { left: string; width: string } {
  return { left: `calc(${(p.col / p.cols) * 100}% + 2px)`, width: `calc(${100 / p.cols}% - 4px)` };
}

// ---- Entries of a day ----

/** Start and end minutes of a timed event on the day of its start (the end at midnight when it ends later). */
export function minutesEvenement(e: Pick<EvenementAffiche, "startsAt" | "endsAt">): { jour: Jour; debut: number; fin: number } {
  const d = new Date(e.startsAt ?? 0);
  const f = e.endsAt ? new Date(e.endsAt) : d;
  const jour = jourDe(d);
  const debut = minutesLocales(d);
  const fin = jourDe(f) === jour ? minutesLocales(f) : 1440;
  return { jour, debut, fin: Math.max(fin, debut + DUREE_MIN) };
}

export interface Bloc {
  readonly top: number;
  readonly hauteur: number;
}

export function blocEvenement(debut: number, fin: number): Bloc {
  return { top: pixels(debut), hauteur: Math.max(HAUTEUR_EVENEMENT_MIN_PX, pixels(fin - debut)) };
}

export function blocSeance(s: Pick<Seance, "debut" | "minutes">): Bloc {
  return { top: pixels(s.debut ?? 0), hauteur: Math.max(HAUTEUR_SEANCE_MIN_PX, pixels(Math.max(DUREE_MIN, s.minutes))) };
}

/** The layout entries of a day: its timed events and timed items together. */
export function entreesDuJour(
  evenements: readonly { id: string; debut: number; fin: number }[],
  seances: readonly Pick<Seance, "id" | "debut" | "minutes">[],
): EntreeDisposee[] {
  const liste: EntreeDisposee[] = evenements.map((e) => ({ id: e.id, debut: e.debut, fin: Math.max(e.fin, e.debut + DUREE_DISPOSITION) }));
  for (const s of seances) {
    if (s.debut === null) continue;
    liste.push({ id: s.id, debut: s.debut, fin: Math.min(1440, s.debut + Math.max(DUREE_DISPOSITION, s.minutes)) });
  }
  return liste;
}

// ---- The hours drawn in a crowded grid ----

/**
 * Past this many timed entries in the days shown, the grid draws only those
 * near the scroll box's visible hours: each drawn entry costs the web view
 * its style, layout and paint, hundreds of them a large part of a second
 * under software rendering. Below it every entry is drawn.
 */
export const ENTREES_SANS_FENETRE = 200;
/** Drawn above and below the visible hours, so that a scroll shows entries already there. */
export const MARGE_FENETRE_PX = 2 * HEURE_PX;

/** A band of the grid's body, in pixels from midnight: `haut` included, `bas` excluded. */
export interface Plage {
  readonly haut: number;
  readonly bas: number;
}

/**
 * The band drawn for a scroll position: the visible pixels widened by the
 * margin on each side, out to whole hours (so that a scroll within an hour
 * changes nothing), within the day.
 */
export function plageDessinee(defilement: number, hauteurVisible: number, marge: number = MARGE_FENETRE_PX): Plage {
  const haut = Math.max(0, Math.floor((defilement - marge) / HEURE_PX) * HEURE_PX);
  const bas = Math.min(24 * HEURE_PX, Math.ceil((defilement + Math.max(0, hauteurVisible) + marge) / HEURE_PX) * HEURE_PX);
  return { haut, bas: Math.max(haut, bas) };
}

/** Whether a block has any pixel in the band (no band: every block is drawn). */
export function dansLaPlage(bloc: Bloc, plage: Plage | null): boolean {
  return plage === null || (bloc.top < plage.bas && bloc.top + bloc.hauteur > plage.haut);
}

/** An entry's left and right padding (planning.css): its box is never narrower than both. */
export const MARGE_INTERNE_PX = 5;

/**
 * Whether a timed entry's title line has no width at all: its share of the
 * day's column (the column's width less its 1 px border, shared among `cols`,
 * less 4 px of gaps) is no wider than its padding, to which its box is then
 * held. One pixel of slack keeps rounding on the safe side. Such a title
 * draws nothing; the grid then leaves out its text and keeps its line.
 */
export function titreSansPlace(largeurJour: number, cols: number): boolean {
  return (largeurJour - 1) / cols - 4 <= 2 * MARGE_INTERNE_PX - 1;
}

/**
 * The lines of a narrow entry's hours ("08:00 – 09:30, Salle 4"), or null.
 * Its box has no width inside its padding, so the web view breaks its text at
 * every opportunity: one word a line, then clips each to the box. Handed the
 * same lines with no opportunity to search for (`white-space: pre`), it draws
 * the same pixels and spends about a third less on laying that text out. Only text
 * whose opportunities are its spaces alone is handed so: hours, Latin letters
 * and digits; any other character (a hyphen, a slash, other scripts, a
 * no-break space) might break or join elsewhere, and that text flows as before.
 */
export function lignesEtroites(debut: string, fin: string, lieu: string | null): string[] | null {
  if (lieu && !/^[A-Za-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u024F0-9 ]*$/.test(lieu)) return null;
  return [debut, "–", lieu ? `${fin},` : fin, ...(lieu ?? "").split(" ").filter((mot) => mot !== "")];
}

/** Where the grid scrolls to: half an hour above the earliest entry, else now minus 35 % of the view today, else 08:00. */
export function defilementInitial(debuts: readonly number[], aujourdhuiAffiche: boolean, minuteActuelle: number, hauteurVisiblePx: number): number {
  if (debuts.length > 0) return Math.max(0, pixels(Math.min(...debuts) - 30));
  if (aujourdhuiAffiche) return Math.max(0, pixels(minuteActuelle) - 0.35 * hauteurVisiblePx);
  return pixels(DEFILEMENT_DEFAUT_MIN);
}

/** "GMT+1", "GMT-3:30": the device's offset from UTC at that instant. */
export function libelleGmt(d: Date): string {
  const decalage = -d.getTimezoneOffset();
  const signe = decalage < 0 ? "-" : "+";
  const abs = Math.abs(decalage);
  const h = String(Math.floor(abs / 60)).padStart(2, "0");
  return `GMT${signe}${h}${abs % 60 ? `:${String(abs % 60).padStart(2, "0")}` : ""}`;
}

// ---- Moving an event ----

/** The real duration of an event, in milliseconds (at least 15 minutes). */
export function dureeReelle(e: Pick<EvenementAffiche, "startsAt" | "endsAt">): number {
  const d = Date.parse(e.startsAt ?? "");
  const f = Date.parse(e.endsAt ?? "");
  return Number.isFinite(f) && f > d ? f - d : DUREE_MIN * 60_000;
}

/** The instants after moving an event's body to a day and start: its real duration is kept. */
export function evenementDeplace(e: Pick<EvenementAffiche, "startsAt" | "endsAt">, jour: Jour, debut: number): { debut: string; fin: string } {
  const d = instantDuJour(jour, debut);
  return { debut: d.toISOString(), fin: new Date(d.getTime() + dureeReelle(e)).toISOString() };
}

// ---- Month and year ----

export type EntreeMois = { genre: "evenement"; e: EvenementAffiche; cle: number } | { genre: "seance"; s: Seance; cle: number };

/** A month cell's entries in order (all-day events, then by start, untimed items last), the first 4 and the rest's count. */
export function entreesMois(evenements: readonly EvenementAffiche[], seances: readonly Seance[]): { visibles: EntreeMois[]; autres: number } {
  const toutes: EntreeMois[] = [
    ...evenements.map((e): EntreeMois => ({ genre: "evenement", e, cle: e.allDay ? -1 : minutesLocales(new Date(e.startsAt ?? 0)) })),
    ...seances.map((s): EntreeMois => ({ genre: "seance", s, cle: s.debut ?? 1440 })),
  ].sort((a, b) => a.cle - b.cle);
  return { visibles: toutes.slice(0, ENTREES_PAR_JOUR_MOIS), autres: Math.max(0, toutes.length - ENTREES_PAR_JOUR_MOIS) };
}

export interface MarquesJour {
  examen: boolean;
  evenement: boolean;
  revision: boolean;
}

/** Day → marks of the year view, computed once per read. */
export function marquesAnnee(evenements: readonly Pick<EvenementAffiche, "startsAt" | "isExam">[], seances: readonly Pick<Seance, "jour" | "fait">[]): Map<Jour, MarquesJour> {
  const marques = new Map<Jour, MarquesJour>();
  const de = (j: Jour): MarquesJour => {
    let m = marques.get(j);
    if (!m) marques.set(j, (m = { examen: false, evenement: false, revision: false }));
    return m;
  };
  for (const e of evenements) {
    if (!e.startsAt) continue;
    const m = de(jourDe(new Date(e.startsAt)));
    if (e.isExam) m.examen = true;
    else m.evenement = true;
  }
  for (const s of seances) if (!s.fait) de(s.jour).revision = true;
  return marques;
}

// ---- Saving the editor's draft ----

export interface Enregistrement {
  title: string;
  startsAt: string;
  endsAt: string;
  allDay: boolean;
  isExam: boolean;
  typeId: string | null;
  color: string;
  subjectId: string | null;
  location: string | null;
  notes: string | null;
}

/** Why the draft cannot be saved, or null. */
export function refusBrouillon(b: Brouillon): "titre" | "fin" | "jusqua" | null {
  if (b.title.trim() === "") return "titre";
  if (!b.allDay && (b.joursFin ?? 0) === 0 && b.end.trim() !== "") {
    const debut = minutesDe(b.start);
    const fin = minutesDe(b.end);
    if (debut === null || fin === null || fin <= debut) return "fin";
  }
  if (b.id === null && b.repeat === "weekly" && (b.until === "" || b.until < b.day)) return "jusqua";
  return null;
}

/** The record of the draft on `jour`: local times turned into instants, the end keeping its day offset. */
export function enregistrementDuJour(b: Brouillon, jour: Jour, couleur: string): Enregistrement {
  const joursFin = b.joursFin ?? 0;
  const debutMin = b.allDay ? 0 : (minutesDe(b.start) ?? 0);
  let fin: Date;
  if (b.allDay) fin = joursFin > 0 ? instantDuJour(ajouterJours(jour, joursFin), minutesDe(b.end) ?? 0) : instantDuJour(jour, 1439);
  else fin = instantDuJour(ajouterJours(jour, joursFin), b.end.trim() === "" ? debutMin : (minutesDe(b.end) ?? debutMin));
  const texte = (t: string): string | null => (t.trim() === "" ? null : t.trim());
  return {
    title: b.title.trim(),
    startsAt: instantDuJour(jour, debutMin).toISOString(),
    endsAt: fin.toISOString(),
    allDay: b.allDay,
    isExam: b.isExam,
    typeId: b.isExam ? null : b.typeId,
    color: couleur,
    subjectId: b.subjectId,
    location: texte(b.location),
    notes: texte(b.notes),
  };
}

/** The days of a weekly series: every 7 days from its day while not after its end date, at most 300. */
export function joursRepetes(jour: Jour, jusqua: Jour): Jour[] {
  const jours: Jour[] = [];
  const limite = instantDuJour(jusqua, 1439).getTime();
  for (let j = jour; jours.length < REPETITIONS_MAX && dateDuJour(j).getTime() <= limite; j = ajouterJours(j, 7)) jours.push(j);
  return jours;
}
