// A plain modal notice: a few lines of text and "OK". The lines may come
// from a file (titles in a report), so they are only ever text nodes.
import { fermerSurEchap } from "../../lib/echap";
import { traduire } from "../../lib/i18n";

export function Avis({ lignes, surFermer }: { readonly lignes: readonly string[]; readonly surFermer: () => void }) {
  fermerSurEchap(surFermer);
  return (
    <div className="modal-back pl-avis-fond" onClick={(e) => e.target === e.currentTarget && surFermer()}>
      <div className="prompt-box pl-avis" role="alertdialog" aria-modal="true">
        {lignes.map((l, i) => (
          <p key={i} className={i === 0 ? "pl-avis-ligne pl-avis-tete" : "pl-avis-ligne"}>
            {l}
          </p>
        ))}
        <div className="prompt-actions">
          <button type="button" className="btn-add" autoFocus onClick={surFermer}>
            {traduire("OK")}
          </button>
        </div>
      </div>
    </div>
  );
}
