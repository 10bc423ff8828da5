// The corrected answer sheet shown at the end of a session and for a stored
// attempt: the score and the figures at the side, then question by question
// what was ticked against what was expected, with the EDN line in EDN mode,
// the explanation, and, under a missed question, "Au carnet d'erreurs".
//
// Statements, options and explanations may come from a stored attempt that
// another device wrote: they reach the page only through `htmlCarte`.
//
// Making them safe and typesetting their formulas is most of the cost of a
// sheet (an attempt of 200 questions holds about a thousand pieces of HTML),
// so every question shows its number, verdict, kind and points at once, but
// its body (statement, options, explanation) is made in order, the first
// questions with the first drawing and the rest in short runs after the
// paint; a question jumped to from the grid is made before the jump. Made HTML
// is kept by its source, so a sheet drawn again costs nothing more. The engine
// lays out only the questions near the view; a jump from the grid lays out the
// whole sheet first, so that the question does not move while the page scrolls
// to it.
import { Check, X } from "lucide-react";
import { memo, startTransition, useEffect, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { Link } from "react-router";
import { localeIntl, traduire } from "../../lib/i18n";
import { ThemeToggle } from "../../lib/widgets";
import { ETATS_QUESTION, libelleFormat, minutesSecondes } from "../qcm";
import type { QuestionSeance, ReponseSeance } from "../qcm-seance";
import { htmlCarte, type HtmlSur } from "../rendu";
import { ajouterErreurAuCarnet } from "./carnet";
import { chiffresCopie, classeOption, erreurDeQuestion, estPartielle, etatSurCopie, libellePoints, ligneEdn, surVingt } from "./feuille";
import { TailleTexte } from "./TailleTexte";
import { tailleTexteObservee } from "./taille";
import { formatNombre } from "./formats";

export interface ActionCopie {
  readonly libelle: string;
  readonly principale?: boolean;
  readonly onClick: () => void;
}

export interface ProprietesCopie {
  readonly titre: string;
  readonly questions: readonly QuestionSeance[];
  readonly answers: readonly ReponseSeance[];
  readonly scoreMax: number;
  readonly dureeSec: number;
  /** A line under the score. */
  readonly mention: string;
  readonly actions: readonly ActionCopie[];
  readonly retour: { readonly to: string; readonly libelle: string };
  /** Placement for the mistakes notebook. */
  readonly rangement: { readonly subjectId: string | null; readonly chapterId: string | null };
  readonly edn: boolean;
  /** A warning shown above everything (the copy could not be archived). */
  readonly alerte?: string | null;
}

const deux = (n: number): string => formatNombre(n, localeIntl(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });

const Html = ({ html, className }: { readonly html: HtmlSur; readonly className: string }) => (
  <div className={`${className} carte-html`} dangerouslySetInnerHTML={{ __html: html }} />
);

// Questions whose HTML is made with the first drawing (about what a window
// shows, each question being some 250 pixels high), then per run after it.
const PREMIERES_QUESTIONS = 4;
const QUESTIONS_PAR_TOUR = 12;

// Made HTML by source, the least recently used dropped first.
const MEMOIRE_HTML_MAX = 4000;
const htmlFaits = new Map<string, HtmlSur>();
function htmlSur(source: string): HtmlSur {
  let fait = htmlFaits.get(source);
  if (fait !== undefined) {
    htmlFaits.delete(source);
  } else {
    fait = htmlCarte(source);
    if (htmlFaits.size >= MEMOIRE_HTML_MAX) htmlFaits.delete(htmlFaits.keys().next().value!);
  }
  htmlFaits.set(source, fait);
  return fait;
}

export function CopieCorrigee(p: ProprietesCopie) {
  const taille = tailleTexteObservee();
  const locale = localeIntl();
  const [onglet, setOnglet] = useState<"toutes" | "reprendre">("toutes");
  const c = chiffresCopie(p.answers, p.edn);
  // The questions before `faites` show their HTML; the others get it run by
  // run, as a transition that a click or a key goes before.
  const [faites, setFaites] = useState(PREMIERES_QUESTIONS);
  const nombre = p.questions.length;
  useEffect(() => {
    if (faites >= nombre) return;
    const minuterie = setTimeout(() => startTransition(() => setFaites((n) => n + QUESTIONS_PAR_TOUR)), 0);
    return () => clearTimeout(minuterie);
  }, [faites, nombre]);
  const [pleine, setPleine] = useState(false);
  const allerA = (i: number): void => {
    // Everything above is made and laid out first, so the question does not move while the page scrolls to it.
    if (faites <= i || !pleine) {
      flushSync(() => {
        setFaites((n) => Math.max(n, i + 1));
        setPleine(true);
      });
    }
    document.getElementById(`qcm-copie-q${i}`)?.scrollIntoView({ behavior: "smooth", block: "start" });
  };
  const etiquette = (i: number): string =>
    estPartielle(p.answers[i], p.edn)
      ? traduire("Partielle")
      : p.answers[i]
        ? traduire(ETATS_QUESTION[etatSurCopie(p.answers[i])])
        : traduire("Non traitée");

  return (
    <div className="qcm-page qcm-copie" style={{ "--qcm-taille": taille } as CSSProperties}>
      <header className="qcm-top">
        <Link className="btn" to={p.retour.to}>
          {p.retour.libelle}
        </Link>
        <h1 className="qcm-top-titre">{p.titre}</h1>
        <TailleTexte />
        <ThemeToggle />
      </header>
      <div className="qcm-copie-corps">
        <aside className="qcm-copie-cote">
          {p.alerte ? (
            <p className="qcm-alerte" role="alert">
              {p.alerte}
            </p>
          ) : null}
          <div className="qcm-score" data-testid="qcm-score">
            <strong>{deux(c.score)}</strong> <span>{traduire("/ {max} pts", { max: deux(p.scoreMax) })}</span>
          </div>
          <div className="qcm-jauge" aria-hidden>
            <span style={{ width: `${Math.max(0, Math.min(100, c.reussite))}%` }} />
          </div>
          <dl className="qcm-chiffres">
            <dt>{traduire("Justes")}</dt>
            <dd data-chiffre="justes">{c.justes}</dd>
            {p.edn ? (
              <>
                <dt>{traduire("Partielles")}</dt>
                <dd data-chiffre="partielles">{c.partielles}</dd>
              </>
            ) : null}
            <dt>{traduire("Fausses")}</dt>
            <dd data-chiffre="fausses">{c.fausses}</dd>
            <dt>{traduire("Passées")}</dt>
            <dd data-chiffre="passees">{c.passees}</dd>
            <dt>{traduire("Réussite")}</dt>
            <dd data-chiffre="reussite">{traduire("{pct} %", { pct: c.reussite })}</dd>
            {p.edn ? (
              <>
                <dt>{traduire("Sur 20")}</dt>
                <dd data-chiffre="sur20">{surVingt(c.score, p.scoreMax, locale)}</dd>
              </>
            ) : null}
            <dt>{traduire("Durée")}</dt>
            <dd data-chiffre="duree">{minutesSecondes(p.dureeSec)}</dd>
          </dl>
          <p className="qcm-mention">{p.mention}</p>
          <div className="qcm-copie-actions">
            {p.actions.map((a) => (
              <button key={a.libelle} type="button" className={a.principale ? "btn-add" : "btn"} onClick={a.onClick}>
                {a.libelle}
              </button>
            ))}
          </div>
          <h2 className="qcm-copie-sous-titre">{traduire("Questions")}</h2>
          <ol className="qcm-grille">
            {p.questions.map((_, i) => (
              <li key={i}>
                <button
                  type="button"
                  className={`qcm-cellule ${etatSurCopie(p.answers[i])}${estPartielle(p.answers[i], p.edn) ? " partielle" : ""}`}
                  title={etiquette(i)}
                  onClick={() => allerA(i)}
                >
                  {i + 1}
                </button>
              </li>
            ))}
          </ol>
        </aside>
        <main className={pleine ? "qcm-copie-questions pleine" : "qcm-copie-questions"}>
          <div className="qcm-onglets" role="tablist">
            <button type="button" role="tab" aria-selected={onglet === "toutes"} className={onglet === "toutes" ? "actif" : ""} onClick={() => setOnglet("toutes")}>
              {traduire("Toutes")} <span className="qcm-compte">{p.questions.length}</span>
            </button>
            <button
              type="button"
              role="tab"
              aria-selected={onglet === "reprendre"}
              className={onglet === "reprendre" ? "actif" : ""}
              disabled={c.aReprendre === 0}
              onClick={() => setOnglet("reprendre")}
            >
              {traduire("À reprendre")} <span className="qcm-compte">{c.aReprendre}</span>
            </button>
          </div>
          {p.questions.map((q, i) => {
            const r = p.answers[i];
            const etat = etatSurCopie(r);
            if (onglet === "reprendre" && (etat === "juste" || etat === "a-venir")) return null;
            return (
              <article key={i} id={`qcm-copie-q${i}`} className={`qcm-copie-question ${etat}`} data-index={i}>
                <div className="qcm-question-tete">
                  <span className="qcm-question-rang">{traduire("Q{n}", { n: i + 1 })}</span>
                  <span className="qcm-verdict">{etiquette(i)}</span>
                  <span className={q.format === "qcu" ? "qcm-format" : "qcm-format avertissement"}>{libelleFormat(q.format, p.edn)}</span>
                  {r ? <span className="qcm-points">{libellePoints(r.delta, locale)}</span> : null}
                </div>
                {i < faites ? (
                  <CorpsQuestion question={q} reponse={r} etat={etat} edn={p.edn} titre={p.titre} rangement={p.rangement} />
                ) : (
                  <div className="qcm-copie-attente" aria-hidden />
                )}
              </article>
            );
          })}
        </main>
      </div>
    </div>
  );
}

interface ProprietesCorps {
  readonly question: QuestionSeance;
  readonly reponse: ReponseSeance | undefined;
  readonly etat: ReturnType<typeof etatSurCopie>;
  readonly edn: boolean;
  readonly titre: string;
  readonly rangement: ProprietesCopie["rangement"];
}

/** A question's statement, EDN line, options, explanation and notebook button. */
const CorpsQuestion = memo(function CorpsQuestion({ question: q, reponse: r, etat, edn, titre, rangement }: ProprietesCorps) {
  const ligne = edn && r ? ligneEdn(q.format, q.options, r.selected) : null;
  // An explanation that comes out empty once made safe is not shown.
  const explication = q.answerHtml !== "" ? htmlSur(q.answerHtml) : "";
  return (
    <>
      <Html className="qcm-enonce" html={htmlSur(q.prompt)} />
      {ligne ? <p className="qcm-ligne-edn">{ligne}</p> : null}
      <ol className="qcm-options qcm-options-copie">
        {q.options.map((o, j) => {
          const cochee = r?.selected.includes(j) ?? false;
          const classe = classeOption(o.correct, cochee);
          return (
            <li key={j} className={`qcm-option-copie ${classe}`}>
              <span className={q.format === "qcu" ? "qcm-boite rond" : "qcm-boite"} aria-hidden>
                {cochee ? q.format === "qcu" ? <span className="qcm-point" /> : o.correct ? <Check size={12} /> : <X size={12} /> : null}
              </span>
              <span className="qcm-lettre">{String.fromCharCode(65 + j)}</span>
              <Html className="qcm-option-texte" html={htmlSur(o.text)} />
              {classe === "oubliee" ? <span className="qcm-oubliee">{traduire("oubliée")}</span> : null}
              {edn && o.statut ? <span className="qcm-statut">{traduire(o.statut)}</span> : null}
            </li>
          );
        })}
      </ol>
      {explication !== "" ? (
        <div className="qcm-explication-bloc">
          <h3>{traduire("Explication")}</h3>
          <Html className="qcm-explication" html={explication} />
        </div>
      ) : null}
      {etat === "faux" && r ? <BoutonCarnet question={q} reponse={r} titre={titre} rangement={rangement} /> : null}
    </>
  );
});

interface ProprietesBoutonCarnet {
  readonly question: QuestionSeance;
  readonly reponse: ReponseSeance;
  readonly titre: string;
  readonly rangement: ProprietesCopie["rangement"];
}

/** "Au carnet d'erreurs": once added, "Dans le carnet" and disabled; a failure keeps it enabled and says why. */
function BoutonCarnet({ question, reponse, titre, rangement }: ProprietesBoutonCarnet) {
  const [etat, setEtat] = useState<"pret" | "envoi" | "fait">("pret");
  const [echec, setEchec] = useState<string | null>(null);
  const envoyer = async (): Promise<void> => {
    setEtat("envoi");
    setEchec(null);
    try {
      await ajouterErreurAuCarnet(erreurDeQuestion(question, reponse, titre, rangement));
      setEtat("fait");
    } catch (e) {
      setEtat("pret");
      setEchec(traduire("Impossible d'ajouter au carnet d'erreurs : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    }
  };
  return (
    <div className="qcm-carnet">
      <button type="button" className="btn" disabled={etat !== "pret"} onClick={() => void envoyer()}>
        {etat === "fait" ? traduire("Dans le carnet") : traduire("Au carnet d'erreurs")}
      </button>
      {echec ? (
        <p className="qcm-alerte" role="alert">
          {echec}
        </p>
      ) : null}
    </div>
  );
}
