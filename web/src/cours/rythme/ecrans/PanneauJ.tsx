// The rhythm's side panel: the follow form ("Suivre un cours" / "Ajouter des
// items"), or "Séquence et options" with the default sequence, the box that
// keeps cards and courses in step, and whether the J items show in the
// official planner.
import { X } from "lucide-react";
import { useState } from "react";
import { fermerSurEchap } from "../../../lib/echap";
import { serviceConfirmation } from "../../../lib/dialogues";
import { traduire } from "../../../lib/i18n";
import { contientModule, libelleSuivreCours, modulesObserves } from "../../../lib/modules";
import { poserSequenceParDefaut, sequenceParDefaut } from "../index";
import { joursAffichesSequence, memeSequence, type Sequence } from "../sequences";
import { ChoixSequence } from "./ChoixSequence";
import { FormulaireSuivre } from "./FormulaireSuivre";
import { rythmePartage } from "./partage";

const pct = (r: number): string => `${Math.round(r * 100)} %`;

/** The box that keeps the flashcards' retention and the courses' default sequence in step. */
export function AccordRythme({ defaut, occupe, surAligner }: { readonly defaut: Sequence; readonly occupe: boolean; readonly surAligner: (action: () => Promise<unknown>) => void }) {
  const partage = rythmePartage();
  if (!partage) return null;
  const etat = partage.rhythmState();
  if (etat.accordes) return <p className="mj-accord">{traduire("Tes flashcards suivent le même rythme ({pct} d'exigence).", { pct: pct(etat.exigence) })}</p>;
  const meilleure = partage.bestRetentionForSequence(defaut);
  return (
    <div className="mj-accord">
      <p>
        {traduire("Tes flashcards ont un autre rythme : {sequence} ({pct}).", {
          sequence: joursAffichesSequence(partage.sequenceForRetention(etat.exigence)),
          pct: pct(etat.exigence),
        })}
      </p>
      <div className="mj-boutons">
        <button type="button" className="btn" disabled={occupe} onClick={() => surAligner(() => partage.setRhythmFromSequence(defaut))}>
          {traduire("Cartes au rythme des cours ({pct})", { pct: pct(meilleure) })}
        </button>
        <button type="button" className="btn" disabled={occupe} onClick={() => surAligner(() => partage.setRhythmFromRetention(etat.exigence))}>
          {traduire("Cours au rythme des cartes")}
        </button>
      </div>
    </div>
  );
}

export interface ProprietesPanneau {
  readonly mode: "ajout" | "options";
  surFermer(): void;
  readonly visible: boolean;
  surVisible(visible: boolean): void;
}

export function PanneauJ({ mode, surFermer, visible, surVisible }: ProprietesPanneau) {
  const modules = modulesObserves();
  const confirmer = serviceConfirmation();
  const [defaut, setDefaut] = useState(sequenceParDefaut);
  const [occupe, setOccupe] = useState(false);
  fermerSurEchap(surFermer);

  const agir = async (action: () => Promise<unknown>) => {
    setOccupe(true);
    try {
      await action();
    } catch (e) {
      console.error("[rythme] réglages", e);
    } finally {
      setOccupe(false);
      setDefaut(sequenceParDefaut());
    }
  };

  const choisir = async (seq: number[] | null) => {
    if (seq === null) return;
    const partage = rythmePartage();
    if (!partage) {
      if (!memeSequence(seq, defaut)) await agir(() => poserSequenceParDefaut(seq));
      return;
    }
    const avant = partage.rhythmState();
    if (memeSequence(seq, defaut) && avant.accordes) return;
    const oui = await confirmer({
      title: traduire("Changer le rythme de tes cours et de tes cartes ?"),
      message: partage.rhythmChangeText(avant, { sequence: seq, exigence: partage.bestRetentionForSequence(seq) }),
      okLabel: traduire("Changer pour tous"),
    });
    if (oui) await agir(() => partage.setRhythmFromSequence(seq));
  };

  const titre = mode === "ajout" ? libelleSuivreCours() : traduire("Séquence et options");
  return (
    <div className="tp-overlay" onClick={(e) => e.target === e.currentTarget && surFermer()}>
      <aside className="pl-panneau mj-panneau" role="dialog" aria-label={titre} data-mode={mode}>
        <div className="pl-panneau-tete">
          <h2 className="pl-panneau-titre">{titre}</h2>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={surFermer}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="pl-panneau-corps">
          {mode === "ajout" ? (
            <FormulaireSuivre surFini={surFermer} />
          ) : (
            <>
              <section className="mj-section">
                <h3 className="pl-section-titre">{traduire("Séquence de tes cours")}</h3>
                <ChoixSequence valeur={defaut} occupe={occupe} surChoisir={(s) => void choisir(s)} />
                <AccordRythme defaut={defaut} occupe={occupe} surAligner={(a) => void agir(a)} />
              </section>
              {contientModule(modules, "planning") && (
                <section className="mj-section">
                  <h3 className="pl-section-titre">{traduire("Affichage")}</h3>
                  <label className="mj-interrupteur">
                    <button type="button" role="switch" aria-checked={visible} className={visible ? "pl-switch on" : "pl-switch"} onClick={() => surVisible(!visible)}>
                      <span className="pl-switch-bille" />
                    </button>
                    <span>
                      {traduire("Aussi dans le planning officiel")}
                      <span className="mj-note">{traduire("Tes J à côté de tes cours et examens.")}</span>
                    </span>
                  </label>
                </section>
              )}
            </>
          )}
        </div>
      </aside>
    </div>
  );
}
