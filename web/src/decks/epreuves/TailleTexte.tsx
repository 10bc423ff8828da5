// The text size control of the session and the sheet: smaller, the value
// (a click resets it) and larger, plus Cmd/Ctrl with "+", "-" and "0" while
// it is on screen.
import { Minus, Plus } from "lucide-react";
import { useEffect } from "react";
import { traduire } from "../../lib/i18n";
import { libelleCommande } from "../../lib/raccourcis";
import { TAILLE_DEFAUT, TAILLE_MAX, TAILLE_MIN, appliquerTouche, tailleTexteObservee, toucheTaille } from "./taille";

export function TailleTexte() {
  const taille = tailleTexteObservee();
  useEffect(() => {
    const surTouche = (e: KeyboardEvent): void => {
      const quoi = toucheTaille(e);
      if (!quoi) return;
      e.preventDefault();
      appliquerTouche(quoi);
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, []);
  const moins = traduire("Rapetisser ({touche})", { touche: libelleCommande("−") });
  const plus = traduire("Agrandir ({touche})", { touche: libelleCommande("+") });
  return (
    <div className="qcm-taille" role="group" aria-label={traduire("Taille du texte")}>
      <button type="button" className="icon-btn" title={moins} aria-label={moins} disabled={taille <= TAILLE_MIN} onClick={() => appliquerTouche("moins")}>
        <Minus size={14} aria-hidden />
      </button>
      <button
        type="button"
        className="qcm-taille-valeur"
        title={traduire("Taille par défaut ({touche})", { touche: libelleCommande("0") })}
        onClick={() => appliquerTouche("zero")}
        data-defaut={taille === TAILLE_DEFAUT ? "" : undefined}
      >
        {traduire("{pct} %", { pct: Math.round(taille * 100) })}
      </button>
      <button type="button" className="icon-btn" title={plus} aria-label={plus} disabled={taille >= TAILLE_MAX} onClick={() => appliquerTouche("plus")}>
        <Plus size={14} aria-hidden />
      </button>
    </div>
  );
}
