// The rules of an exam session as a pure state machine: each action takes the
// state and the current instant and answers the next state. The screen owns
// the clock and draws the state; it never decides anything itself.
//
//                 cocher / valider / passer
//   question ─────────────────────────────────────▶ question suivante
//      │  valider, feedback "immediate"                 ▲
//      └──────────────▶ correction ──── suivante ───────┘
//   Any state ── terminer, timer at 0, last question answered ──▶ finie
//
// The timer is clock time: the remaining time is computed from the session's
// start and the instant given, so a page that was busy (or a timer callback
// that came late) never gains time. Every action first applies the timer's
// end, so an answer given after 0 does not count, while an answer given
// before it (a correction on screen, for instance) does.
//
// `piloteSeance` wraps the machine for the screen and calls its end callback
// exactly once per session, however many ways of ending arrive together;
// `abandonner` (leaving by "Quitter") makes sure it is never called.
import {
  cochesMax,
  noterReponse,
  type EtatQuestion,
  type FormatQuestion,
  type ReglagesEpreuve,
  type StatutOption,
} from "./qcm";

export interface OptionSeance {
  /** HTML. */
  readonly text: string;
  readonly correct: boolean;
  readonly statut?: StatutOption;
}

/** A question as a session asks it. */
export interface QuestionSeance {
  readonly cardIds: readonly string[];
  readonly noteId: string;
  readonly sourceQuestionId: string | null;
  readonly format: FormatQuestion;
  /** HTML. */
  readonly prompt: string;
  readonly options: readonly OptionSeance[];
  /** The explanation as HTML, or "". */
  readonly answerHtml: string;
}

export interface ReponseSeance {
  readonly selected: readonly number[];
  readonly correct: boolean;
  readonly delta: number;
  readonly ms: number;
}

export interface EtatSeance {
  readonly questions: readonly QuestionSeance[];
  readonly reglages: ReglagesEpreuve;
  readonly index: number;
  readonly coches: readonly number[];
  /** The correction of the current question is on screen. */
  readonly correction: boolean;
  readonly reponses: readonly ReponseSeance[];
  readonly debutSession: number;
  readonly debutQuestion: number;
  /** The instant the session ended, or null while it runs. */
  readonly finLe: number | null;
}

export type ActionSeance =
  | { type: "cocher"; option: number; maintenant: number }
  | { type: "valider"; maintenant: number }
  | { type: "passer"; maintenant: number }
  | { type: "suivante"; maintenant: number }
  | { type: "terminer"; maintenant: number }
  | { type: "tic"; maintenant: number };

export function demarrerSeance(questions: readonly QuestionSeance[], reglages: ReglagesEpreuve, maintenant: number): EtatSeance {
  return {
    questions,
    reglages,
    index: 0,
    coches: [],
    correction: false,
    reponses: [],
    debutSession: maintenant,
    debutQuestion: maintenant,
    finLe: questions.length === 0 ? maintenant : null,
  };
}

function avecMinuteur(etat: EtatSeance): boolean {
  return etat.reglages.timer === "total" && etat.reglages.timerSec > 0;
}

/** The instant the timer reaches 0, or null without a timer. */
export function finDuMinuteur(etat: EtatSeance): number | null {
  return avecMinuteur(etat) ? etat.debutSession + etat.reglages.timerSec * 1000 : null;
}

/** Whole seconds left on the timer at `maintenant` (null without a timer). */
export function secondesRestantes(etat: EtatSeance, maintenant: number): number | null {
  const fin = finDuMinuteur(etat);
  if (fin === null) return null;
  const jusquA = etat.finLe ?? maintenant;
  return Math.max(0, Math.ceil((fin - jusquA) / 1000));
}

function expirer(etat: EtatSeance, maintenant: number): EtatSeance {
  const fin = finDuMinuteur(etat);
  if (etat.finLe !== null || fin === null || maintenant < fin) return etat;
  return { ...etat, finLe: fin };
}

function avancer(etat: EtatSeance, maintenant: number): EtatSeance {
  const index = etat.index + 1;
  if (index >= etat.questions.length) return { ...etat, correction: false, coches: [], finLe: maintenant };
  return { ...etat, index, coches: [], correction: false, debutQuestion: maintenant };
}

function repondre(etat: EtatSeance, selected: readonly number[], maintenant: number, validee: boolean): EtatSeance {
  const question = etat.questions[etat.index]!;
  const note = noterReponse(question, selected, etat.reglages.bareme);
  const reponse: ReponseSeance = {
    selected: [...selected],
    correct: note.correct,
    delta: note.delta,
    ms: Math.max(0, maintenant - etat.debutQuestion),
  };
  const suite = { ...etat, reponses: [...etat.reponses, reponse] };
  if (validee && etat.reglages.feedback === "immediate") return { ...suite, correction: true };
  return avancer(suite, maintenant);
}

export function seance(etat0: EtatSeance, action: ActionSeance): EtatSeance {
  const etat = expirer(etat0, action.maintenant);
  if (etat.finLe !== null) return etat;
  const question = etat.questions[etat.index]!;
  switch (action.type) {
    case "cocher": {
      const i = action.option;
      if (etat.correction || !Number.isInteger(i) || i < 0 || i >= question.options.length) return etat;
      if (question.format === "qcu") return { ...etat, coches: [i] };
      if (etat.coches.includes(i)) return { ...etat, coches: etat.coches.filter((c) => c !== i) };
      if (etat.coches.length >= cochesMax(question.format, question.options)) return etat;
      return { ...etat, coches: [...etat.coches, i] };
    }
    case "valider":
      if (etat.correction || etat.coches.length === 0) return etat;
      return repondre(etat, etat.coches, action.maintenant, true);
    case "passer":
      if (etat.correction) return etat;
      return repondre(etat, [], action.maintenant, false);
    case "suivante":
      return etat.correction ? avancer(etat, action.maintenant) : etat;
    case "terminer":
      return { ...etat, correction: false, finLe: action.maintenant };
    case "tic":
      return etat;
  }
}

/** The state of question `i` in the side panel. */
export function etatCellule(etat: EtatSeance, i: number): EtatQuestion {
  const r = etat.reponses[i];
  if (r) {
    if (r.selected.length === 0) return "passee";
    if (etat.reglages.feedback === "immediate") return r.correct ? "juste" : "faux";
    return "faite";
  }
  if (i === etat.index && etat.finLe === null) return "courante";
  return "a-venir";
}

export interface PiloteSeance {
  etat(): EtatSeance;
  envoyer(action: ActionSeance): EtatSeance;
  /** Leaving before the end: the end callback will never be called. */
  abandonner(): void;
}

/** The machine for one session; `surFin` is called once, when it first ends. */
export function piloteSeance(initial: EtatSeance, surFin: (etat: EtatSeance) => void): PiloteSeance {
  let etat = initial;
  let fini = false;
  let abandonne = false;
  const verifierFin = (): void => {
    if (etat.finLe !== null && !fini && !abandonne) {
      fini = true;
      surFin(etat);
    }
  };
  return {
    etat: () => etat,
    envoyer(action) {
      if (!abandonne) etat = seance(etat, action);
      verifierFin();
      return etat;
    },
    abandonner() {
      abandonne = true;
    },
  };
}
