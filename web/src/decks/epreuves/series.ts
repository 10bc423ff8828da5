// The series store: listings of series and questions, and the nine
// operations that change them, all through `writeRow` and `removeRow`. Every
// written value goes through the store's cuts (qcm.ts), whoever calls:
// the editor, a duplication or the importer.
import {
  ENONCE_MAX,
  EXPLICATION_MAX,
  comparerSeries,
  couper,
  lignePrete,
  feedbackDe,
  nombreFini,
  optionsStockees,
  questionDeLigne,
  secondesMinuteur,
  serieDeLigne,
  texteDe,
  titreStocke,
  type Bareme,
  type OptionQcm,
  type Question,
  type Serie,
} from "../qcm";
import { lectureParLigne, selonVersions, vivante, vivantes, type AccesEpreuves, type LigneQcm } from "./acces";

export interface OptionsSerie {
  titre?: string;
  subjectId?: string | null;
  chapterId?: string | null;
  bareme?: Bareme | null;
  feedback?: string;
  timerSec?: number;
}

export interface PatchSerie extends OptionsSerie {
  position?: number;
}

export interface ValeursQuestion {
  enonce?: string;
  options?: readonly OptionQcm[];
  explication?: string;
  qrp?: boolean;
  position?: number;
}

/** The columns of a new series (position given by the caller). */
export function colonnesNouvelleSerie(options: OptionsSerie, position: number): Record<string, unknown> {
  return {
    title: titreStocke(options.titre),
    subject_id: options.subjectId ?? null,
    chapter_id: options.chapterId ?? null,
    bareme: options.bareme ?? null,
    feedback: options.feedback === undefined ? "end" : feedbackDe(options.feedback),
    timer_sec: secondesMinuteur(options.timerSec),
    position,
  };
}

/** The columns a question patch writes, with the store's cuts; only the given fields. */
export function colonnesQuestion(valeurs: ValeursQuestion): Record<string, unknown> {
  const c: Record<string, unknown> = {};
  if (valeurs.enonce !== undefined) c.prompt = couper(texteDe(valeurs.enonce), ENONCE_MAX);
  if (valeurs.options !== undefined) c.options = optionsStockees(valeurs.options);
  if (valeurs.explication !== undefined) c.explanation = couper(texteDe(valeurs.explication), EXPLICATION_MAX);
  if (valeurs.qrp !== undefined) c.format = valeurs.qrp ? "qrp" : null;
  if (valeurs.position !== undefined) c.position = nombreFini(valeurs.position) ?? 0;
  return c;
}

export function creerOperationsSeries(acces: AccesEpreuves) {
  // Rows are replaced, never changed in place, so a row's reading can be kept
  // with it: unchanged series and questions come back as the same objects,
  // which lets the exam page and the editor skip drawing them again after
  // each write.
  const serie = lectureParLigne(serieDeLigne);

  const seriesTriees = selonVersions(acces, ["qcm_series"], () => [...vivantes(acces, "qcm_series")].map(serie).sort(comparerSeries));
  /** The live series in their order: the same array while the series table keeps its version. */
  function listerSeries(): readonly Serie[] {
    return seriesTriees();
  }

  function lireSerie(id: string): Serie | undefined {
    const l = vivante(acces, "qcm_series", id);
    return l ? serie(l) : undefined;
  }

  // The live questions by series, in table order, made in one walk.
  const questionsParSerie = selonVersions(acces, ["qcm_questions"], () => {
    const parSerie = new Map<unknown, LigneQcm[]>();
    for (const l of vivantes(acces, "qcm_questions")) {
      const liste = parSerie.get(l.series_id);
      if (liste) liste.push(l);
      else parSerie.set(l.series_id, [l]);
    }
    return parSerie;
  });
  function lignesQuestions(serieId: string): LigneQcm[] {
    return [...(questionsParSerie().get(serieId) ?? [])];
  }

  const lire = lectureParLigne(questionDeLigne);

  function listerQuestions(serieId: string): Question[] {
    return lignesQuestions(serieId)
      .map(lire)
      .sort((a, b) => a.position - b.position);
  }

  /** A question as stored, for the editor: every option, blank ones too. */
  function lireQuestionStockee(id: string) {
    const l = vivante(acces, "qcm_questions", id);
    if (!l) return undefined;
    return {
      id: l.id,
      serieId: String(l.series_id),
      enonce: texteDe(l.prompt),
      options: optionsStockees(l.options),
      explication: texteDe(l.explanation),
      qrp: l.format === "qrp",
      position: nombreFini(l.position) ?? 0,
      modifieLe: texteDe(l.updated_at),
    };
  }

  /** Per series id, its live questions and its ready ones (read from the rows: no question made). */
  const comptes = selonVersions(acces, ["qcm_questions"], compterParSerie);
  function comptesParSerie(): ReadonlyMap<string, { readonly total: number; readonly pretes: number }> {
    return comptes();
  }
  function compterParSerie(): Map<string, { total: number; pretes: number }> {
    // From the questions by series, so that the exam page's one walk also
    // serves a stored sheet opened next.
    const comptes = new Map<string, { total: number; pretes: number }>();
    for (const [serie, lignes] of questionsParSerie()) {
      const serieId = String(serie);
      let c = comptes.get(serieId);
      if (!c) {
        c = { total: 0, pretes: 0 };
        comptes.set(serieId, c);
      }
      c.total += lignes.length;
      for (const l of lignes) if (lignePrete(l)) c.pretes += 1;
    }
    return comptes;
  }

  function positionSuivante(positions: Iterable<unknown>): number {
    let max = -1;
    for (const p of positions) {
      const n = nombreFini(p);
      if (n !== null && n > max) max = n;
    }
    return max + 1;
  }

  function positionSerieSuivante(): number {
    return positionSuivante([...vivantes(acces, "qcm_series")].map((l) => l.position));
  }

  async function creerSerie(options: OptionsSerie = {}): Promise<string> {
    const id = acces.nouvelId();
    await acces.writeRow("qcm_series", id, colonnesNouvelleSerie(options, positionSerieSuivante()));
    return id;
  }

  async function modifierSerie(id: string, patch: PatchSerie): Promise<void> {
    const c: Record<string, unknown> = {};
    if (patch.titre !== undefined) c.title = titreStocke(patch.titre);
    if (patch.subjectId !== undefined) c.subject_id = patch.subjectId;
    if (patch.chapterId !== undefined) c.chapter_id = patch.chapterId;
    if (patch.bareme !== undefined) c.bareme = patch.bareme;
    if (patch.feedback !== undefined) c.feedback = feedbackDe(patch.feedback);
    if (patch.timerSec !== undefined) c.timer_sec = secondesMinuteur(patch.timerSec);
    if (patch.position !== undefined) c.position = nombreFini(patch.position) ?? 0;
    if (Object.keys(c).length === 0) return;
    await acces.writeRow("qcm_series", id, c);
  }

  async function supprimerSerie(id: string): Promise<void> {
    for (const q of lignesQuestions(id)) await acces.removeRow("qcm_questions", q.id);
    await acces.removeRow("qcm_series", id);
  }

  async function ajouterQuestion(serieId: string, valeurs: ValeursQuestion = {}): Promise<string> {
    const id = acces.nouvelId();
    const position = valeurs.position ?? positionSuivante(lignesQuestions(serieId).map((l) => l.position));
    await acces.writeRow("qcm_questions", id, {
      series_id: serieId,
      ...colonnesQuestion({ enonce: "", options: [], explication: "", qrp: false, ...valeurs, position }),
    });
    return id;
  }

  async function modifierQuestion(id: string, patch: ValeursQuestion): Promise<void> {
    const c = colonnesQuestion(patch);
    if (Object.keys(c).length === 0) return;
    await acces.writeRow("qcm_questions", id, c);
  }

  async function supprimerQuestion(id: string): Promise<void> {
    await acces.removeRow("qcm_questions", id);
  }

  async function dupliquerQuestion(id: string): Promise<string | undefined> {
    const ligne = vivante(acces, "qcm_questions", id);
    if (!ligne) return undefined;
    const q = questionDeLigne(ligne);
    for (const autre of lignesQuestions(q.serieId)) {
      const p = nombreFini(autre.position) ?? 0;
      if (autre.id !== id && p > q.position) await acces.writeRow("qcm_questions", autre.id, { position: p + 1 });
    }
    return ajouterQuestion(q.serieId, {
      enonce: texteDe(ligne.prompt),
      options: optionsStockees(ligne.options),
      explication: q.explication,
      qrp: q.qrp,
      position: q.position + 1,
    });
  }

  async function reordonnerQuestions(ids: readonly string[]): Promise<void> {
    for (const [position, id] of ids.entries()) {
      if (vivante(acces, "qcm_questions", id)) await acces.writeRow("qcm_questions", id, { position });
    }
  }

  async function dupliquerSerie(id: string): Promise<string | undefined> {
    const ligne = vivante(acces, "qcm_series", id);
    if (!ligne) return undefined;
    const s = serieDeLigne(ligne);
    const copie = await creerSerie({
      titre: `${texteDe(ligne.title).trim() || s.titre} (copie)`,
      subjectId: s.subjectId,
      chapterId: s.chapterId,
      bareme: s.bareme,
      feedback: s.feedback,
      timerSec: s.timerSec,
    });
    for (const q of lignesQuestions(id)) {
      const lue = questionDeLigne(q);
      await ajouterQuestion(copie, {
        enonce: texteDe(q.prompt),
        options: optionsStockees(q.options),
        explication: lue.explication,
        qrp: lue.qrp,
        position: lue.position,
      });
    }
    return copie;
  }

  return {
    listerSeries,
    lireSerie,
    listerQuestions,
    lireQuestionStockee,
    comptesParSerie,
    positionSerieSuivante,
    creerSerie,
    modifierSerie,
    supprimerSerie,
    ajouterQuestion,
    modifierQuestion,
    supprimerQuestion,
    dupliquerQuestion,
    reordonnerQuestions,
    dupliquerSerie,
  };
}

export type OperationsSeries = ReturnType<typeof creerOperationsSeries>;
