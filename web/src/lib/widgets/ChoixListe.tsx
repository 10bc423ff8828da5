// A single-choice list: options grouped under headings, the current one
// checked, an optional "no choice" entry, and a filter field once the list is
// long enough to need one (accents and case ignored).
import { Check } from "lucide-react";
import { useState, type ReactNode } from "react";
import { traduire } from "../i18n";
import { normaliser } from "./rangement";

export interface OptionChoixListe {
  readonly id: string;
  readonly nom: string;
  readonly groupe?: string | null;
}

export function ChoixListe({
  options,
  valeur,
  onChoisir,
  vide,
  seuilFiltre = 9,
}: {
  readonly options: readonly OptionChoixListe[];
  readonly valeur: string | null;
  readonly onChoisir: (id: string | null) => void;
  /** Label of a first entry that stands for no choice. */
  readonly vide?: string;
  readonly seuilFiltre?: number;
}) {
  const [filtre, setFiltre] = useState("");
  const avecFiltre = options.length >= seuilFiltre;
  const cherche = normaliser(filtre.trim());
  const gardees = avecFiltre && cherche !== "" ? options.filter((o) => normaliser(o.nom).includes(cherche)) : options;
  const avecVide = vide !== undefined && filtre.trim() === "";

  const entrees: ReactNode[] = [];
  let groupePrecedent: string | null | undefined;
  gardees.forEach((option, i) => {
    const groupe = option.groupe ?? null;
    if (groupe !== null && (i === 0 || groupe !== groupePrecedent)) {
      entrees.push(
        <li key={`groupe:${i}:${groupe}`} className="choix-groupe" role="presentation">
          {groupe}
        </li>,
      );
    }
    groupePrecedent = groupe;
    const choisie = option.id === valeur;
    entrees.push(
      <li key={option.id} role="presentation">
        <button type="button" role="option" aria-selected={choisie} className={choisie ? "choix-item on" : "choix-item"} onClick={() => onChoisir(option.id)}>
          <span className="choix-nom">{option.nom}</span>
          {choisie && <Check size={14} className="choix-coche" aria-hidden />}
        </button>
      </li>,
    );
  });

  return (
    <div className="choix-liste">
      {avecFiltre && (
        <input
          className="choix-filtre"
          type="search"
          autoFocus
          value={filtre}
          placeholder={traduire("Chercher…")}
          aria-label={traduire("Chercher…")}
          onChange={(e) => setFiltre(e.target.value)}
        />
      )}
      <ul className="choix-options" role="listbox">
        {avecVide && (
          <li role="presentation">
            <button type="button" role="option" aria-selected={valeur === null} className={valeur === null ? "choix-item choix-vide on" : "choix-item choix-vide"} onClick={() => onChoisir(null)}>
              <span className="choix-nom">{vide}</span>
              {valeur === null && <Check size={14} className="choix-coche" aria-hidden />}
            </button>
          </li>
        )}
        {entrees}
      </ul>
      {gardees.length === 0 && <p className="choix-rien">{traduire("Rien à ce nom.")}</p>}
    </div>
  );
}
