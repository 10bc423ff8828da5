// The corrected answer sheet shown at the end of a session and for a stored
// attempt. This is the slot the full sheet fills (`CopieCorrigee`, with the
// same properties); until then it shows the score, the counts and the
// actions, which is what a session needs to end properly.
import type { CSSProperties } from "react";
import { Link } from "react-router";
import { localeIntl, traduire } from "../../lib/i18n";
import { ThemeToggle } from "../../lib/widgets";
import { minutesSecondes } from "../qcm";
import type { QuestionSeance, ReponseSeance } from "../qcm-seance";
import { TailleTexte } from "./TailleTexte";
import { tailleTexteObservee } from "./taille";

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

const deux = (n: number): string =>
  n.toLocaleString(localeIntl(), { minimumFractionDigits: 2, maximumFractionDigits: 2 });

export function CopieCorrigee(p: ProprietesCopie) {
  const taille = tailleTexteObservee();
  const score = p.answers.reduce((s, r) => s + r.delta, 0);
  const justes = p.answers.filter((r) => r.correct).length;
  const passees = p.answers.filter((r) => r.selected.length === 0).length;
  const fausses = p.answers.length - justes - passees;
  const reussite = Math.round((justes / Math.max(1, p.answers.length)) * 100);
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
      <main className="qcm-copie-corps">
        {p.alerte ? (
          <p className="qcm-alerte" role="alert">
            {p.alerte}
          </p>
        ) : null}
        <div className="qcm-score" data-testid="qcm-score">
          <strong>{deux(score)}</strong> <span>{traduire("/ {max} pts", { max: deux(p.scoreMax) })}</span>
        </div>
        <dl className="qcm-chiffres">
          <dt>{traduire("Justes")}</dt>
          <dd>{justes}</dd>
          <dt>{traduire("Fausses")}</dt>
          <dd>{fausses}</dd>
          <dt>{traduire("Passées")}</dt>
          <dd>{passees}</dd>
          <dt>{traduire("Réussite")}</dt>
          <dd>{traduire("{pct} %", { pct: reussite })}</dd>
          <dt>{traduire("Durée")}</dt>
          <dd>{minutesSecondes(p.dureeSec)}</dd>
        </dl>
        <p className="qcm-mention">{p.mention}</p>
        <div className="qcm-copie-actions">
          {p.actions.map((a) => (
            <button key={a.libelle} type="button" className={a.principale ? "btn-add" : "btn"} onClick={a.onClick}>
              {a.libelle}
            </button>
          ))}
        </div>
      </main>
    </div>
  );
}
