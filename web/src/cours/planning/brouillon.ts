// Editor drafts: a new event's, and an existing event's as the editor shows
// it (its day, local start and end times, and how many days later it ends).
// Pure.
import type { Brouillon, EvenementAffiche } from "./crochets";
import { ecartJours, hhmm, jourDe, minutesLocales, type Jour } from "./dates";

/** The first palette colour, which new drafts take. */
export const COULEUR_BROUILLON = "#3f51b5";

export function nouveauBrouillon(jour: Jour, debut: number, fin: number, journee = false): Brouillon {
  return {
    id: null,
    title: "",
    day: jour,
    allDay: journee,
    isExam: false,
    typeId: null,
    subjectId: null,
    start: hhmm(debut),
    end: hhmm(Math.min(fin, 1439)),
    color: COULEUR_BROUILLON,
    location: "",
    notes: "",
    repeat: "none",
    until: jour,
  };
}

export function brouillonDe(e: Pick<EvenementAffiche, "id" | "title" | "startsAt" | "endsAt" | "allDay" | "isExam" | "typeId" | "subjectId" | "color" | "location" | "notes">): Brouillon {
  const debut = new Date(e.startsAt ?? Date.now());
  const fin = e.endsAt ? new Date(e.endsAt) : debut;
  const jour = jourDe(debut);
  return {
    id: e.id,
    title: e.title,
    day: jour,
    allDay: e.allDay,
    isExam: e.isExam,
    typeId: e.typeId,
    subjectId: e.subjectId,
    start: hhmm(minutesLocales(debut)),
    end: hhmm(minutesLocales(fin)),
    color: e.color ?? COULEUR_BROUILLON,
    location: e.location ?? "",
    notes: e.notes ?? "",
    repeat: "none",
    until: jour,
    joursFin: Math.max(0, ecartJours(jour, jourDe(fin))),
  };
}
