// The exam session page (/qcm/session): opened by navigation with a state
// holding a series id, or a retake (`rejeu`: title, session questions,
// placement, EDN flag). Every visit starts afresh. The rules are the pure
// machine of qcm-seance.ts; this screen gives it the clock, draws it, stores
// the attempt once when it ends, and then shows the corrected sheet.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { fermerSurEchap } from "../../lib/echap";
import { pluriel, traduire } from "../../lib/i18n";
import { assainirHtml } from "../../lib/assainir";
import { ThemeToggle } from "../../lib/widgets";
import { CoteCarte, Visionneuse, type HtmlSur } from "../rendu";
import {
  BAREME_EDN,
  ETATS_QUESTION,
  REGLAGES_EPREUVE_DEFAUT,
  estEdn,
  formatDeQuestion,
  libelleFormat,
  minutesSecondes,
  nombreJustes,
  questionPrete,
  type ReglagesEpreuve,
} from "../qcm";
import {
  demarrerSeance,
  etatCellule,
  piloteSeance,
  secondesRestantes,
  type EtatSeance,
  type PiloteSeance,
  type QuestionSeance,
} from "../qcm-seance";
import { CopieCorrigee, type ActionCopie } from "./copie";
import { epreuves, type Epreuves } from "./index";
import { TailleTexte } from "./TailleTexte";
import { tailleTexteObservee } from "./taille";
import { htmlDeTexte } from "./texte";
import "./epreuves.css";

export interface Rejeu {
  readonly titre: string;
  readonly questions: readonly QuestionSeance[];
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly edn: boolean;
}

export type EtatNavigationSeance = { readonly serieId: string } | { readonly rejeu: Rejeu };

/** The title of a retake of `titre`. */
export const titreRattrapage = (titre: string): string => `${traduire("Rattrapage — ")}${titre}`;

/** A series' ready questions as a session asks them. */
export function questionsDeSerie(store: Pick<Epreuves, "listerQuestions">, serieId: string): QuestionSeance[] {
  return store
    .listerQuestions(serieId)
    .filter(questionPrete)
    .map((q) => ({
      cardIds: [],
      noteId: "",
      sourceQuestionId: q.id,
      format: formatDeQuestion(q.options, q.qrp),
      prompt: htmlDeTexte(q.enonce),
      options: q.options.map((o) => ({ ...o, text: htmlDeTexte(o.text) })),
      answerHtml: q.explication.trim() === "" ? "" : htmlDeTexte(q.explication),
    }));
}

/** A retake's questions, their stored HTML sanitised again (it may come from another device). */
function questionsDeRejeu(rejeu: Rejeu): QuestionSeance[] {
  return rejeu.questions.map((q) => ({
    ...q,
    prompt: assainirHtml(q.prompt),
    options: q.options.map((o) => ({ ...o, text: assainirHtml(o.text) })),
    answerHtml: q.answerHtml ? assainirHtml(q.answerHtml) : "",
  }));
}

/** What a session starts from, or a message explaining why it cannot. */
export function preparerSeance(
  store: Pick<Epreuves, "listerQuestions" | "lireSerie">,
  etat: EtatNavigationSeance,
): { questions: QuestionSeance[]; reglages: ReglagesEpreuve } | { message: string } {
  if ("rejeu" in etat) {
    const questions = questionsDeRejeu(etat.rejeu);
    if (questions.length === 0) return { message: traduire("Rien à rejouer : aucune question ratée en mémoire.") };
    return {
      questions,
      reglages: { ...REGLAGES_EPREUVE_DEFAUT, feedback: "end", timer: "off", bareme: etat.rejeu.edn ? BAREME_EDN : REGLAGES_EPREUVE_DEFAUT.bareme },
    };
  }
  const serie = store.lireSerie(etat.serieId)!;
  const questions = questionsDeSerie(store, etat.serieId);
  if (questions.length === 0) return { message: traduire("Aucune question prête dans cette série.") };
  return {
    questions,
    reglages: {
      ...REGLAGES_EPREUVE_DEFAUT,
      bareme: serie.bareme ?? REGLAGES_EPREUVE_DEFAUT.bareme,
      feedback: serie.feedback,
      timer: serie.timerSec > 0 ? "total" : "off",
      timerSec: serie.timerSec > 0 ? serie.timerSec : REGLAGES_EPREUVE_DEFAUT.timerSec,
    },
  };
}

function etatDeNavigation(brut: unknown, store: Pick<Epreuves, "lireSerie">): EtatNavigationSeance | null {
  if (brut === null || typeof brut !== "object") return null;
  const e = brut as Record<string, unknown>;
  if (typeof e.serieId === "string" && store.lireSerie(e.serieId)) return { serieId: e.serieId };
  const r = e.rejeu as Record<string, unknown> | undefined;
  if (r && typeof r === "object" && Array.isArray(r.questions)) {
    return {
      rejeu: {
        titre: typeof r.titre === "string" ? r.titre : "",
        questions: r.questions as QuestionSeance[],
        subjectId: typeof r.subjectId === "string" ? r.subjectId : null,
        chapterId: typeof r.chapterId === "string" ? r.chapterId : null,
        edn: r.edn === true,
      },
    };
  }
  return null;
}

export function QcmSession() {
  const location = useLocation();
  const navigate = useNavigate();
  // Read once per navigation: the same state gives the same session.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const etat = useMemo(() => etatDeNavigation(location.state, epreuves), [location.key]);
  useEffect(() => {
    if (!etat) void navigate("/qcm", { replace: true });
  }, [etat, navigate]);
  if (!etat) return null;
  // A new navigation (a retake from the sheet) starts a new session.
  return <Seance key={location.key} etat={etat} store={epreuves} maintenant={Date.now} />;
}

function MessageImpossible({ message }: { readonly message: string }) {
  return (
    <div className="qcm-page qcm-impossible">
      <h1>{traduire("QCM impossible")}</h1>
      <p>{message}</p>
      <Link to="/qcm">{traduire("← Retour")}</Link>
    </div>
  );
}

type Archivage = { etat: "en-cours" } | { etat: "ok"; id: string | null } | { etat: "echec"; message: string };

export interface ProprietesSeance {
  readonly etat: EtatNavigationSeance;
  readonly store: Epreuves;
  readonly maintenant: () => number;
}

export function Seance({ etat: navigation, store, maintenant }: ProprietesSeance) {
  const navigate = useNavigate();
  const taille = tailleTexteObservee();
  const depart = useMemo(() => preparerSeance(store, navigation), [store, navigation]);
  const [archivage, setArchivage] = useState<Archivage | null>(null);
  const [image, setImage] = useState<string | null>(null);

  const pilote = useRef<PiloteSeance | null>(null);
  const abonnes = useRef(new Set<() => void>());
  if (pilote.current === null && "questions" in depart) {
    pilote.current = piloteSeance(demarrerSeance(depart.questions, depart.reglages, maintenant()), (fin) => {
      void archiver(fin);
    });
  }
  const etat = useSyncExternalStore(
    (rappel) => {
      abonnes.current.add(rappel);
      return () => abonnes.current.delete(rappel);
    },
    () => pilote.current?.etat() ?? null,
  );
  const envoyer = (action: Parameters<PiloteSeance["envoyer"]>[0]): void => {
    const p = pilote.current;
    if (!p) return;
    const avant = p.etat();
    if (p.envoyer(action) !== avant) for (const a of [...abonnes.current]) a();
  };

  // Placement and title of what is taken, read again at the end (the series may have gone).
  function contexte() {
    const serie = "serieId" in navigation ? store.lireSerie(navigation.serieId) : undefined;
    const rejeu = "rejeu" in navigation ? navigation.rejeu : null;
    return {
      serie,
      rejeu,
      subjectId: serie ? serie.subjectId : (rejeu?.subjectId ?? null),
      chapterId: serie ? serie.chapterId : (rejeu?.chapterId ?? null),
    };
  }

  async function archiver(fin: EtatSeance): Promise<void> {
    if (fin.reponses.length === 0) {
      setArchivage({ etat: "ok", id: null });
      return;
    }
    setArchivage({ etat: "en-cours" });
    const c = contexte();
    try {
      const id = await store.enregistrerTentative(
        {
          serieId: c.serie?.id ?? null,
          subjectId: c.subjectId,
          chapterId: c.chapterId,
          mode: c.serie ? "serie" : "tirage",
          titre: c.serie?.titre ?? (c.rejeu?.titre.trim() ? c.rejeu.titre : "Sans titre"),
          debutLe: fin.debutSession,
          scoreMax: fin.reponses.length * fin.reglages.bareme.correct,
        },
        fin.reponses.map((r, i) => ({
          question: fin.questions[i]!,
          choisies: r.selected,
          juste: r.correct,
          points: r.delta,
          dureeMs: r.ms,
        })),
      );
      setArchivage({ etat: "ok", id });
    } catch (erreur) {
      console.error("[qcm] copie non archivée", erreur);
      setArchivage({ etat: "echec", message: erreur instanceof Error ? erreur.message : String(erreur) });
    }
  }

  // The one timer: a clock reading several times a second, so a late callback never gains time.
  const enCours = etat !== null && etat.finLe === null;
  const minute = etat !== null && etat.reglages.timer === "total";
  const [, setBattement] = useState(0);
  useEffect(() => {
    if (!enCours || !minute) return;
    const id = setInterval(() => {
      envoyer({ type: "tic", maintenant: maintenant() });
      setBattement((n) => n + 1);
    }, 250);
    return () => clearInterval(id);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enCours, minute]);
  // Leaving the page clears the timer above, so a session left unfinished never ends by
  // itself; "Quitter" also drops it explicitly.
  fermerSurEchap(() => setImage(null), image !== null);

  if ("message" in depart) return <MessageImpossible message={depart.message} />;
  if (!etat) return <div className="qcm-page qcm-chargement">{traduire("Ouverture de l'épreuve…")}</div>;

  if (etat.finLe !== null) {
    if (archivage === null || archivage.etat === "en-cours") {
      return <div className="qcm-page qcm-chargement">{traduire("Enregistrement de la copie…")}</div>;
    }
    return <FinDeSeance etat={etat} contexte={contexte()} archivage={archivage} navigation={navigation} onRejeu={(rejeu) => void navigate("/qcm/session", { state: { rejeu } })} onAutre={() => void navigate("/qcm")} />;
  }

  const edn = estEdn(etat.reglages.bareme);
  const q = etat.questions[etat.index]!;
  const total = etat.questions.length;
  const rang = etat.index + 1;
  const restantes = secondesRestantes(etat, maintenant());
  const immediat = etat.reglages.feedback === "immediate";
  const derniere = etat.index === total - 1;
  const repondues = etat.reponses.length;
  const quitter = () => {
    pilote.current?.abandonner();
    void navigate("/qcm");
  };

  return (
    <div className="qcm-page qcm-seance" style={{ "--qcm-taille": taille } as CSSProperties}>
      <header className="qcm-top">
        <button type="button" className="btn" onClick={quitter}>
          {traduire("Quitter")}
        </button>
        <span className="qcm-top-position">{traduire("{rang} / {total}", { rang, total })}</span>
        {restantes !== null ? (
          <span className={restantes <= 10 ? "qcm-minuteur urgent" : "qcm-minuteur"} role="timer">
            {minutesSecondes(restantes)}
          </span>
        ) : null}
        <TailleTexte />
        <ThemeToggle />
      </header>
      <div className="qcm-progression" aria-hidden>
        <div className="qcm-progression-barre" style={{ width: `${(etat.index / total) * 100}%` }} />
      </div>
      <div className="qcm-seance-corps">
        <main className="qcm-question" data-index={etat.index}>
          <div className="qcm-question-tete">
            <span className="qcm-question-rang">{traduire("Q {rang} / {total}", { rang, total })}</span>
            <span className="qcm-format">{libelleFormat(q.format, edn)}</span>
            {q.format === "qrp" ? (
              <span className="qcm-attendues">
                {pluriel(nombreJustes(q.options), "{n} réponse attendue", "{n} réponses attendues")} ·{" "}
                {pluriel(etat.coches.length, "{n} cochée", "{n} cochées")}
              </span>
            ) : null}
            {edn ? (
              <span className="qcm-badge-edn" title={traduire("QRU tout ou rien, QRM par discordances, QRP en x/n")}>
                {traduire("Notation EDN")}
              </span>
            ) : null}
          </div>
          <CoteCarte className="qcm-enonce" html={q.prompt as HtmlSur} onImage={setImage} />
          <ol className="qcm-options">
            {q.options.map((o, i) => {
              const cochee = etat.coches.includes(i) || (etat.correction && etat.reponses[etat.index]?.selected.includes(i));
              const classe = ["qcm-option", cochee ? "cochee" : "", etat.correction && o.correct ? "correct" : "", etat.correction && cochee && !o.correct ? "wrong" : ""]
                .filter(Boolean)
                .join(" ");
              return (
                <li key={i}>
                  <button
                    type="button"
                    className={classe}
                    role={q.format === "qcu" ? "radio" : "checkbox"}
                    aria-checked={Boolean(cochee)}
                    onClick={() => envoyer({ type: "cocher", option: i, maintenant: maintenant() })}
                  >
                    <span className={q.format === "qcu" ? "qcm-boite rond" : "qcm-boite"} aria-hidden />
                    <span className="qcm-lettre">{String.fromCharCode(65 + i)}</span>
                    <span className="qcm-option-texte carte-html" dangerouslySetInnerHTML={{ __html: o.text }} />
                  </button>
                </li>
              );
            })}
          </ol>
          {etat.correction && q.answerHtml ? <CoteCarte className="qcm-explication" html={q.answerHtml as HtmlSur} /> : null}
          <div className="qcm-actions">
            {etat.correction ? (
              <button type="button" className="btn-add" onClick={() => envoyer({ type: "suivante", maintenant: maintenant() })}>
                {derniere ? traduire("Voir les résultats") : traduire("Question suivante")}
              </button>
            ) : (
              <>
                <button type="button" className="btn" onClick={() => envoyer({ type: "passer", maintenant: maintenant() })}>
                  {traduire("Passer")}
                </button>
                <button type="button" className="btn-add" disabled={etat.coches.length === 0} onClick={() => envoyer({ type: "valider", maintenant: maintenant() })}>
                  {traduire("Valider")}
                </button>
              </>
            )}
          </div>
        </main>
        <aside className="qcm-panneau">
          <h2>{traduire("Avancement")}</h2>
          <div className="qcm-cellules">
            {etat.questions.map((_, i) => {
              const e = etatCellule(etat, i);
              return <span key={i} className={`qcm-cellule ${e}`} title={traduire(ETATS_QUESTION[e])} data-etat={e} />;
            })}
          </div>
          <p className="qcm-legende">
            {immediat
              ? [traduire("juste"), traduire("faux"), traduire("passée")].join(" · ")
              : [traduire("traitée"), traduire("passée")].join(" · ")}
          </p>
          <h2>{traduire("Compteurs")}</h2>
          <dl className="qcm-compteurs">
            <dt>{traduire("Traitées")}</dt>
            <dd>{traduire("{n} / {total}", { n: repondues, total })}</dd>
            {restantes !== null ? (
              <>
                <dt>{traduire("Temps restant")}</dt>
                <dd>{minutesSecondes(restantes)}</dd>
              </>
            ) : null}
          </dl>
          <button type="button" className="btn" onClick={() => envoyer({ type: "terminer", maintenant: maintenant() })}>
            {traduire("Terminer l'épreuve")}
          </button>
        </aside>
      </div>
      {image !== null ? <Visionneuse source={image} onFermer={() => setImage(null)} /> : null}
    </div>
  );
}

interface ProprietesFin {
  readonly etat: EtatSeance;
  readonly contexte: { serie: { titre: string } | undefined; rejeu: Rejeu | null; subjectId: string | null; chapterId: string | null };
  readonly archivage: Archivage;
  readonly navigation: EtatNavigationSeance;
  readonly onRejeu: (rejeu: Rejeu) => void;
  readonly onAutre: () => void;
}

/** The sheet's inputs at the end of a session. */
function FinDeSeance({ etat, contexte, archivage, onRejeu, onAutre }: ProprietesFin) {
  const edn = estEdn(etat.reglages.bareme);
  const titre = contexte.serie?.titre ?? contexte.rejeu?.titre ?? traduire("Tirage depuis les cartes");
  const ratees = etat.reponses.map((r, i) => ({ r, q: etat.questions[i]! })).filter(({ r }) => !r.correct);
  const actions: ActionCopie[] = [];
  if (ratees.length > 0) {
    actions.push({
      libelle: pluriel(ratees.length, "Refaire mes {n} ratée", "Refaire mes {n} ratées"),
      principale: true,
      onClick: () =>
        onRejeu({
          titre: titreRattrapage(titre),
          questions: ratees.map(({ q }) => ({ ...q, answerHtml: "" })),
          subjectId: contexte.subjectId,
          chapterId: contexte.chapterId,
          edn,
        }),
    });
  }
  actions.push({ libelle: traduire("Une autre épreuve"), principale: ratees.length === 0, onClick: onAutre });
  const alerte =
    archivage.etat === "echec"
      ? traduire("Cette copie n'a pas été archivée : {erreur}", { erreur: archivage.message })
      : null;
  return (
    <CopieCorrigee
      titre={titre}
      questions={etat.questions}
      answers={etat.reponses}
      scoreMax={etat.reponses.length * etat.reglages.bareme.correct}
      dureeSec={Math.round(((etat.finLe ?? etat.debutSession) - etat.debutSession) / 1000)}
      mention={
        contexte.rejeu
          ? traduire("Rattrapage sur tes questions ratées : il ne compte pas comme une copie de l'épreuve.")
          : traduire("Épreuve écrite à la main.")
      }
      actions={actions}
      retour={{ to: "/qcm", libelle: traduire("QCM") }}
      rangement={{ subjectId: contexte.subjectId, chapterId: contexte.chapterId }}
      edn={edn}
      alerte={alerte}
    />
  );
}
