// The bubble of one followed course, opened at a pointer position: its row
// of points, the step to do with the feeling buttons, and its settings (own
// sequence, undo the last step, stop following).
import { Settings2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { fermerSurEchap } from "../../../lib/echap";
import { serviceConfirmation } from "../../../lib/dialogues";
import { pluriel, traduire } from "../../../lib/i18n";
import type { CaseJ } from "../calendrier";
import { annulerDernierPassage, noterPassageJ, poserSequenceDuSuivi, sequenceParDefaut, supprimerSuivi } from "../index";
import type { Ressenti } from "../sequences";
import { ChoixSequence } from "./ChoixSequence";
import { aujourdhuiObserve, BoutonsRessenti, COULEUR_J, dateCourte, dateLongue, FriseJ, NOMS_RESSENTI, suivisJObserves } from "./commun";

export const LARGEUR_BULLE = 320;

/** Where the bubble goes: under the pointer, kept 8 px inside the window. */
export function placementBulle(x: number, y: number, largeur: number, hauteur: number, reglages: boolean): { left: number; top: number; maxHeight: number } {
  const left = Math.max(8, Math.min(x - LARGEUR_BULLE / 2, largeur - LARGEUR_BULLE - 8));
  const top = Math.max(8, Math.min(y + 12, hauteur - (reglages ? 420 : 250)));
  return { left, top, maxHeight: hauteur - top - 8 };
}

function timing(c: CaseJ, today: string): string {
  if (c.statut === "retard") return pluriel(c.retard, "{n} jour de retard", "{n} jours de retard");
  if (c.jour === today) return traduire("aujourd'hui");
  return dateLongue(c.jour);
}

export interface ProprietesBulle {
  readonly suiviId: string;
  readonly rang: number | null;
  readonly x: number;
  readonly y: number;
  surFermer(): void;
  surChangement?(): void;
}

export function BulleJ({ suiviId, rang, x, y, surFermer, surChangement }: ProprietesBulle) {
  const suivis = suivisJObserves();
  const today = aujourdhuiObserve();
  const confirmer = serviceConfirmation();
  const [reglages, setReglages] = useState(false);
  const [faireMaintenant, setFaireMaintenant] = useState(false);
  const [occupe, setOccupe] = useState(false);
  const [fenetre, setFenetre] = useState(() => ({ l: window.innerWidth, h: window.innerHeight }));
  const racine = useRef<HTMLDivElement>(null);
  const suivi = suivis.find((s) => s.id === suiviId) ?? null;
  fermerSurEchap(surFermer);

  useEffect(() => {
    const surTaille = () => setFenetre({ l: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", surTaille);
    const dehors = (e: PointerEvent) => {
      const cible = e.target as Element | null;
      if (!cible || racine.current?.contains(cible)) return;
      if (cible.closest?.(".prompt-overlay, .modal-back, .modal-overlay, [role=alertdialog]")) return;
      surFermer();
    };
    window.addEventListener("pointerdown", dehors, true);
    return () => {
      window.removeEventListener("resize", surTaille);
      window.removeEventListener("pointerdown", dehors, true);
    };
  }, [surFermer]);

  if (!suivi) return null;

  const agir = async (action: () => Promise<unknown>, fermer = false) => {
    setOccupe(true);
    try {
      await action();
    } catch (e) {
      console.error("[rythme] bulle", e);
    } finally {
      setOccupe(false);
      surChangement?.();
      if (fermer) surFermer();
    }
  };

  const { etat } = suivi;
  const prochain = etat.prochain;
  const caseFaite = rang !== null ? (etat.cases.find((c) => c.rang === rang && c.statut === "fait") ?? null) : null;
  const derniere = [...etat.cases].reverse().find((c) => c.statut === "fait") ?? null;
  const place = placementBulle(x, y, fenetre.l, fenetre.h, reglages);
  const noter = (r: Ressenti | null) => agir(() => noterPassageJ(suivi.id, r, today), r !== null);
  const veille = prochain?.veilleExamen ? ` · ${traduire("veille d'examen")}` : "";

  let action;
  if (!etat.demarre) {
    action = (
      <>
        <p className="mj-bulle-etat">{traduire("Pas encore commencé")}</p>
        <button type="button" className="btn-add" disabled={occupe} onClick={() => void noter(null)}>
          {traduire("Appris aujourd'hui")}
        </button>
      </>
    );
  } else if (etat.termine || !prochain) {
    action = (
      <>
        <p className="mj-bulle-etat">{traduire("Séquence terminée")}</p>
        <button type="button" className="btn" disabled={occupe} onClick={() => void noter(null)}>
          {traduire("Un passage de plus")}
        </button>
      </>
    );
  } else if (prochain.jour <= today || faireMaintenant) {
    action = (
      <>
        <p className="mj-bulle-etat">
          <b>{prochain.nom}</b>
          {` ${timing(prochain, today)}${veille}. ${traduire("Comment ça s'est passé ?")}`}
        </p>
        <BoutonsRessenti occupe={occupe} surChoisir={(r) => void noter(r)} />
      </>
    );
  } else {
    const quand = timing(prochain, today);
    action = (
      <>
        <p className="mj-bulle-etat">
          {traduire(caseFaite ? "Ensuite {j}, {quand}" : "Prochain : {j}, {quand}", { j: prochain.nom, quand })}
          {veille}
        </p>
        <button type="button" className="btn" disabled={occupe} onClick={() => setFaireMaintenant(true)}>
          {traduire("Faire {j} aujourd'hui", { j: prochain.nom })}
        </button>
      </>
    );
  }

  return (
    <div
      ref={racine}
      className="mj-bulle"
      role="dialog"
      aria-label={suivi.nom}
      data-suivi={suivi.id}
      style={{ left: place.left, top: place.top, maxHeight: place.maxHeight, width: LARGEUR_BULLE, ["--mj-accent" as string]: suivi.couleur ?? COULEUR_J }}
    >
      <div className="mj-bulle-tete">
        <div className="mj-bulle-noms">
          <span className="mj-bulle-nom">{suivi.nom}</span>
          {suivi.sousTitre !== "" && <span className="mj-bulle-sous">{suivi.sousTitre}</span>}
        </div>
        <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={surFermer}>
          <X size={15} aria-hidden />
        </button>
      </div>
      <FriseJ suivi={suivi} today={today} />
      {caseFaite && (
        <p className="mj-bulle-fait">
          {traduire("{j} fait {quand}", {
            j: caseFaite.nom,
            quand: caseFaite.jour === today ? traduire("aujourd'hui") : traduire("le {date}", { date: dateLongue(caseFaite.jour) }),
          })}
          {caseFaite.ressenti && ` · ${traduire(NOMS_RESSENTI[caseFaite.ressenti]).toLocaleLowerCase()}`}
        </p>
      )}
      <div className="mj-bulle-action">{action}</div>
      <button type="button" className={reglages ? "pl-lien mj-bulle-reglages on" : "pl-lien mj-bulle-reglages"} aria-expanded={reglages} onClick={() => setReglages(!reglages)}>
        <Settings2 size={13} aria-hidden />
        {traduire("Réglages")}
      </button>
      {reglages && (
        <div className="mj-bulle-options">
          {suivi.examen && <p className="mj-note">{traduire("Examen le {date} : le J qui tomberait après est avancé à la veille.", { date: dateCourte(suivi.examen) })}</p>}
          <ChoixSequence
            menu
            valeur={suivi.sequence}
            defaut={sequenceParDefaut()}
            propre={suivi.sequencePropre}
            occupe={occupe}
            surChoisir={(s) => void agir(() => poserSequenceDuSuivi(suivi.id, s))}
          />
          {derniere && (
            <button type="button" className="btn" disabled={occupe} onClick={() => void agir(() => annulerDernierPassage(suivi.id))}>
              {traduire("Décocher {j}", { j: derniere.nom })}
            </button>
          )}
          <button
            type="button"
            className="btn danger"
            disabled={occupe}
            onClick={async () => {
              const oui = await confirmer({
                title: traduire("Ne plus suivre ce cours ?"),
                message:
                  suivi.cible === "poly"
                    ? traduire("Ses J quittent le calendrier. Les ronds du poly restent cochés.")
                    : traduire("Ses J quittent le calendrier, avec ses passages."),
                okLabel: traduire("Ne plus suivre"),
                danger: true,
              });
              if (oui) await agir(() => supprimerSuivi(suivi.id), true);
            }}
          >
            {traduire("Ne plus suivre")}
          </button>
        </div>
      )}
    </div>
  );
}
