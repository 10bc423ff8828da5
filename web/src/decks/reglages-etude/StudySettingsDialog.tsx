// The study settings of one deck (or the global ones) as a modal card,
// opened from the deck list. Escape and a click outside close it.
import { X } from "lucide-react";
import { fermerSurEchap } from "../../lib/echap";
import { traduire } from "../../lib/i18n";
import { StudySettingsPanel, type ServicesReglages } from "./StudySettingsPanel";

export interface ProprietesDialogueReglages {
  readonly deckId: string | null;
  readonly deckName?: string | null;
  readonly onFermer: () => void;
  readonly services: ServicesReglages;
}

export function StudySettingsDialog({ deckId, deckName = null, onFermer, services }: ProprietesDialogueReglages) {
  fermerSurEchap(onFermer);
  const nom = deckId === null ? traduire("général") : (deckName ?? "");
  return (
    <div className="modal-back" onClick={onFermer}>
      <div className="modal re-dialogue" role="dialog" aria-modal="true" aria-label={traduire("Réglages d'étude")} onClick={(e) => e.stopPropagation()}>
        <header className="re-tete">
          <h2>
            {traduire("Réglages d'étude")} — {nom}
          </h2>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={onFermer}>
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="re-corps">
          <StudySettingsPanel deckId={deckId} deckName={deckName} services={services} />
        </div>
        <footer className="re-pied">
          <button type="button" className="btn" onClick={onFermer}>
            {traduire("Fermer")}
          </button>
        </footer>
      </div>
    </div>
  );
}
