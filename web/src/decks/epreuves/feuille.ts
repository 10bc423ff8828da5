// What a corrected sheet shows, decided without React: the state of each
// answer, the figures, the points label, the EDN line and the mistake sent to
// the notebook. The sheet component only draws these.
//
// What must stay true:
//  - an answer with nothing ticked is "passee" and never a discordance story:
//    its EDN line is not shown (its 0 points would contradict it);
//  - partial answers (EDN, wrong with points above 0) are counted once, among
//    "Partielles", never among "Fausses";
//  - plain texts are read by the one scan of HTML as text (`texteDeHtml`):
//    stored HTML never enters the live page to be read.
import { traduire, pluriel } from "../../lib/i18n";
import { texteDeHtml } from "../../lib/texte-html";
import { noterEdn, type EtatQuestion, type FormatQuestion, type OptionQcm } from "../qcm";
import type { QuestionSeance, ReponseSeance } from "../qcm-seance";
import { formatNombre } from "./formats";

/** A question's state on a sheet: no answer "a-venir", nothing ticked "passee", else right or wrong. */
export function etatSurCopie(r: ReponseSeance | undefined): EtatQuestion {
  if (!r) return "a-venir";
  if (r.selected.length === 0) return "passee";
  return r.correct ? "juste" : "faux";
}

/** A wrong answer that still earned points under EDN scoring. */
export function estPartielle(r: ReponseSeance | undefined, edn: boolean): boolean {
  return edn && etatSurCopie(r) === "faux" && r!.delta > 0;
}

export interface ChiffresCopie {
  readonly score: number;
  readonly justes: number;
  readonly partielles: number;
  readonly fausses: number;
  readonly passees: number;
  /** round(right / max(1, answers) × 100). */
  readonly reussite: number;
  /** Answered questions that are not right (the "À reprendre" tab). */
  readonly aReprendre: number;
}

export function chiffresCopie(answers: readonly ReponseSeance[], edn: boolean): ChiffresCopie {
  let score = 0;
  let justes = 0;
  let passees = 0;
  let partielles = 0;
  for (const r of answers) {
    score += r.delta;
    const etat = etatSurCopie(r);
    if (etat === "juste") justes += 1;
    else if (etat === "passee") passees += 1;
    else if (estPartielle(r, edn)) partielles += 1;
  }
  const fausses = answers.length - justes - passees - partielles;
  return {
    score,
    justes,
    partielles,
    fausses,
    passees,
    reussite: Math.round((justes / Math.max(1, answers.length)) * 100),
    aReprendre: answers.length - justes,
  };
}

/** "{signe}{v} pts" at 2 or more in absolute value, else "pt"; "+" for 0 or more, two decimals. */
export function libellePoints(points: number, locale: string): string {
  const v = formatNombre(Math.abs(points), locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const signe = points >= 0 ? "+" : "-";
  return Math.abs(points) >= 2 ? traduire("{signe}{v} pts", { signe, v }) : traduire("{signe}{v} pt", { signe, v });
}

/** "Sur 20": score / max(1, scoreMax) × 20, two decimals. */
export function surVingt(score: number, scoreMax: number, locale: string): string {
  return formatNombre((score / Math.max(1, scoreMax)) * 20, locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

/**
 * The EDN line of an answered question that is not a "qcu", or null: a
 * cancellation, the right answers of a "qrp" among its first ticks, or the
 * number of discordances.
 */
export function ligneEdn(format: FormatQuestion, options: readonly OptionQcm[], selected: readonly number[]): string | null {
  if (format === "qcu" || selected.length === 0) return null;
  const note = noterEdn(format, options, selected);
  if (note.annulee === "indispensable") return traduire("Annulée : une proposition indispensable n'est pas cochée.");
  if (note.annulee === "inacceptable") return traduire("Annulée : une proposition inacceptable est cochée.");
  if (format === "qrp") {
    let attendues = 0;
    for (const o of options) if (o.correct) attendues += 1;
    const justes = Math.round(note.points * attendues);
    const cle =
      justes > 1
        ? attendues > 1
          ? "{justes} bonnes réponses sur {attendues} attendues."
          : "{justes} bonnes réponses sur {attendues} attendue."
        : attendues > 1
          ? "{justes} bonne réponse sur {attendues} attendues."
          : "{justes} bonne réponse sur {attendues} attendue.";
    return traduire(cle, { justes, attendues });
  }
  if (note.discordances === 0) return traduire("Aucune discordance.");
  return pluriel(
    note.discordances,
    "{n} discordance (0 : 1 pt, 1 : 0,5, 2 : 0,2, 3 et plus : 0).",
    "{n} discordances (0 : 1 pt, 1 : 0,5, 2 : 0,2, 3 et plus : 0).",
  );
}

/** How an option reads on a sheet. */
export type ClasseOption = "juste-cochee" | "oubliee" | "fausse-cochee" | "neutre";

export function classeOption(correct: boolean, cochee: boolean): ClasseOption {
  if (correct) return cochee ? "juste-cochee" : "oubliee";
  return cochee ? "fausse-cochee" : "neutre";
}

export const TITRE_ERREUR_MAX = 120;

/** A mistake as the notebook takes it. */
export interface ErreurDeCopie {
  readonly documentId: null;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly page: null;
  readonly titre: string;
  readonly texte: string;
  readonly extrait: string;
  readonly statut: "a_voir";
  readonly capture: null;
}

/** The mistake a missed question gives: its statement, what was ticked, what was expected, the explanation. */
export function erreurDeQuestion(
  q: QuestionSeance,
  r: ReponseSeance,
  titreCopie: string,
  rangement: { readonly subjectId: string | null; readonly chapterId: string | null },
): ErreurDeCopie {
  const cochees = r.selected.filter((i) => q.options[i] !== undefined).map((i) => texteDeHtml(q.options[i]!.text));
  const attendues = q.options.filter((o) => o.correct).map((o) => texteDeHtml(o.text));
  const lignes = [
    traduire("Ma réponse : ") + (cochees.length > 0 ? cochees.join(" · ") : traduire("Aucune réponse donnée.")),
    traduire("Attendu : ") + attendues.join(" · "),
    texteDeHtml(q.answerHtml),
  ].filter((l) => l.trim() !== "");
  return {
    documentId: null,
    subjectId: rangement.subjectId,
    chapterId: rangement.chapterId,
    page: null,
    titre: [...texteDeHtml(q.prompt)].slice(0, TITRE_ERREUR_MAX).join(""),
    texte: lignes.join("\n"),
    extrait: traduire("QCM — ") + titreCopie,
    statut: "a_voir",
    capture: null,
  };
}
