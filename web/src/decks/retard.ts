// Backlog tools and the next due date of a deck: plans over card rows,
// written by the caller. A suspended card or a new one is never moved.
import { vivante, vrai, type Ligne } from "./lignes";
import { dueDe, estNouvelle } from "./file";
import { JOUR_MS, iso, lireInstant, type Instant } from "./temps";

/** One `due` to write. */
export interface Echeance {
  id: string;
  due: string;
}

/**
 * `reporterEcheances`: every reviewed card of the scope whose due parses to a
 * non-zero time moves by round(days) days (negative: earlier). 0 moves nothing.
 */
export function planReporter(cartes: Iterable<Ligne>, dansLaPortee: (card: Ligne) => boolean, jours: number): Echeance[] {
  const decalage = Math.round(jours) * JOUR_MS;
  if (!Number.isFinite(decalage) || decalage === 0) return [];
  const out: Echeance[] = [];
  for (const card of cartes) {
    if (!vivante(card) || vrai(card.suspended) || estNouvelle(card) || !dansLaPortee(card)) continue;
    const due = lireInstant(card.due);
    if (due === null || due === 0) continue;
    out.push({ id: card.id, due: iso(due + decalage) });
  }
  return out;
}

/**
 * `etalerLeRetard`: the overdue reviewed cards of the scope, most overdue
 * first, spread over max(1, round(days)) days from now, ceil(count / days)
 * a day.
 */
export function planEtaler(
  cartes: Iterable<Ligne>,
  dansLaPortee: (card: Ligne) => boolean,
  jours: number,
  maintenant: Instant,
): Echeance[] {
  const n = Number.isFinite(jours) ? Math.max(1, Math.round(jours)) : 1;
  const enRetard: { id: string; due: Instant }[] = [];
  for (const card of cartes) {
    if (!vivante(card) || vrai(card.suspended) || estNouvelle(card) || !dansLaPortee(card)) continue;
    const due = lireInstant(card.due);
    if (due === null || due <= 0 || due > maintenant) continue;
    enRetard.push({ id: card.id, due });
  }
  if (enRetard.length === 0) return [];
  enRetard.sort((a, b) => a.due - b.due);
  const parJour = Math.ceil(enRetard.length / n);
  return enRetard.map((c, i) => ({ id: c.id, due: iso(maintenant + Math.floor(i / parJour) * JOUR_MS) }));
}

export interface ProchaineEcheance {
  nextDue: string | null;
  scheduled: number;
}

/** The earliest due after now among live unsuspended cards (of a deck, when given), and their count. */
export function prochaineEcheance(
  cartes: Iterable<Ligne>,
  deckDeCarte: (card: Ligne) => string | null | undefined,
  deckId: string | null,
  maintenant: Instant,
): ProchaineEcheance {
  let premiere: Instant | null = null;
  let n = 0;
  for (const card of cartes) {
    if (!vivante(card) || vrai(card.suspended)) continue;
    if (deckId !== null && deckDeCarte(card) !== deckId) continue;
    const due = dueDe(card);
    if (due <= maintenant) continue;
    n++;
    if (premiere === null || due < premiere) premiere = due;
  }
  return premiere === null ? { nextDue: null, scheduled: 0 } : { nextDue: iso(premiere), scheduled: n };
}
