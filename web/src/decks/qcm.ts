// Multiple-choice exams: the records as the screens see them, the scoring
// scale with its two presets, the question kinds and the two scorers.
//
// Everything here is pure: a stored row goes in, a normalised value comes
// out, whatever the row holds (another device, an older version or a file may
// have written it). What must stay true:
//  - an option is right only when stored as literal `true`, and keeps its EDN
//    status only when the status fits its correctness;
//  - a number counts only when finite;
//  - an EDN scale is always 1 / 0 / 0, so that a sheet's maximum (answers ×
//    `correct`) matches points that never exceed 1 per question;
//  - the scorers never throw, whatever `selected` holds (indexes out of range
//    or repeated are ignored, the first tick of an index counts).

/** At most this many options are read from a question. */
export const OPTIONS_MAX = 25;

export type StatutOption = "indispensable" | "inacceptable";

export interface OptionQcm {
  readonly text: string;
  readonly correct: boolean;
  readonly statut?: StatutOption;
}

export type FormatQuestion = "qcu" | "qrm" | "qrp";

export interface Bareme {
  readonly correct: number;
  readonly wrong: number;
  readonly blank: number;
  readonly qrm: "partial" | "allOrNothing";
  readonly mode?: "edn";
}

export const BAREME_EDN: Bareme = Object.freeze({ correct: 1, wrong: 0, blank: 0, qrm: "partial", mode: "edn" });
export const BAREME_CLASSIQUE: Bareme = Object.freeze({ correct: 1, wrong: -0.25, blank: 0, qrm: "partial" });

export type Feedback = "immediate" | "end";

export interface ReglagesEpreuve {
  readonly timer: "off" | "total";
  readonly timerSec: number;
  readonly feedback: Feedback;
  readonly bareme: Bareme;
}

export const REGLAGES_EPREUVE_DEFAUT: ReglagesEpreuve = Object.freeze({
  timer: "off",
  timerSec: 600,
  feedback: "end",
  bareme: BAREME_CLASSIQUE,
});

/** EDN points of a several-answer question by number of discordances (0, 1, 2, 3 or more). */
export const POIDS_DISCORDANCES: readonly number[] = Object.freeze([1, 0.5, 0.2, 0]);

/** The series as the screens see it. */
export interface Serie {
  readonly id: string;
  readonly titre: string;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly bareme: Bareme | null;
  readonly feedback: Feedback;
  readonly timerSec: number;
  readonly position: number;
  readonly creeLe: string | null;
}

/** A question as the screens see it. */
export interface Question {
  readonly id: string;
  readonly serieId: string;
  readonly enonce: string;
  readonly options: readonly OptionQcm[];
  readonly explication: string;
  readonly qrp: boolean;
  readonly position: number;
}

// ---- Reading values ----

export function estObjet(x: unknown): x is Record<string, unknown> {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

/** A finite number, else null. */
export function nombreFini(x: unknown): number | null {
  return typeof x === "number" && Number.isFinite(x) ? x : null;
}

/** A text, else "" (a value of another type counts as empty). */
export function texteDe(x: unknown): string {
  return typeof x === "string" ? x : "";
}

/** A text or null (empty and other types give null). */
export function texteOuNull(x: unknown): string | null {
  return typeof x === "string" && x !== "" ? x : typeof x === "number" && Number.isFinite(x) ? String(x) : null;
}

/** The status an option may keep: "indispensable" on a right option, "inacceptable" on a wrong one. */
export function statutValide(statut: unknown, correct: boolean): StatutOption | undefined {
  if (statut === "indispensable" && correct) return "indispensable";
  if (statut === "inacceptable" && !correct) return "inacceptable";
  return undefined;
}

/** One option read from anything: text, literal-true correctness, fitting status. */
export function optionNormalisee(x: unknown): OptionQcm {
  const o = estObjet(x) ? x : {};
  const correct = o.correct === true;
  const statut = statutValide(o.statut, correct);
  const text = texteDe(o.text);
  return statut ? { text, correct, statut } : { text, correct };
}

/** A question's options as read: the first 25, normalised, those with blank text dropped. */
export function optionsLues(x: unknown): OptionQcm[] {
  if (!Array.isArray(x)) return [];
  const options: OptionQcm[] = [];
  for (const brute of x.slice(0, OPTIONS_MAX)) {
    const o = optionNormalisee(brute);
    if (o.text.trim() !== "") options.push(o);
  }
  return options;
}

/**
 * A stored scale, or null when absent. `correct` missing or 0 reads as 1,
 * `wrong` and `blank` missing as 0, any `qrm` but "allOrNothing" as
 * "partial"; `mode` is kept only when "edn", and an EDN scale is 1 / 0 / 0
 * whatever else it holds.
 */
export function baremeNormalise(x: unknown): Bareme | null {
  if (!estObjet(x)) return null;
  if (x.mode === "edn") return BAREME_EDN;
  const correct = nombreFini(x.correct);
  return {
    correct: correct === null || correct === 0 ? 1 : correct,
    wrong: nombreFini(x.wrong) ?? 0,
    blank: nombreFini(x.blank) ?? 0,
    qrm: x.qrm === "allOrNothing" ? "allOrNothing" : "partial",
  };
}

export function estEdn(bareme: Bareme | null | undefined): boolean {
  return bareme?.mode === "edn";
}

export function feedbackDe(x: unknown): Feedback {
  return x === "immediate" ? "immediate" : "end";
}

/** A timer length in seconds: max(0, rounded), 0 when not a finite number. */
export function secondesMinuteur(x: unknown): number {
  const n = nombreFini(x);
  return n === null ? 0 : Math.max(0, Math.round(n));
}

// Made on first use: an Intl object costs milliseconds to make, at start-up too.
let collateur: Intl.Collator | null = null;

export function serieDeLigne(ligne: Readonly<Record<string, unknown>>): Serie {
  const titre = texteDe(ligne.title);
  return {
    id: String(ligne.id),
    titre: titre.trim() === "" ? "Sans titre" : titre,
    subjectId: texteOuNull(ligne.subject_id),
    chapterId: texteOuNull(ligne.chapter_id),
    bareme: baremeNormalise(ligne.bareme),
    feedback: feedbackDe(ligne.feedback),
    timerSec: nombreFini(ligne.timer_sec) ?? 0,
    position: nombreFini(ligne.position) ?? 0,
    creeLe: texteOuNull(ligne.created_at),
  };
}

export function comparerSeries(a: Serie, b: Serie): number {
  return a.position - b.position || (collateur ??= new Intl.Collator("fr")).compare(a.titre, b.titre);
}

export function questionDeLigne(ligne: Readonly<Record<string, unknown>>): Question {
  return {
    id: String(ligne.id),
    serieId: String(ligne.series_id),
    enonce: texteDe(ligne.prompt),
    options: optionsLues(ligne.options),
    explication: texteDe(ligne.explanation),
    qrp: ligne.format === "qrp",
    position: nombreFini(ligne.position) ?? 0,
  };
}

// ---- Kinds ----

/**
 * The success rate of attempts, 0 to 1: the questions answered right over the
 * questions asked, null when none was asked. Every screen that shows an MCQ
 * rate reads this one (an attempt's points, partial credit included, are the
 * sheet's score, another figure).
 */
export function tauxReussite(justes: number, questions: number): number | null {
  if (!(questions > 0)) return null;
  return Math.min(1, Math.max(0, justes / questions));
}

/** `tauxReussite` as a whole percentage, 0 when nothing was asked. */
export function pourcentReussite(justes: number, questions: number): number {
  return Math.round((tauxReussite(justes, questions) ?? 0) * 100);
}

export function nombreJustes(options: readonly OptionQcm[]): number {
  let k = 0;
  for (const o of options) if (o.correct) k += 1;
  return k;
}

export function formatDeQuestion(options: readonly OptionQcm[], qrp: boolean): FormatQuestion {
  const k = nombreJustes(options);
  if (k > 1) return qrp ? "qrp" : "qrm";
  return "qcu";
}

/** "QRP", "QRM", and "QRU" in EDN mode or "QCU" otherwise. */
export function libelleFormat(format: FormatQuestion, edn: boolean): string {
  if (format === "qrp") return "QRP";
  if (format === "qrm") return "QRM";
  return edn ? "QRU" : "QCU";
}

/** How many options may be ticked. */
export function cochesMax(format: FormatQuestion, options: readonly OptionQcm[]): number {
  if (format === "qrp") return nombreJustes(options);
  if (format === "qrm") return options.length;
  return 1;
}

/** A statement, at least two options and a right one. */
export function questionPrete(q: { readonly enonce: string; readonly options: readonly OptionQcm[] }): boolean {
  return q.enonce.trim() !== "" && q.options.length >= 2 && q.options.some((o) => o.correct);
}

/**
 * Whether a stored question row is ready, read as `questionPrete` reads it
 * once `questionDeLigne` has read the row, without making the question: the
 * exam page counts the ready questions of 25,000 rows at every change.
 */
export function lignePrete(ligne: Readonly<Record<string, unknown>>): boolean {
  if (texteDe(ligne.prompt).trim() === "" || !Array.isArray(ligne.options)) return false;
  const options: readonly unknown[] = ligne.options;
  let lues = 0;
  let juste = false;
  for (let k = 0; k < options.length && k < OPTIONS_MAX; k++) {
    const o = options[k];
    if (!estObjet(o) || texteDe(o.text).trim() === "") continue;
    lues += 1;
    if (o.correct === true) juste = true;
  }
  return lues >= 2 && juste;
}

/** Per series id, its live questions and its ready ones. */
export function comptesParSerie(questions: Iterable<Question>): Map<string, { total: number; pretes: number }> {
  const comptes = new Map<string, { total: number; pretes: number }>();
  for (const q of questions) {
    let c = comptes.get(q.serieId);
    if (!c) {
      c = { total: 0, pretes: 0 };
      comptes.set(q.serieId, c);
    }
    c.total += 1;
    if (questionPrete(q)) c.pretes += 1;
  }
  return comptes;
}

// ---- Scoring ----

// Scoring runs over whole histories (hundreds of thousands of answers), so
// the scorers below work on a bit mask of the ticked options (at most 25,
// within 32 bits) and allocate nothing but their result.

/**
 * The ticked indexes that name an option, each once, in ticking order: the
 * list itself when it is already clean (the usual case), else a cleaned copy.
 */
function cochesValides(selected: readonly number[], n: number): readonly number[] {
  let masque = 0;
  for (let k = 0; k < selected.length; k++) {
    const i = selected[k]!;
    if (!Number.isInteger(i) || i < 0 || i >= n || (masque & (1 << i)) !== 0) return cochesNettoyees(selected, n);
    masque |= 1 << i;
  }
  return selected;
}

function cochesNettoyees(selected: readonly number[], n: number): number[] {
  let masque = 0;
  const coches: number[] = [];
  for (const i of selected) {
    if (Number.isInteger(i) && i >= 0 && i < n && (masque & (1 << i)) === 0) {
      masque |= 1 << i;
      coches.push(i);
    }
  }
  return coches;
}

function masqueDe(coches: readonly number[]): number {
  let masque = 0;
  for (let k = 0; k < coches.length; k++) masque |= 1 << coches[k]!;
  return masque;
}

function bits(x: number): number {
  let v = x - ((x >>> 1) & 0x55555555);
  v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
  return (Math.imul((v + (v >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24) & 0xff;
}

export interface NoteEdn {
  readonly points: number;
  readonly discordances: number;
  readonly annulee: StatutOption | null;
}

// Whether `statut` fits is the reader's business (`optionNormalisee`): a
// status is taken here as stored, as the sheet shows it.
function edn(format: FormatQuestion, options: readonly OptionQcm[], coches: readonly number[]): NoteEdn {
  // The right options and those with each status, as bit masks.
  let justes = 0;
  let indispensables = 0;
  let inacceptables = 0;
  for (let i = 0; i < options.length; i++) {
    const o = options[i]!;
    if (o.correct) justes |= 1 << i;
    if (o.statut === "indispensable") indispensables |= 1 << i;
    else if (o.statut === "inacceptable") inacceptables |= 1 << i;
  }
  const masque = masqueDe(coches);
  const discordances = bits(masque ^ justes);
  if (format === "qcu") {
    return { points: coches.length === 1 && (justes & masque) !== 0 ? 1 : 0, discordances, annulee: null };
  }
  if ((masque & inacceptables) !== 0) return { points: 0, discordances, annulee: "inacceptable" };
  if ((indispensables & ~masque) !== 0) return { points: 0, discordances, annulee: "indispensable" };
  if (format === "qrp") {
    const n = bits(justes);
    if (n === 0) return { points: 0, discordances, annulee: null };
    let bonnes = 0;
    const fin = Math.min(n, coches.length);
    for (let k = 0; k < fin; k++) if ((justes & (1 << coches[k]!)) !== 0) bonnes += 1;
    return { points: bonnes / n, discordances, annulee: null };
  }
  return { points: POIDS_DISCORDANCES[Math.min(discordances, 3)]!, discordances, annulee: null };
}

export function noterEdn(format: FormatQuestion, options: readonly OptionQcm[], selected: readonly number[]): NoteEdn {
  return edn(format, options, cochesValides(selected, options.length));
}

export interface NoteReponse {
  readonly correct: boolean;
  readonly delta: number;
}

export function noterReponse(
  question: { readonly format: FormatQuestion; readonly options: readonly OptionQcm[] },
  selected: readonly number[],
  bareme: Bareme,
): NoteReponse {
  const { format, options } = question;
  const coches = cochesValides(selected, options.length);
  if (coches.length === 0) return { correct: false, delta: bareme.mode === "edn" ? 0 : bareme.blank };
  if (bareme.mode === "edn") {
    const { points } = edn(format, options, coches);
    return { correct: points >= 1, delta: points };
  }
  if (format === "qcu") {
    const juste = coches.length === 1 && options[coches[0]!]!.correct;
    return { correct: juste, delta: juste ? bareme.correct : bareme.wrong };
  }
  let justes = 0;
  for (let i = 0; i < options.length; i++) if (options[i]!.correct) justes |= 1 << i;
  const masque = masqueDe(coches);
  const cocheesJustes = bits(masque & justes);
  const cocheesFausses = coches.length - cocheesJustes;
  const exacte = masque === justes;
  if (bareme.qrm === "allOrNothing") return { correct: exacte, delta: exacte ? bareme.correct : bareme.wrong };
  const delta = Math.max(bareme.wrong, (cocheesJustes / Math.max(1, bits(justes))) * bareme.correct + cocheesFausses * bareme.wrong);
  return { correct: exacte, delta };
}

// ---- Store cuts ----

export const TITRE_MAX = 200;
export const ENONCE_MAX = 4000;
export const EXPLICATION_MAX = 4000;
export const OPTION_TEXTE_MAX = 1000;

/**
 * Cuts a text to at most `max` UTF-16 units without splitting a surrogate
 * pair (half a character is not text).
 */
export function couper(texte: string, max: number): string {
  if (texte.length <= max) return texte;
  let fin = max;
  const code = texte.charCodeAt(fin - 1);
  if (code >= 0xd800 && code <= 0xdbff) fin -= 1;
  return texte.slice(0, fin);
}

/** A series title as stored: trimmed, cut to 200, "Sans titre" when empty. */
export function titreStocke(x: unknown): string {
  const t = couper(texteDe(x).trim(), TITRE_MAX).trim();
  return t === "" ? "Sans titre" : t;
}

/** Options as stored: the first 25, each normalised, its text cut to 1000. */
export function optionsStockees(x: unknown): OptionQcm[] {
  if (!Array.isArray(x)) return [];
  return x.slice(0, OPTIONS_MAX).map((brute) => {
    const o = optionNormalisee(brute);
    const text = couper(o.text, OPTION_TEXTE_MAX);
    return o.statut ? { text, correct: o.correct, statut: o.statut } : { text, correct: o.correct };
  });
}

/** Plain text folded for matching: NFD, diacritics removed, lower case, white space runs made one space, trimmed. */
export function plier(texte: string): string {
  return texte
    .normalize("NFD")
    .replace(/\p{M}+/gu, "")
    .toLowerCase()
    .replace(/\s+/gu, " ")
    .trim();
}

// ---- Shared by the session and the corrected sheet ----

export type EtatQuestion = "a-venir" | "courante" | "faite" | "juste" | "faux" | "passee";

/** Question states with their labels (French keys). */
export const ETATS_QUESTION: Readonly<Record<EtatQuestion, string>> = Object.freeze({
  "a-venir": "À venir",
  courante: "Question en cours",
  faite: "Traitée",
  juste: "Juste",
  faux: "Fausse",
  passee: "Passée sans réponse",
});

/** Seconds as minutes, ":" and two-digit seconds (negative and unreadable values read as 0). */
export function minutesSecondes(secondes: number): string {
  const s = Number.isFinite(secondes) ? Math.max(0, Math.floor(secondes)) : 0;
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}
