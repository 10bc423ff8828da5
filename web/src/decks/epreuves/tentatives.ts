// The attempts store ("copies"): an attempt and its answers are written
// together, all or nothing, so a sheet never claims a copy that the vault
// does not hold. Answers keep the HTML that was shown, so an attempt can be
// corrected again after its series changed or was deleted. Listings, the
// percentage of an attempt, the questions to retake and the falls per
// chapter are read from memory.
import {
  couper,
  pourcentReussite,
  tauxReussite,
  formatDeQuestion,
  nombreFini,
  optionNormalisee,
  texteDe,
  texteOuNull,
  type OptionQcm,
} from "../qcm";
import type { QuestionSeance } from "../qcm-seance";
import { lectureParLigne, selonVersions, vivante, vivantes, type AccesEpreuves, type LigneQcm } from "./acces";
import type { VueCompacteSuivie } from "../../lib/suivi";

export const ENONCE_COPIE_MAX = 8000;
export const OPTION_COPIE_MAX = 2000;

export type ModeTentative = "serie" | "tirage";

export interface ContexteTentative {
  readonly serieId: string | null;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly mode: ModeTentative;
  readonly titre: string;
  /** Start instant (ms). */
  readonly debutLe: number;
  readonly scoreMax: number;
}

export interface ReponseAEnregistrer {
  readonly question: QuestionSeance;
  readonly choisies: readonly number[];
  readonly juste: boolean;
  readonly points: number;
  readonly dureeMs: number;
}

export interface Tentative {
  readonly id: string;
  readonly serieId: string | null;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly mode: ModeTentative;
  readonly titre: string;
  readonly debutLe: string | null;
  readonly finLe: string | null;
  readonly score: number;
  readonly scoreMax: number;
  readonly justes: number;
  readonly questions: number;
  readonly dureeMs: number | null;
}

export interface ReponseListee {
  readonly id: string;
  readonly tentativeId: string;
  readonly questionId: string | null;
  readonly noteId: string | null;
  readonly position: number;
  readonly enonce: string;
  readonly options: readonly OptionQcm[];
  readonly choisies: readonly number[];
  readonly juste: boolean;
  readonly points: number;
  readonly dureeMs: number | null;
}

export interface Chute {
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly posees: number;
  readonly justes: number;
}

export type FiltreRejeu = { readonly tentativeId: string } | { readonly serieId: string };

function tentativeDeLigne(l: LigneQcm): Tentative {
  const titre = texteDe(l.title);
  const n = (x: unknown): number => nombreFini(x) ?? 0;
  return {
    id: l.id,
    serieId: texteOuNull(l.series_id),
    subjectId: texteOuNull(l.subject_id),
    chapterId: texteOuNull(l.chapter_id),
    mode: l.mode === "tirage" ? "tirage" : "serie",
    titre: titre.trim() === "" ? "Sans titre" : titre,
    debutLe: texteOuNull(l.started_at) ?? texteOuNull(l.created_at),
    finLe: texteOuNull(l.finished_at),
    score: n(l.score),
    scoreMax: n(l.max_score),
    justes: n(l.correct_count),
    questions: n(l.question_count),
    dureeMs: nombreFini(l.duration_ms),
  };
}

function reponseDeLigne(l: LigneQcm): ReponseListee {
  return {
    id: l.id,
    tentativeId: String(l.attempt_id),
    questionId: texteOuNull(l.question_id),
    noteId: texteOuNull(l.note_id),
    position: nombreFini(l.position) ?? 0,
    enonce: texteDe(l.prompt),
    // Every option is kept (none dropped), so that the ticked indexes still name the right ones.
    options: Array.isArray(l.options) ? l.options.map(optionNormalisee) : [],
    choisies: Array.isArray(l.selected) ? l.selected.filter((x): x is number => nombreFini(x) !== null) : [],
    juste: l.is_correct === true || l.is_correct === 1,
    points: nombreFini(l.points) ?? 0,
    dureeMs: nombreFini(l.duration_ms),
  };
}

const instant = (ms: number): string => new Date(ms).toISOString();

/** round(right / questions × 100), 0 without questions. */
export function pourcentTentative(t: { readonly justes: number; readonly questions: number }): number {
  return pourcentReussite(t.justes, t.questions);
}

export function creerOperationsTentatives(acces: AccesEpreuves) {
  // The answers of each attempt, gathered in one walk of the answers table
  // and kept while that table keeps its version (or, on a database that
  // counts no versions, until this store writes answers, the database
  // changes or the table's size does): the exam page reads them per
  // attempt, over hundreds of thousands of answers.
  // The walk can also be made a slice at a time while the window is idle
  // (`preparerReponses`); a change of the table drops a walk under way as it
  // drops the index.
  // An attempt's answers are kept as rows, or, for a table held column-wise,
  // as the positions of its rows not replaced since the load: the walk makes
  // no object per answer, and only the sheets opened make theirs (`ligne`).
  type Reponse = LigneQcm | number;
  let index: { etat: string; parTentative: Map<unknown, Reponse[]>; vue: VueCompacteSuivie<LigneQcm> | undefined } | null = null;
  let enCours: {
    etat: string;
    parTentative: Map<unknown, Reponse[]>;
    vue: VueCompacteSuivie<LigneQcm> | undefined;
    reste: Iterator<Reponse>;
  } | null = null;
  if (!acces.version) {
    acces.ecouterChangements?.(() => {
      index = null;
      enCours = null;
    });
  }
  // The state of the answers table an index stands for; "" when it cannot be told.
  const etatReponses = (): string => {
    const taille = acces.taille?.("qcm_answers") ?? -1;
    if (taille < 0) return "";
    return acces.version ? `${acces.version("qcm_answers")}:${taille}` : String(taille);
  };
  /** Walks at most `max` more rows; answers whether the index is whole and current. */
  function avancerIndex(max: number): boolean {
    const etat = etatReponses();
    if (index && etat !== "" && index.etat === etat) return true;
    if (!enCours || enCours.etat !== etat || etat === "") {
      const vue = acces.compacte?.("qcm_answers");
      const reste = vue ? vue.jetons()[Symbol.iterator]() : acces.valeurs("qcm_answers")[Symbol.iterator]();
      enCours = { etat, parTentative: new Map(), vue, reste };
    }
    const { parTentative, vue, reste } = enCours;
    // A plain loop: over 400,000 rows, a generator's steps cost more than the walk.
    for (let n = 0; n < max; n++) {
      const suivante = reste.next();
      if (suivante.done) {
        index = { etat, parTentative, vue };
        enCours = null;
        return true;
      }
      const r = suivante.value;
      const l = typeof r === "number" ? (vue as VueCompacteSuivie<LigneQcm>).lecture(r) : r;
      if (l.deleted_at != null) continue;
      const liste = parTentative.get(l.attempt_id);
      if (liste) liste.push(r);
      else parTentative.set(l.attempt_id, [r]);
    }
    return false;
  }
  function reponsesDe(tentativeId: string): readonly LigneQcm[] {
    avancerIndex(Infinity);
    const liste = index?.parTentative.get(tentativeId);
    if (!liste) return [];
    const vue = index?.vue;
    return vue ? liste.map((r) => (typeof r === "number" ? vue.ligne(r) : r)) : (liste as LigneQcm[]);
  }

  /**
   * Gathers the answers by attempt, at most `max` more rows of them; answers
   * whether they are all gathered. The exam page calls it slice by slice
   * while the window is idle, so that a stored sheet or a retake opened next
   * finds them without a pause.
   */
  function preparerReponses(max = Infinity): boolean {
    return avancerIndex(max);
  }

  /** Writes the attempt and its answers in one transaction; rejects when the store refuses (nothing kept). */
  async function enregistrerTentative(contexte: ContexteTentative, reponses: readonly ReponseAEnregistrer[]): Promise<string> {
    const maintenant = acces.maintenant();
    const id = acces.nouvelId();
    let score = 0;
    let justes = 0;
    for (const r of reponses) {
      score += r.points;
      if (r.juste) justes += 1;
    }
    const lignes: { table: string; id: string; patch: Record<string, unknown> }[] = [
      {
        table: "qcm_attempts",
        id,
        patch: {
          series_id: contexte.serieId,
          subject_id: contexte.subjectId,
          chapter_id: contexte.chapterId,
          mode: contexte.mode,
          title: couper(contexte.titre, 200),
          started_at: instant(contexte.debutLe),
          finished_at: instant(maintenant),
          score,
          max_score: contexte.scoreMax,
          correct_count: justes,
          question_count: reponses.length,
          duration_ms: Math.max(0, maintenant - contexte.debutLe),
        },
      },
    ];
    reponses.forEach((r, position) => {
      lignes.push({
        table: "qcm_answers",
        id: acces.nouvelId(),
        patch: {
          attempt_id: id,
          question_id: r.question.sourceQuestionId,
          note_id: null,
          position,
          prompt: couper(r.question.prompt, ENONCE_COPIE_MAX),
          options: r.question.options.map((o) => {
            const n = optionNormalisee(o);
            const text = couper(n.text, OPTION_COPIE_MAX);
            return n.statut ? { text, correct: n.correct, statut: n.statut } : { text, correct: n.correct };
          }),
          selected: [...r.choisies],
          is_correct: r.juste,
          points: r.points,
          duration_ms: Math.max(0, Math.round(r.dureeMs)),
        },
      });
    });
    try {
      await acces.writeRowsEnBloc(lignes);
    } finally {
      index = null;
      enCours = null;
    }
    return id;
  }

  // Rows are replaced, never changed in place: an attempt's reading is kept
  // with its row, and the sorted list with the readings it was made of, so
  // that a change event that touched no attempt costs one walk of the table
  // (the exam page reads the whole history at every change).
  const tentative = lectureParLigne(tentativeDeLigne);
  let derniereListe: { readonly lues: readonly Tentative[]; readonly triees: readonly Tentative[] } | null = null;
  const toutesTriees = selonVersions(acces, ["qcm_attempts"], trier);
  function trier(): readonly Tentative[] {
    const lues: Tentative[] = [];
    for (const l of vivantes(acces, "qcm_attempts")) lues.push(tentative(l));
    const avant = derniereListe;
    if (avant && avant.lues.length === lues.length && avant.lues.every((t, i) => t === lues[i])) return avant.triees;
    // Newest first. Start instants are ISO texts, whose order is their
    // character order: a plain comparison, many times faster than a
    // collation over 10,000 attempts.
    const cle = (t: Tentative): string => t.debutLe ?? "";
    const triees = [...lues].sort((a, b) => {
      const x = cle(a);
      const y = cle(b);
      return x < y ? 1 : x > y ? -1 : 0;
    });
    derniereListe = { lues, triees };
    return triees;
  }

  /** Newest first; without a filter, the same array while the attempts table keeps its version. */
  function listerTentatives(filtre?: { readonly serieId: string | null }): readonly Tentative[] {
    const toutes = toutesTriees();
    return filtre === undefined ? toutes : toutes.filter((t) => t.serieId === filtre.serieId);
  }

  function lireTentative(id: string): Tentative | undefined {
    const l = vivante(acces, "qcm_attempts", id);
    return l ? tentative(l) : undefined;
  }

  function listerReponses(tentativeId: string): ReponseListee[] {
    return reponsesDe(tentativeId)
      .map(reponseDeLigne)
      .sort((a, b) => a.position - b.position);
  }

  async function supprimerTentative(id: string): Promise<void> {
    try {
      for (const r of listerReponses(id)) await acces.removeRow("qcm_answers", r.id);
    } finally {
      index = null;
      enCours = null;
    }
    await acces.removeRow("qcm_attempts", id);
  }

  /**
   * The missed questions of one attempt or of a series' attempts, each once:
   * the same source question, or, without one, the same statement with the
   * same options. Different questions sharing a generic stem all stay.
   */
  function questionsARejouer(filtre: FiltreRejeu): QuestionSeance[] {
    const tentatives =
      "tentativeId" in filtre
        ? [lireTentative(filtre.tentativeId)].filter((t): t is Tentative => t !== undefined)
        : listerTentatives({ serieId: filtre.serieId });
    const prises = new Set<string>();
    const questions: QuestionSeance[] = [];
    for (const t of tentatives) {
      for (const r of listerReponses(t.id)) {
        if (r.juste || r.enonce.trim() === "") continue;
        if (r.options.length < 2 || !r.options.some((o) => o.correct)) continue;
        const cle = r.questionId !== null ? `q:${r.questionId}` : `e:${JSON.stringify([r.enonce.trim(), r.options.map((o) => o.text)])}`;
        if (prises.has(cle)) continue;
        prises.add(cle);
        const source = vivante(acces, "qcm_questions", r.questionId);
        questions.push({
          cardIds: [],
          noteId: "",
          sourceQuestionId: r.questionId,
          format: formatDeQuestion(r.options, source?.format === "qrp"),
          prompt: r.enonce,
          options: r.options,
          answerHtml: "",
        });
      }
    }
    return questions;
  }

  /** Asked and right per chapter and subject, lowest rate first. */
  // One walk over the stored rows, reading only the fields it needs: no
  // attempt is built and nothing is sorted.
  const chutes = selonVersions(acces, ["qcm_attempts", "qcm_series"], compterChutes);
  function chutesParRangement(): Chute[] {
    return [...chutes()];
  }
  function compterChutes(): Chute[] {
    const groupes = new Map<string, { subjectId: string | null; chapterId: string | null; posees: number; justes: number }>();
    for (const l of vivantes(acces, "qcm_attempts")) {
      const questions = nombreFini(l.question_count) ?? 0;
      if (questions <= 0) continue;
      const serieId = texteOuNull(l.series_id);
      let subjectId = texteOuNull(l.subject_id);
      let chapterId = l.mode !== "tirage" || serieId ? texteOuNull(l.chapter_id) : null;
      const serie = vivante(acces, "qcm_series", serieId);
      if (serie) {
        subjectId = texteOuNull(serie.subject_id);
        chapterId = texteOuNull(serie.chapter_id);
      }
      const cle = `${chapterId ?? ""}|${subjectId ?? ""}`;
      let g = groupes.get(cle);
      if (!g) {
        g = { subjectId, chapterId, posees: 0, justes: 0 };
        groupes.set(cle, g);
      }
      g.posees += questions;
      g.justes += nombreFini(l.correct_count) ?? 0;
    }
    const taux = (g: Chute): number => tauxReussite(g.justes, g.posees) ?? 0;
    return [...groupes.values()].sort((a, b) => taux(a) - taux(b));
  }

  return {
    enregistrerTentative,
    listerTentatives,
    lireTentative,
    listerReponses,
    preparerReponses,
    pourcentTentative,
    supprimerTentative,
    questionsARejouer,
    chutesParRangement,
  };
}

export type OperationsTentatives = ReturnType<typeof creerOperationsTentatives>;
