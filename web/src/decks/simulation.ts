// What a requested retention means, shown as intervals: the chain of steps a
// card always answered "Bien" goes through, the daily load it makes, and the
// bridge between the cards' retention and the courses' J sequence (a list of
// day offsets). The fit of a sequence compares its days with the cumulated
// steps of each retention from 0.70 to 0.97 on a log scale; those steps are
// simulated once per retention and kept for the life of the page, so a full
// fit after the first one costs 28 small sums.
//
// Pure: the simulation starts at a fixed instant and the scheduler runs
// without fuzz, so the same retention always gives the same chain. Texts come
// out through the translator given (French as written by default).
import { Rating, createEmptyCard } from "ts-fsrs";
import { normaliserSequence } from "../cours/rythme/sequences";
import { makeScheduler } from "./planificateur";

export interface Palier {
  /** Interval of the step, in whole days. */
  readonly jours: number;
  /** Days from the first review to the step's due date. */
  readonly cumul: number;
}

export interface Simulation {
  readonly paliers: readonly Palier[];
  /** Interval of the first step that did not fit, or null. */
  readonly suivant: number | null;
  /** Reviews after the first one within 365 days of it. */
  readonly rappelsParAn: number;
}

/** The rhythm shared by cards and courses, as the confirmation compares it. */
export interface RythmeCompare {
  readonly sequence: readonly number[];
  readonly exigence: number;
}

export interface EtatRythmePartage extends RythmeCompare {
  readonly accordes: boolean;
  /** Decks with settings of their own. */
  readonly decksAPart: number;
  /** Followed courses on the default sequence. */
  readonly coursTouches: number;
}

export interface Traducteur {
  traduire(cle: string, params?: Readonly<Record<string, string | number>>): string;
  pluriel(n: number, singulier: string, plurielFr: string, params?: Readonly<Record<string, string | number>>): string;
}

const remplir = (texte: string, params?: Readonly<Record<string, string | number>>): string =>
  texte.replace(/\{(\w+)\}/g, (tout, nom: string) => (params && Object.hasOwn(params, nom) ? String(params[nom]) : tout));

/** French as written, for callers without a translator. */
export const FRANCAIS: Traducteur = {
  traduire: remplir,
  pluriel: (n, singulier, plurielFr, params) => remplir(Math.abs(n) < 2 ? singulier : plurielFr, { n, ...params }),
};

const JOUR_MS = 86_400_000;
export const INSTANT_REFERENCE = Date.parse("2026-01-05T08:00:00Z");
const ETAPES_MAX = 60;
const LIMITE_PALIERS = 366;
/** Retentions scanned by the fit, in hundredths. */
const CENTIEMES_MIN = 70;
const CENTIEMES_MAX = 97;
/** Cost of a sequence step that no simulated step matches. */
const PENALITE_ETAPE = 0.5;
/** Retentions closer than this are the same rhythm. */
export const ECART_EXIGENCE = 0.005;

/** The chain of steps of a card always answered "Bien" at a retention (not rounded). */
export function simulateSteps(retention: number, k = 5): Simulation {
  const scheduler = makeScheduler({ retention, fuzz: false });
  let carte = createEmptyCard(new Date(INSTANT_REFERENCE));
  let t = INSTANT_REFERENCE;
  const paliers: Palier[] = [];
  let suivant: number | null = null;
  let rappelsParAn = 0;
  for (let u = 0; u < ETAPES_MAX; u++) {
    const dansLAnnee = t - INSTANT_REFERENCE < 365 * JOUR_MS;
    if (u > 0 && dansLAnnee) rappelsParAn++;
    carte = scheduler.next(carte, new Date(t), Rating.Good).card;
    const due = carte.due.getTime();
    const intervalle = due - t;
    if (intervalle >= JOUR_MS) {
      const jours = Math.max(1, Math.round(intervalle / JOUR_MS));
      const cumul = Math.round((due - INSTANT_REFERENCE) / JOUR_MS);
      if (paliers.length < k && cumul <= LIMITE_PALIERS) paliers.push({ jours, cumul });
      else if (suivant === null) suivant = jours;
    }
    t = due;
    if (suivant !== null && !dansLAnnee) break;
  }
  return { paliers, suivant, rappelsParAn };
}

/** "12 j", "3 mois", "1 an", "2 ans". */
export function formatDayGap(jours: number, t: Traducteur = FRANCAIS): string {
  if (jours < 60) return t.traduire("{n} j", { n: jours });
  if (jours < 365) return t.traduire("{n} mois", { n: Math.round(jours / 30) });
  const annees = jours / 365;
  return annees < 1.6 ? t.traduire("1 an") : t.traduire("{n} ans", { n: Math.round(annees) });
}

/** Reviews a day once the rhythm has settled; null without new cards. */
export function chargeQuotidienne(nouvellesParJour: number | null, rappelsParAn: number): number | null {
  if (nouvellesParJour === null || !(nouvellesParJour > 0)) return null;
  return Math.round(nouvellesParJour * rappelsParAn);
}

const cumulsParCentieme = new Map<number, readonly number[]>();

/** The cumulated days of the first 8 steps of a retention rounded to two decimals (cached). */
export function paliersCumules(retention: number): readonly number[] {
  const centiemes = Math.round(retention * 100);
  let cumuls = cumulsParCentieme.get(centiemes);
  if (!cumuls) {
    cumuls = simulateSteps(centiemes / 100, 8).paliers.map((p) => p.cumul);
    cumulsParCentieme.set(centiemes, cumuls);
  }
  return cumuls;
}

/** The retention (0.70 … 0.97) whose chain best matches a J sequence; 0.9 when none can be compared. */
export function bestRetentionForSequence(sequence: unknown): number {
  const s = normaliserSequence(sequence).slice(1);
  let meilleure = 0.9;
  let meilleurCout = Number.POSITIVE_INFINITY;
  for (let c = CENTIEMES_MIN; c <= CENTIEMES_MAX; c++) {
    const cumuls = paliersCumules(c / 100);
    const m = Math.min(s.length, cumuls.length);
    if (m === 0) continue;
    let somme = 0;
    for (let i = 0; i < m; i++) somme += (Math.log(cumuls[i]!) - Math.log(s[i]!)) ** 2;
    const cout = somme / m + (s.length - m) * PENALITE_ETAPE;
    if (cout < meilleurCout) {
      meilleurCout = cout;
      meilleure = c / 100;
    }
  }
  return meilleure;
}

/** The J sequence of a retention: J0 and its first six cumulated steps. */
export function sequenceForRetention(retention: number): number[] {
  return normaliserSequence(paliersCumules(retention).slice(0, 6));
}

/** Whether a retention and a sequence make one rhythm. */
export function rythmesAccordes(sequence: readonly number[], exigence: number): boolean {
  return Math.abs(bestRetentionForSequence(sequence) - exigence) < ECART_EXIGENCE;
}

const memeSuite = (a: readonly number[], b: readonly number[]): boolean => a.length === b.length && a.every((v, i) => v === b[i]);
const texteJ = (seq: readonly number[]): string => seq.map((v) => `J${v}`).join(" ");
const pourcent = (r: number): string => `${Math.round(r * 100)} %`;

/** The sentences read before changing the shared rhythm from `avant` to `apres`. */
export function rhythmChangeText(
  avant: RythmeCompare & Partial<Pick<EtatRythmePartage, "coursTouches" | "decksAPart">>,
  apres: RythmeCompare,
  t: Traducteur = FRANCAIS,
): string {
  const phrases: string[] = [t.traduire("Tes cours et tes cartes partagent un seul rythme : {j}.", { j: texteJ(apres.sequence) })];
  const cours = avant.coursTouches ?? 0;
  if (cours > 0 && !memeSuite(avant.sequence, apres.sequence)) {
    phrases.push(
      t.pluriel(
        cours,
        "{n} cours suivi en méthode des J change de séquence : leurs J à venir se déplacent, les J déjà faits restent.",
        "{n} cours suivis en méthode des J changent de séquence : leurs J à venir se déplacent, les J déjà faits restent.",
      ),
    );
  }
  const change = Math.abs(apres.exigence - avant.exigence) >= ECART_EXIGENCE;
  if (change) {
    const valeurs = { avant: pourcent(avant.exigence), apres: pourcent(apres.exigence) };
    phrases.push(
      apres.exigence > avant.exigence
        ? t.traduire("Tes flashcards passent de {avant} à {apres} d'exigence : plus de révisions chaque jour, moins d'oublis. Chaque carte reste ajustée à tes réponses.", valeurs)
        : t.traduire("Tes flashcards passent de {avant} à {apres} d'exigence : moins de révisions, plus espacées. Chaque carte reste ajustée à tes réponses.", valeurs),
    );
    const decks = avant.decksAPart ?? 0;
    if (decks > 0) {
      phrases.push(t.pluriel(decks, "{n} deck a ses propres réglages et ne change pas.", "{n} decks ont leurs propres réglages et ne changent pas."));
    }
  }
  return phrases.filter((p) => p !== "").join(" ");
}
