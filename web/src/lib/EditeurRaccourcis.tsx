// The shortcut editor: one row per action, grouped as the review screen and
// the studio use them; clicking a key button records the next key press as
// that action's only binding. While recording, every key press in the window
// is taken first (capture phase) and kept from the page, so that the review
// screen behind does not act on it. Escape always ends recording unchanged:
// it can never be bound.
import { useEffect, useState } from "react";
import { RotateCcw, X } from "lucide-react";
import { traduire } from "./i18n";
import {
  ACTIONS_REVISION,
  ACTIONS_STUDIO,
  LIBELLES_RACCOURCIS,
  captureRaccourci,
  libelleRaccourci,
  poserRaccourci,
  reinitialiserRaccourci,
  reinitialiserRaccourcis,
  type ActionRaccourci,
} from "./raccourcis";

const GROUPES: ReadonlyArray<{ readonly titre: string; readonly actions: readonly ActionRaccourci[] }> = [
  { titre: "Révision", actions: ACTIONS_REVISION },
  { titre: "Studio de création", actions: ACTIONS_STUDIO },
];

export interface ProprietesEditeur {
  /** Told true when a binding starts being recorded, false when recording ends. */
  readonly onEnregistrement?: (actif: boolean) => void;
}

export function EditeurRaccourcis({ onEnregistrement }: ProprietesEditeur) {
  const [enregistre, setEnregistre] = useState<ActionRaccourci | null>(null);
  // Overrides live in storage; this only redraws the rows after a change.
  const [, setVersion] = useState(0);
  const redessiner = (): void => setVersion((v) => v + 1);

  useEffect(() => {
    onEnregistrement?.(enregistre !== null);
  }, [enregistre, onEnregistrement]);

  useEffect(() => {
    if (enregistre === null) return;
    const surTouche = (e: KeyboardEvent): void => {
      e.preventDefault();
      e.stopImmediatePropagation();
      if (e.key === "Escape" || e.code === "Escape") {
        setEnregistre(null);
        return;
      }
      const binding = captureRaccourci(e);
      if (!binding) return; // a modifier alone: keep listening
      poserRaccourci(enregistre, binding);
      setEnregistre(null);
      redessiner();
    };
    window.addEventListener("keydown", surTouche, true);
    return () => window.removeEventListener("keydown", surTouche, true);
  }, [enregistre]);

  return (
    <div className="sc-editeur">
      <p className="sc-aide">{traduire("Clique une combinaison puis appuie sur la ou les touches voulues.")}</p>
      {GROUPES.map((groupe) => (
        <section key={groupe.titre} className="sc-groupe">
          <h3 className="sc-groupe-titre">{traduire(groupe.titre)}</h3>
          {groupe.actions.map((action) => (
            <div key={action} className="sc-ligne">
              <span className="sc-libelle">{traduire(LIBELLES_RACCOURCIS[action])}</span>
              <button
                type="button"
                className={enregistre === action ? "sc-touche sc-touche-active" : "sc-touche"}
                onClick={() => setEnregistre(action)}
              >
                {enregistre === action ? traduire("Appuie sur une touche…") : libelleRaccourci(action)}
              </button>
              <button
                type="button"
                className="icon-btn sc-reinit"
                title={traduire("Réinitialiser")}
                aria-label={traduire("Réinitialiser")}
                onClick={() => {
                  reinitialiserRaccourci(action);
                  redessiner();
                }}
              >
                <RotateCcw size={14} aria-hidden="true" />
              </button>
            </div>
          ))}
        </section>
      ))}
      <div className="sc-pied">
        <button
          type="button"
          className="link"
          onClick={() => {
            reinitialiserRaccourcis();
            setEnregistre(null);
            redessiner();
          }}
        >
          {traduire("Tout réinitialiser")}
        </button>
      </div>
    </div>
  );
}

export interface ProprietesFenetreRaccourcis {
  readonly onClose: () => void;
}

/** The editor in a modal of its own; closes on its icon, outside the card, or Escape when not recording. */
export function FenetreRaccourcis({ onClose }: ProprietesFenetreRaccourcis) {
  const [enregistrement, setEnregistrement] = useState(false);

  useEffect(() => {
    if (enregistrement) return;
    const surTouche = (e: KeyboardEvent): void => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      // A question asked over the editor answers its own Escape.
      if (document.querySelector(".prompt-overlay")) return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, [enregistrement, onClose]);

  return (
    <div className="sc-overlay" onClick={onClose}>
      <div
        className="sc-card"
        role="dialog"
        aria-modal="true"
        aria-label={traduire("Raccourcis clavier")}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="sc-entete">
          <h2 className="sc-titre">{traduire("Raccourcis clavier")}</h2>
          <button type="button" className="icon-btn sc-fermer" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <EditeurRaccourcis onEnregistrement={setEnregistrement} />
      </div>
    </div>
  );
}
