// The exam countdown's arithmetic. "J-n" counts local calendar days from
// today to the exam's day: an exam later today is J-0, one tomorrow morning
// J-1, whatever the hour. Days are compared as calendar dates rather than by
// dividing elapsed milliseconds by 24 hours, which would turn an exam today at
// 09:00 into J-1 and gain or lose a day across a daylight-saving change.
// Pure: today comes in as an argument.

/** How far ahead the countdown looks, in days. */
export const FENETRE_JOURS = 240;
/** At this many days left or fewer the countdown turns urgent. */
export const SEUIL_URGENT = 7;

/** What the countdown reads of an event (the facade's event record). */
export interface EvenementExamen {
  readonly title: string;
  readonly startsAt: string | null;
  readonly isExam: boolean | null;
}

const DATE_SEULE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** An instant's text as a local Date; a bare "YYYY-MM-DD" is that local day's midnight. Null when unreadable. */
export function lireDebut(texte: string | null | undefined): Date | null {
  if (!texte) return null;
  const jour = DATE_SEULE.exec(texte);
  const date = jour ? new Date(Number(jour[1]), Number(jour[2]) - 1, Number(jour[3])) : new Date(texte);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** Local midnight of the day of `maintenant`. */
export function debutDuJour(maintenant: Date): Date {
  return new Date(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate());
}

/** Local midnight `jours` calendar days after `jour` (daylight saving taken care of by the calendar). */
export function ajouterJours(jour: Date, jours: number): Date {
  return new Date(jour.getFullYear(), jour.getMonth(), jour.getDate() + jours);
}

/** A local day as "YYYY-MM-DD". */
export function cleDuJour(jour: Date): string {
  const m = String(jour.getMonth() + 1).padStart(2, "0");
  const d = String(jour.getDate()).padStart(2, "0");
  return `${jour.getFullYear()}-${m}-${d}`;
}

/** The instants between which exams are looked for: today's midnight and 240 days later. */
export function fenetreExamens(maintenant: Date): { readonly debut: Date; readonly fin: Date } {
  const debut = debutDuJour(maintenant);
  return { debut, fin: ajouterJours(debut, FENETRE_JOURS) };
}

/** Calendar days from `aujourdhui` to the local day of `debut`, never below 0. */
export function joursRestants(debut: Date, aujourdhui: Date): number {
  const jourExamen = Date.UTC(debut.getFullYear(), debut.getMonth(), debut.getDate());
  const jourCourant = Date.UTC(aujourdhui.getFullYear(), aujourdhui.getMonth(), aujourdhui.getDate());
  return Math.max(0, Math.round((jourExamen - jourCourant) / 86_400_000));
}

export interface ProchainExamen<E extends EvenementExamen> {
  readonly evenement: E;
  readonly debut: Date;
  readonly jours: number;
  readonly urgent: boolean;
}

/**
 * The next exam among `evenements`: flagged as an exam, starting today or
 * later, the first by its start text. Null when there is none.
 */
export function prochainExamen<E extends EvenementExamen>(evenements: readonly E[], maintenant: Date): ProchainExamen<E> | null {
  const aujourdhui = debutDuJour(maintenant);
  let choisi: { evenement: E; debut: Date; texte: string } | null = null;
  for (const evenement of evenements) {
    if (!evenement.isExam || !evenement.startsAt) continue;
    const debut = lireDebut(evenement.startsAt);
    if (!debut || debut.getTime() < aujourdhui.getTime()) continue;
    if (choisi === null || evenement.startsAt < choisi.texte) choisi = { evenement, debut, texte: evenement.startsAt };
  }
  if (!choisi) return null;
  const jours = joursRestants(choisi.debut, aujourdhui);
  return { evenement: choisi.evenement, debut: choisi.debut, jours, urgent: jours <= SEUIL_URGENT };
}
