// The sequence picker: the presets as a list of radio rows or as a menu, and
// a free field ("Ma séquence") read with `lireSequence`. The study settings
// reuse it.
import { useState } from "react";
import { traduire } from "../../../lib/i18n";
import { joursAffichesSequence, lireSequence, presetDe, SEQUENCES_J, texteSequence, type Sequence } from "../sequences";

export interface ProprietesChoixSequence {
  readonly valeur: Sequence;
  /** A sequence, or null for "Comme les autres" (back to the default). */
  readonly surChoisir: (s: number[] | null) => void;
  /** Offer "Comme les autres" (the default sequence, given here). */
  readonly defaut?: Sequence | null;
  /** The value is the course's own sequence. */
  readonly propre?: boolean;
  readonly menu?: boolean;
  readonly occupe?: boolean;
}

export function ChoixSequence({ valeur, surChoisir, defaut = null, propre = true, menu = false, occupe = false }: ProprietesChoixSequence) {
  const preset = presetDe(valeur);
  const [champOuvert, setChampOuvert] = useState(preset === null && propre);
  const [texte, setTexte] = useState(() => texteSequence(valeur));
  const cle = valeur.join(",");
  const [vue, setVue] = useState(cle);
  if (vue !== cle) {
    // The value changed: the field follows it, and opens again when no preset matches.
    setVue(cle);
    setTexte(texteSequence(valeur));
    if (preset === null && propre) setChampOuvert(true);
  }
  const appliquer = () => {
    setChampOuvert(presetDe(lireSequence(texte)) === null);
    surChoisir(lireSequence(texte));
  };
  const champ = champOuvert && (
    <div className="mj-seq-champ">
      <input
        type="text"
        className="mj-seq-texte"
        aria-label={traduire("Ma séquence")}
        placeholder="J0 J1 J3 J7 J15 J30"
        value={texte}
        disabled={occupe}
        onChange={(e) => setTexte(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            appliquer();
          }
        }}
      />
      <button type="button" className="btn mj-seq-appliquer" disabled={occupe} onClick={appliquer}>
        {traduire("Appliquer")}
      </button>
    </div>
  );

  if (menu) {
    const choisie = champOuvert ? "__perso" : defaut && !propre ? "__defaut" : (preset?.id ?? "__perso");
    return (
      <div className="mj-seq mj-seq-menu">
        <select
          className="mj-seq-select"
          aria-label={traduire("Séquence de ce cours")}
          value={choisie}
          disabled={occupe}
          onChange={(e) => {
            const v = e.target.value;
            if (v === "__perso") {
              setTexte(texteSequence(valeur));
              setChampOuvert(true);
              return;
            }
            setChampOuvert(false);
            if (v === "__defaut") surChoisir(null);
            else {
              const p = SEQUENCES_J.find((x) => x.id === v);
              if (p) surChoisir([...p.jours]);
            }
          }}
        >
          {defaut && <option value="__defaut">{traduire("Comme les autres ({jours})", { jours: joursAffichesSequence(defaut) })}</option>}
          {SEQUENCES_J.map((p) => (
            <option key={p.id} value={p.id}>
              {`${traduire(p.nom)} (${joursAffichesSequence(p.jours)})`}
            </option>
          ))}
          <option value="__perso">{traduire("Personnalisée…")}</option>
        </select>
        {champ}
      </div>
    );
  }

  return (
    <div className="mj-seq">
      <div className="mj-seq-liste" role="radiogroup" aria-label={traduire("Séquence")}>
        {SEQUENCES_J.map((p) => {
          const coche = !champOuvert && preset?.id === p.id;
          return (
            <button
              key={p.id}
              type="button"
              role="radio"
              aria-checked={coche}
              className={coche ? "mj-seq-ligne on" : "mj-seq-ligne"}
              title={traduire(p.detail)}
              disabled={occupe}
              data-preset={p.id}
              onClick={() => {
                setChampOuvert(false);
                surChoisir([...p.jours]);
              }}
            >
              <span className="mj-seq-nom">{traduire(p.nom)}</span>
              <span className="mj-seq-jours">{joursAffichesSequence(p.jours)}</span>
            </button>
          );
        })}
        <button
          type="button"
          role="radio"
          aria-checked={champOuvert}
          className={champOuvert ? "mj-seq-ligne on" : "mj-seq-ligne"}
          disabled={occupe}
          onClick={() => {
            setTexte(texteSequence(valeur));
            setChampOuvert(true);
          }}
        >
          <span className="mj-seq-nom">{traduire("Personnalisée")}</span>
          {!champOuvert && <span className="mj-seq-jours">{traduire("à toi de l'écrire")}</span>}
        </button>
      </div>
      {champ}
    </div>
  );
}
