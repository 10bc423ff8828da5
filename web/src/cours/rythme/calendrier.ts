// The schedule of one followed course: its done steps become the first
// cases, then each step to come is placed after the previous one by the
// sequence's gap times the previous step's feeling. A step that would fall
// after the eve of the subject's exam is moved to that eve (only that one:
// the next ones count from it); a step pinned in the planner keeps its day;
// only the first step not done can be overdue or due, and after an overdue
// step the next gap counts from today. Pure: today comes in.
import { joursEntre, jourPlus, estJour, type JourJ } from "./jours";
import { ecartSuivant, normaliserSequence, type Ressenti, type Sequence } from "./sequences";

export interface PassageJ {
  readonly rang: number;
  readonly jour: JourJ;
  readonly ressenti: Ressenti | null;
}

export type StatutJ = "fait" | "retard" | "aujourdhui" | "prevu";

export interface CaseJ {
  readonly rang: number;
  readonly nom: string;
  readonly jour: JourJ;
  readonly statut: StatutJ;
  readonly ressenti: Ressenti | null;
  readonly retard: number;
  readonly veilleExamen: boolean;
}

export interface EtatJ {
  readonly cases: readonly CaseJ[];
  readonly prochain: CaseJ | null;
  readonly demarre: boolean;
  readonly termine: boolean;
  readonly enPlus: number;
}

export const ETAT_VIDE: EtatJ = Object.freeze({ cases: [], prochain: null, demarre: false, termine: false, enPlus: 0 });

export function calendrierJ(
  sequence: Sequence | unknown,
  passages: readonly PassageJ[],
  today: JourJ,
  examDay?: JourJ | null,
  pinnedDays?: ReadonlyMap<number, JourJ> | null,
): EtatJ {
  const seq = normaliserSequence(sequence);
  const faits = passages
    .filter((p) => estJour(p.jour))
    .slice()
    .sort((a, b) => (a.jour < b.jour ? -1 : a.jour > b.jour ? 1 : a.rang - b.rang));
  if (faits.length === 0) return ETAT_VIDE;

  const cases: CaseJ[] = [];
  const n = Math.min(faits.length, seq.length);
  for (let i = 0; i < n; i++) {
    const p = faits[i]!;
    cases.push({ rang: i + 1, nom: `J${seq[i]}`, jour: p.jour, statut: "fait", ressenti: p.ressenti, retard: 0, veilleExamen: false });
  }

  const veille = examDay && estJour(examDay) ? jourPlus(examDay, -1) : null;
  let precedent = cases[n - 1]!;
  // The day the next gap counts from: the previous step's, or today after an overdue one.
  let depart = precedent.jour;
  let premierAFaire = true;
  for (let h = n + 1; h <= seq.length; h++) {
    let jour = jourPlus(depart, ecartSuivant(seq, h, precedent.ressenti));
    let veilleExamen = false;
    const epingle = pinnedDays?.get(h);
    if (epingle !== undefined && estJour(epingle)) jour = epingle;
    else if (veille !== null && depart < veille && jour > veille) {
      jour = veille;
      veilleExamen = true;
    }
    let statut: StatutJ = "prevu";
    let retard = 0;
    if (premierAFaire) {
      if (jour < today) {
        statut = "retard";
        retard = joursEntre(jour, today);
      } else if (jour === today) statut = "aujourdhui";
      premierAFaire = false;
    }
    const c: CaseJ = { rang: h, nom: `J${seq[h - 1]}`, jour, statut, ressenti: null, retard, veilleExamen };
    cases.push(c);
    precedent = c;
    depart = statut === "retard" ? today : jour;
  }

  const prochain = cases.find((c) => c.statut !== "fait") ?? null;
  return { cases, prochain, demarre: true, termine: prochain === null, enPlus: Math.max(0, faits.length - seq.length) };
}

/** "{follow-up id}:{rank}" split at its last colon; null unless the rank is a whole number above 0. */
export function lireJRef(texte: unknown): { suiviId: string; rang: number } | null {
  if (typeof texte !== "string") return null;
  const i = texte.lastIndexOf(":");
  if (i <= 0) return null;
  const reste = texte.slice(i + 1);
  if (!/^\d+$/.test(reste)) return null;
  const rang = Number(reste);
  return rang > 0 ? { suiviId: texte.slice(0, i), rang } : null;
}
