// The widgets of arranged lists: the bar above a list (filter field and the
// "by subject" / "flat" switch) and the header of one section.
import { ChevronDown, ChevronRight } from "lucide-react";
import { useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { traduire } from "../i18n";

export function BarreRangement({
  filtre,
  onFiltre,
  groupe,
  onGroupe,
  quoi,
  groupePossible = true,
}: {
  readonly filtre: string;
  readonly onFiltre: (texte: string) => void;
  readonly groupe: boolean;
  readonly onGroupe: (groupe: boolean) => void;
  readonly quoi?: string;
  readonly groupePossible?: boolean;
}) {
  const surTouche = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Escape" || filtre === "") return;
    e.preventDefault();
    onFiltre("");
  };
  const placeholder = quoi ?? traduire("Filtrer par nom");
  return (
    <div className="rng-barre">
      <input
        className="rng-filtre"
        type="search"
        value={filtre}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(e) => onFiltre(e.target.value)}
        onKeyDown={surTouche}
      />
      {groupePossible && (
        <div className="seg" role="group">
          <button type="button" className={groupe ? "seg-item on" : "seg-item"} aria-pressed={groupe} onClick={() => onGroupe(true)}>
            {traduire("Par matière")}
          </button>
          <button type="button" className={groupe ? "seg-item" : "seg-item on"} aria-pressed={!groupe} onClick={() => onGroupe(false)}>
            {traduire("À plat")}
          </button>
        </div>
      )}
    </div>
  );
}

function NomRenommable({ nom, onRenomme }: { readonly nom: string; readonly onRenomme: (nom: string) => void }) {
  const [brouillon, setBrouillon] = useState<string | null>(null);
  // Enter and Escape end the edit; the blur that may follow must not end it again.
  const fini = useRef(false);
  if (brouillon === null) {
    return (
      <button
        type="button"
        className="rng-section-nom rng-renommer"
        title={traduire("Renommer cette matière (partout dans l'application)")}
        onClick={(e) => {
          e.stopPropagation();
          fini.current = false;
          setBrouillon(nom);
        }}
      >
        {nom}
      </button>
    );
  }
  const valider = () => {
    if (fini.current) return;
    fini.current = true;
    const texte = brouillon.trim();
    setBrouillon(null);
    if (texte !== "" && texte !== nom) onRenomme(texte);
  };
  return (
    <input
      className="rng-section-champ"
      value={brouillon}
      aria-label={traduire("Renommer cette matière (partout dans l'application)")}
      autoFocus
      onClick={(e) => e.stopPropagation()}
      onChange={(e) => setBrouillon(e.target.value)}
      onBlur={valider}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          valider();
        } else if (e.key === "Escape") {
          e.preventDefault();
          fini.current = true;
          setBrouillon(null);
        }
      }}
    />
  );
}

export function EnteteSection({
  nom,
  compte,
  replie,
  onBasculer,
  onRenomme,
  fin,
}: {
  readonly nom: string;
  readonly compte?: number | null;
  readonly replie: boolean;
  readonly onBasculer: () => void;
  readonly onRenomme?: (nom: string) => void;
  readonly fin?: ReactNode;
}) {
  const titrePli = replie ? traduire("Déplier") : traduire("Replier");
  return (
    <div className={replie ? "rng-section replie" : "rng-section"} onClick={onBasculer}>
      <button
        type="button"
        className="icon-btn rng-pli"
        title={titrePli}
        aria-label={titrePli}
        aria-expanded={!replie}
        onClick={(e) => {
          e.stopPropagation();
          onBasculer();
        }}
      >
        {replie ? <ChevronRight size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
      </button>
      {onRenomme ? <NomRenommable nom={nom} onRenomme={onRenomme} /> : <span className="rng-section-nom">{nom}</span>}
      {compte != null && <span className="rng-section-compte">{compte}</span>}
      {fin != null && (
        <span className="rng-section-fin" onClick={(e) => e.stopPropagation()}>
          {fin}
        </span>
      )}
    </div>
  );
}
