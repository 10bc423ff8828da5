// FSRS-5 grading through ts-fsrs 4.7.1.
//
// We pass exactly two parameters, the requested retention and the interval
// fuzz, and keep the scheduler's defaults for the rest: its 19 FSRS-5
// weights, its 36,500-day maximum interval and its same-day learning steps
// (short-term scheduling), which need no per-card step position, matching
// the card row we store.
//
// Card rows are repaired on the way in (`toSchedulerCard`): a card whose
// state says it was studied but which holds no memory state (no positive
// stability, as after some imports) is graded as a new card; a review time
// in the future (another device's clock) is taken as now; unparseable dates
// fall back to now. Without that, ts-fsrs computes NaN intervals and the
// resulting invalid due date throws when written.
import { DECAY, FACTOR, Rating, S_MIN, State, clamp, fsrs, generatorParameters, type Card, type FSRS, type Grade, type RecordLogItem } from "ts-fsrs";
import { cardColumns, nombreOu, type Colonnes } from "./lignes";
import type { StudySettings } from "./reglages";
import { iso, lireInstant, type Instant } from "./temps";

/** The four card states, in the scheduler's order (index 0 to 3). */
export const CARD_STATES = ["new", "learning", "review", "relearning"] as const;
export type CardState = (typeof CARD_STATES)[number];

/** A rating: 1 "Encore" (again), 2 "Difficile" (hard), 3 "Bien" (good), 4 "Facile" (easy). */
export type Note = 1 | 2 | 3 | 4;
export const NOTES: readonly Note[] = [1, 2, 3, 4];

export const RATING_LABELS: Readonly<Record<Note, string>> = {
  1: "Encore",
  2: "Difficile",
  3: "Bien",
  4: "Facile",
};

/** Colour class of a rating in the history beads. */
export function classeDeNote(note: number): "faible" | "moyen" | "bon" {
  return note <= 1 ? "faible" : note === 2 ? "moyen" : "bon";
}

export function estNote(v: unknown): v is Note {
  return v === 1 || v === 2 || v === 3 || v === 4;
}

/** The state name of a row; an unknown state is "new". */
export function etatDe(v: unknown): CardState {
  return typeof v === "string" && (CARD_STATES as readonly string[]).includes(v) ? (v as CardState) : "new";
}

export interface OptionsScheduler {
  /** Requested retention; 0.9 when absent. */
  retention?: number;
  /** Interval fuzz; on unless told otherwise. */
  fuzz?: boolean;
}

/** A scheduler with the default weights, interval and learning steps. */
export function makeScheduler(options: OptionsScheduler = {}): FSRS {
  return fsrs(
    generatorParameters({
      request_retention: options.retention ?? 0.9,
      enable_fuzz: options.fuzz ?? true,
    }),
  );
}

const MINUTE_MS = 60_000;
const JOUR_MS = 86_400_000;
// Read once: `carteSuivante` runs once per replayed review.
const { New: NOUVELLE, Learning: APPRENTISSAGE, Review: REVISION, Relearning: REAPPRENTISSAGE } = State;
const { Again: ENCORE, Hard: DIFFICILE, Good: BIEN, Easy: FACILE } = Rating;
const STABILITE_MIN = S_MIN;
const STABILITE_MAX = 36_500;
const borner = clamp;
const FACTEUR_OUBLI = FACTOR;
const DECLIN_OUBLI = DECAY;

/** Whole UTC days from `avant` to `apres`, as ts-fsrs's `dateDiffInDays` counts them. */
const joursEntre = (avant: Date, apres: Date): number => Math.floor(apres.getTime() / JOUR_MS) - Math.floor(avant.getTime() / JOUR_MS);

/**
 * The scheduler's formulas (ts-fsrs 4.7.1's `FSRSAlgorithm`, without fuzz)
 * over its weights read once: the scheduler reads each weight through its
 * parameters' proxy, and `next_difficulty` computes easy's initial
 * difficulty again at every call, most of a replay's time. Same operations
 * in the same order, the same rounding to 8 decimals: the same numbers, bit
 * for bit (the seeded test holds them to `next`).
 */
interface Formules {
  readonly w: readonly number[];
  readonly modificateur: number;
  readonly maximum: number;
  /** Easy's initial difficulty, the target of the mean reversion. */
  readonly dFacile: number;
  readonly w4: number;
  readonly w5: number;
  readonly w7: number;
}

const formulesParPlanificateur = new WeakMap<FSRS, Formules>();

/**
 * `+x.toFixed(8)`, the scheduler's rounding, without making its text where
 * that cannot change the result: a·10⁸ is rounded as a double first, within
 * a·10⁸·2⁻⁵³ of the exact product, so wherever its fraction lies farther
 * than that from a half, rounding it rounds the exact product, as the text
 * does; and n/10⁸ is the double nearest n·10⁻⁸, as reading the text gives.
 * Near a half, or for a large or non-finite x, the text decides.
 */
export function huitDecimales(x: number): number {
  const v = Math.abs(x) * 1e8;
  if (v < 4e15) {
    const bas = Math.floor(v);
    const reste = v - bas;
    if (Math.abs(reste - 0.5) > v * 2.3e-16) {
      const n = (reste > 0.5 ? bas + 1 : bas) / 1e8;
      return x < 0 ? -n : n;
    }
  }
  return +x.toFixed(8);
}
const difficulteBornee = (d: number): number => Math.min(Math.max(huitDecimales(d), 1), 10);

/** The formulas of `scheduler`, made again when its weights, retention or maximum changed. */
function formulesDe(scheduler: FSRS): Formules {
  const p = scheduler.parameters;
  const w = p.w;
  const f = formulesParPlanificateur.get(scheduler);
  if (f && f.w === w && f.w4 === w[4] && f.w5 === w[5] && f.w7 === w[7] && f.modificateur === scheduler.interval_modifier && f.maximum === p.maximum_interval) return f;
  const nouvelles: Formules = {
    w,
    modificateur: scheduler.interval_modifier,
    maximum: p.maximum_interval,
    dFacile: scheduler.init_difficulty(FACILE),
    w4: w[4]!,
    w5: w[5]!,
    w7: w[7]!,
  };
  formulesParPlanificateur.set(scheduler, nouvelles);
  return nouvelles;
}

const difficulteInitiale = (f: Formules, note: Grade): number => difficulteBornee(f.w[4]! - Math.exp((note - 1) * f.w[5]!) + 1);
const stabiliteInitiale = (f: Formules, note: Grade): number => Math.max(f.w[note - 1]!, 0.1);
const intervalle = (f: Formules, stabilite: number): number => Math.round(Math.min(Math.max(1, Math.round(stabilite * f.modificateur)), f.maximum));

function difficulteSuivante(f: Formules, d: number, note: Grade): number {
  const delta = -f.w[6]! * (note - 3);
  const amortie = d + huitDecimales((delta * (10 - d)) / 9);
  return difficulteBornee(huitDecimales(f.w7 * f.dFacile + (1 - f.w7) * amortie));
}

function stabiliteDeRappel(f: Formules, d: number, s: number, r: number, note: Grade): number {
  const w = f.w;
  const difficile = note === DIFFICILE ? w[15]! : 1;
  const facile = note === FACILE ? w[16]! : 1;
  return huitDecimales(borner(s * (1 + Math.exp(w[8]!) * (11 - d) * Math.pow(s, -w[9]!) * (Math.exp((1 - r) * w[10]!) - 1) * difficile * facile), STABILITE_MIN, STABILITE_MAX));
}

function stabiliteDOubli(f: Formules, d: number, s: number, r: number): number {
  const w = f.w;
  return huitDecimales(borner(w[11]! * Math.pow(d, -w[12]!) * (Math.pow(s + 1, w[13]!) - 1) * Math.exp((1 - r) * w[14]!), STABILITE_MIN, STABILITE_MAX));
}

const stabiliteCourtTerme = (f: Formules, s: number, note: Grade): number =>
  huitDecimales(borner(s * Math.exp(f.w[17]! * (note - 3 + f.w[18]!)), STABILITE_MIN, STABILITE_MAX));

/**
 * The card after `note` at `quand`, as `scheduler.next(carte, quand, note).card`
 * gives it, for a scheduler without fuzz: the same transitions, computed by
 * the scheduler's own formulas, for the one rating given. `next` builds the
 * card of each of the four ratings, with copies and review logs, on every call:
 * replaying an imported history of hundreds of thousands of reviews through
 * it took seconds. A scheduler with fuzz (its intervals drawn from a seed of
 * the card) goes through `next` itself. The transitions are those of
 * ts-fsrs 4.7.1's short-term scheduler; a test holds them to `next`.
 */
export function carteSuivante(scheduler: FSRS, carte: Card, quand: Date, note: Grade): Card {
  const p = scheduler.parameters;
  if (p.enable_fuzz || !p.enable_short_term) return scheduler.next(carte, quand, note).card;
  const f = formulesDe(scheduler);
  const t = quand.getTime();
  const etat = carte.state;
  const ecart = etat !== NOUVELLE && carte.last_review ? joursEntre(carte.last_review, quand) : 0;
  // Every field of a card, in one shape (a copy by spreading costs more).
  const suivante: Card = {
    due: carte.due,
    stability: carte.stability,
    difficulty: carte.difficulty,
    elapsed_days: ecart,
    scheduled_days: 0,
    reps: carte.reps + 1,
    lapses: carte.lapses,
    state: etat,
    last_review: quand,
  };
  // A step in minutes keeps the state given; one in days is a review.
  let minutes = 0;
  let jours = 0;
  if (etat === NOUVELLE) {
    suivante.difficulty = difficulteInitiale(f, note);
    suivante.stability = stabiliteInitiale(f, note);
    if (note === FACILE) jours = intervalle(f, suivante.stability);
    else minutes = note === ENCORE ? 1 : note === DIFFICILE ? 5 : 10;
    suivante.state = APPRENTISSAGE;
  } else if (etat === APPRENTISSAGE || etat === REAPPRENTISSAGE) {
    const s = carte.stability;
    suivante.difficulty = difficulteSuivante(f, carte.difficulty, note);
    suivante.stability = stabiliteCourtTerme(f, s, note);
    if (note === ENCORE) minutes = 5;
    else if (note === DIFFICILE) minutes = 10;
    else if (note === BIEN) jours = intervalle(f, suivante.stability);
    else {
      const bien = intervalle(f, stabiliteCourtTerme(f, s, BIEN));
      jours = Math.max(intervalle(f, suivante.stability), bien + 1);
    }
  } else {
    const { difficulty: d, stability: s } = carte;
    const r = huitDecimales(Math.pow(1 + (FACTEUR_OUBLI * ecart) / s, DECLIN_OUBLI));
    suivante.difficulty = difficulteSuivante(f, d, note);
    if (note === ENCORE) {
      const plancher = s / Math.exp(f.w[17]! * f.w[18]!);
      suivante.stability = borner(+plancher.toFixed(8), STABILITE_MIN, stabiliteDOubli(f, d, s, r));
      suivante.lapses = carte.lapses + 1;
      suivante.state = REAPPRENTISSAGE;
      minutes = 5;
    } else {
      // Hard and good bound each other's interval, easy's is above good's.
      const sDifficile = note === DIFFICILE ? null : stabiliteDeRappel(f, d, s, r, DIFFICILE);
      const sBien = note === BIEN ? null : stabiliteDeRappel(f, d, s, r, BIEN);
      suivante.stability = stabiliteDeRappel(f, d, s, r, note);
      const difficile0 = intervalle(f, sDifficile ?? suivante.stability);
      const bien0 = intervalle(f, sBien ?? suivante.stability);
      const difficile = Math.min(difficile0, bien0);
      const bien = Math.max(bien0, difficile + 1);
      jours = note === DIFFICILE ? difficile : note === BIEN ? bien : Math.max(intervalle(f, suivante.stability), bien + 1);
    }
  }
  if (jours > 0) {
    suivante.scheduled_days = jours;
    suivante.due = new Date(t + jours * JOUR_MS);
    suivante.state = REVISION;
  } else {
    suivante.due = new Date(t + minutes * MINUTE_MS);
  }
  return suivante;
}

const PAR_DEFAUT = makeScheduler();
const PAR_RETENTION = new Map<number, FSRS>();

/**
 * The scheduler for a retention: the default one for a missing, non-finite
 * or 0.9 retention, else one per retention rounded to three decimals, kept
 * for the life of the page.
 */
export function schedulerForRetention(retention: number | null | undefined): FSRS {
  if (retention === null || retention === undefined || !Number.isFinite(retention)) return PAR_DEFAUT;
  if (Math.abs(retention - 0.9) < 1e-9) return PAR_DEFAUT;
  const arrondie = Math.round(retention * 1000) / 1000;
  let s = PAR_RETENTION.get(arrondie);
  if (!s) {
    s = makeScheduler({ retention: arrondie });
    PAR_RETENTION.set(arrondie, s);
  }
  return s;
}

/** The scheduler card of a row at `maintenant`, repaired as the head comment says. */
export function toSchedulerCard(row: Readonly<Record<string, unknown>>, maintenant: Instant): Card {
  const etat = CARD_STATES.indexOf(etatDe(row.state)) as State;
  const stabilite = nombreOu(row.stability, 0);
  const sansMemoire = etat !== State.New && !(stabilite > 0);
  const due = lireInstant(row.due) ?? maintenant;
  const derniere = lireInstant(row.last_review);
  const carte: Card = {
    due: new Date(due),
    stability: sansMemoire ? 0 : stabilite,
    difficulty: sansMemoire ? 0 : nombreOu(row.difficulty, 0),
    elapsed_days: Math.max(0, nombreOu(row.elapsed_days, 0)),
    scheduled_days: Math.max(0, nombreOu(row.scheduled_days, 0)),
    reps: Math.max(0, nombreOu(row.reps, 0)),
    lapses: Math.max(0, nombreOu(row.lapses, 0)),
    state: sansMemoire ? State.New : etat,
  };
  if (derniere !== null && !sansMemoire) carte.last_review = new Date(Math.min(derniere, maintenant));
  return carte;
}

function valide(item: RecordLogItem): boolean {
  return Number.isFinite(item.card.due.getTime()) && Number.isFinite(item.card.stability);
}

/**
 * One step of the scheduler, falling back to grading the card as new when
 * the stored memory state still leads to an invalid result (a last line of
 * defence: a grade or a preview must never throw on stored data).
 */
function etape(scheduler: FSRS, carte: Card, maintenant: Instant, note: Note): RecordLogItem {
  const quand = new Date(maintenant);
  try {
    const item = scheduler.next(carte, quand, note as Grade);
    if (valide(item)) return item;
  } catch {
    // fall through to the new-card reading
  }
  const neuve: Card = { ...carte, state: State.New, stability: 0, difficulty: 0, elapsed_days: 0, last_review: undefined };
  return scheduler.next(neuve, quand, note as Grade);
}

/** The due instant that each rating would give (fuzz included), as ISO texts. */
export function previewDues(
  row: Readonly<Record<string, unknown>>,
  maintenant: Instant,
  scheduler: FSRS,
): Record<"1" | "2" | "3" | "4", string> {
  const carte = toSchedulerCard(row, maintenant);
  try {
    // One scheduler run previews the four ratings.
    const apercu = scheduler.repeat(carte, new Date(maintenant));
    if (NOTES.every((n) => valide(apercu[n]))) {
      return {
        "1": iso(apercu[1].card.due.getTime()),
        "2": iso(apercu[2].card.due.getTime()),
        "3": iso(apercu[3].card.due.getTime()),
        "4": iso(apercu[4].card.due.getTime()),
      };
    }
  } catch {
    // each rating on its own below, with the new-card fallback
  }
  return {
    "1": iso(etape(scheduler, carte, maintenant, 1).card.due.getTime()),
    "2": iso(etape(scheduler, carte, maintenant, 2).card.due.getTime()),
    "3": iso(etape(scheduler, carte, maintenant, 3).card.due.getTime()),
    "4": iso(etape(scheduler, carte, maintenant, 4).card.due.getTime()),
  };
}

/** The leech rule: lapses at or above the threshold (never below 2). */
export function estSangsue(lapses: number, seuil: number): boolean {
  return lapses >= Math.max(2, seuil);
}

export interface AnnulationNote {
  cardId: string;
  /** Every card column before the grade. */
  before: Colonnes;
  logId: string;
}

/** What a grade answers. */
export interface ReviewResult {
  due: string;
  state: CardState;
  isLeech: boolean;
  /** True when this grade set the card aside (it just became a leech under "suspendre"). */
  misDeCote: boolean;
  undo: AnnulationNote;
}

export interface Notation {
  /** The card row after the grade, restricted to the card columns. */
  carte: Colonnes;
  /** The review-log row of the grade (with its id). */
  log: Colonnes;
  resultat: ReviewResult;
}

/**
 * Grades a card row: one scheduler step at the deck's retention, the leech
 * rule, the new row and its review-log row. Pure: the instant, the log id
 * and the settings come in.
 */
export function noterCarte(entree: {
  carte: Readonly<Record<string, unknown>> & { id: string };
  note: Note;
  maintenant: Instant;
  reglages: StudySettings;
  dureeMs: number | null;
  logId: string;
  scheduler?: FSRS;
}): Notation {
  const { carte: row, note, maintenant, reglages } = entree;
  const before = cardColumns(row);
  const scheduler = entree.scheduler ?? schedulerForRetention(reglages.exigence);
  const item = etape(scheduler, toSchedulerCard(row, maintenant), maintenant, note);
  const c = item.card;

  const etat = CARD_STATES[c.state] ?? "new";
  const isLeech = estSangsue(c.lapses, reglages.seuilMaudite);
  const misDeCote = isLeech && before.is_leech !== true && before.is_leech !== 1 && reglages.actionMaudite === "suspendre";
  const due = iso(c.due.getTime());

  const carte: Colonnes = cardColumns({
    ...row,
    state: etat,
    due,
    stability: c.stability,
    difficulty: c.difficulty,
    elapsed_days: c.elapsed_days,
    scheduled_days: c.scheduled_days,
    reps: c.reps,
    lapses: c.lapses,
    last_review: iso(c.last_review?.getTime() ?? maintenant),
    is_leech: isLeech,
    suspended: misDeCote ? true : (row.suspended ?? false),
  });

  const log: Colonnes = {
    id: entree.logId,
    card_id: row.id,
    rating: note,
    state_before: etatDe(row.state),
    stability: item.log.stability,
    difficulty: item.log.difficulty,
    elapsed_days: item.log.elapsed_days,
    scheduled_days: item.log.scheduled_days,
    duration_ms: entree.dureeMs ?? null,
    reviewed_at: iso(maintenant),
  };

  return {
    carte,
    log,
    resultat: { due, state: etat, isLeech, misDeCote, undo: { cardId: row.id, before, logId: entree.logId } },
  };
}
