// A stored attempt read again (/qcm/copie/:id): the sheet rebuilt from the
// answers as they were stored, so it still reads after its series changed or
// was deleted. What the series still knows (the kind of a question, its
// current explanation, the EDN scale) is taken from it when it is there.
import { useMemo } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { estEdn, formatDeQuestion, type Question } from "../qcm";
import type { QuestionSeance, ReponseSeance } from "../qcm-seance";
import { CopieCorrigee, type ActionCopie } from "./copie";
import { useChangements } from "./EditeurSerie";
import { epreuves, type Epreuves, type Tentative } from "./index";
import { titreRattrapage, type Rejeu } from "./QcmSession";
import { htmlDeTexte } from "./texte";
import "./epreuves.css";
import { formatNombre } from "./formats";

export const LIEN_HISTORIQUE = "/qcm?onglet=historique";

export type CopieRelue =
  | { readonly cas: "introuvable" }
  | { readonly cas: "score"; readonly titre: string; readonly tentative: Tentative }
  | {
      readonly cas: "copie";
      readonly titre: string;
      readonly tentative: Tentative;
      readonly questions: QuestionSeance[];
      readonly answers: ReponseSeance[];
      readonly edn: boolean;
    };

/** An attempt and its answers as a sheet reads them, or why it cannot. */
export function relireCopie(store: Pick<Epreuves, "lireTentative" | "listerReponses" | "lireSerie" | "listerQuestions">, id: string): CopieRelue {
  const tentative = store.lireTentative(id);
  if (!tentative) return { cas: "introuvable" };
  const serie = tentative.serieId !== null ? store.lireSerie(tentative.serieId) : undefined;
  const titre = serie?.titre ?? tentative.titre;
  const reponses = store.listerReponses(id);
  if (reponses.length === 0) return { cas: "score", titre, tentative };
  const sources = new Map<string, Question>();
  if (serie) for (const q of store.listerQuestions(serie.id)) sources.set(q.id, q);
  const questions: QuestionSeance[] = [];
  const answers: ReponseSeance[] = [];
  for (const r of reponses) {
    const source = r.questionId !== null ? sources.get(r.questionId) : undefined;
    questions.push({
      cardIds: [],
      noteId: "",
      sourceQuestionId: r.questionId,
      format: formatDeQuestion(r.options, source?.qrp ?? false),
      // Stored HTML: the sheet makes it safe before it reaches the page.
      prompt: r.enonce,
      options: r.options,
      answerHtml: source && source.explication.trim() !== "" ? htmlDeTexte(source.explication) : "",
    });
    answers.push({ selected: r.choisies, correct: r.juste, delta: r.points, ms: r.dureeMs ?? 0 });
  }
  return { cas: "copie", titre, tentative, questions, answers, edn: estEdn(serie?.bareme) };
}

const deux = (n: number): string => formatNombre(n, localeIntl(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function QcmCopie() {
  const { id = "" } = useParams();
  return <Copie id={id} store={epreuves} />;
}

export function Copie({ id, store }: { readonly id: string; readonly store: Epreuves }) {
  const version = useChangements();
  const navigate = useNavigate();
  // eslint-disable-next-line react-hooks/exhaustive-deps -- read again on every change event
  const relue = useMemo(() => relireCopie(store, id), [store, id, version]);
  if (relue.cas === "introuvable") {
    return (
      <section className="qcm-page qcm-copie-vide">
        <h1>{traduire("Copie introuvable")}</h1>
        <p className="muted">{traduire("Elle a peut-être été supprimée.")}</p>
        <Link className="btn" to={LIEN_HISTORIQUE}>
          {traduire("Historique")}
        </Link>
      </section>
    );
  }
  const t = relue.tentative;
  if (relue.cas === "score") {
    return (
      <section className="qcm-page qcm-copie-vide">
        <h1>{relue.titre}</h1>
        <p data-testid="qcm-score-seul">
          {traduire(
            "Cette copie n'a gardé que son score ({justes}/{total}, {score} / {max} pts) : le détail des réponses n'a pas été enregistré.",
            { justes: t.justes, total: t.questions, score: deux(t.score), max: deux(t.scoreMax) },
          )}
        </p>
        <Link to={LIEN_HISTORIQUE}>{traduire("← Retour à l'historique")}</Link>
      </section>
    );
  }
  const ratees = relue.answers.filter((r) => !r.correct).length;
  const actions: ActionCopie[] = [];
  if (ratees > 0) {
    actions.push({
      libelle: pluriel(ratees, "Refaire mes {n} ratée", "Refaire mes {n} ratées"),
      principale: true,
      onClick: () => {
        const rejeu: Rejeu = {
          titre: titreRattrapage(relue.titre),
          questions: store.questionsARejouer({ tentativeId: t.id }),
          subjectId: t.subjectId,
          chapterId: t.chapterId,
          edn: relue.edn,
        };
        void navigate("/qcm/session", { state: { rejeu } });
      },
    });
  }
  actions.push({ libelle: traduire("Retour à l'historique"), onClick: () => void navigate(LIEN_HISTORIQUE) });
  const rendue = t.finLe ?? t.debutLe;
  const date = rendue
    ? new Date(rendue).toLocaleDateString(localeIntl(), { weekday: "long", day: "numeric", month: "long", year: "numeric" })
    : "";
  return (
    <CopieCorrigee
      titre={relue.titre}
      questions={relue.questions}
      answers={relue.answers}
      scoreMax={t.scoreMax}
      dureeSec={Math.round((t.dureeMs ?? 0) / 1000)}
      mention={traduire("Copie rendue le {date}.", { date })}
      actions={actions}
      retour={{ to: LIEN_HISTORIQUE, libelle: traduire("Historique") }}
      rangement={{ subjectId: t.subjectId, chapterId: t.chapterId }}
      edn={relue.edn}
    />
  );
}
