// The badge editor of a deck's menu: a short text and one of the subject
// palette's colours. An empty text removes the badge and its colour.
import { useState } from "react";
import { traduire } from "../../lib/i18n";
import { PALETTE_MATIERES, TagPartie } from "../../lib/widgets";
import { patchBadge, type DeckDeListe } from "./regles";

export function EditeurBadge({
  deck,
  onPoser,
  onFermer,
}: {
  readonly deck: DeckDeListe;
  readonly onPoser: (patch: { badge: string | null; badgeCouleur: string | null }) => void;
  readonly onFermer: () => void;
}) {
  const [texte, setTexte] = useState(deck.badge ?? "");
  const [couleur, setCouleur] = useState(deck.badgeCouleur ?? PALETTE_MATIERES[0]!);
  const poser = () => {
    onFermer();
    onPoser(patchBadge(texte, couleur));
  };
  return (
    <div className="badge-editeur">
      <input
        className="badge-champ"
        value={texte}
        autoFocus
        placeholder={traduire("cardio, neuro, pneumo…")}
        onChange={(e) => setTexte(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            poser();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onFermer();
          }
        }}
      />
      <div className="badge-nuancier">
        {PALETTE_MATIERES.map((c) => (
          <button
            key={c}
            type="button"
            className={c === couleur ? "badge-nuance on" : "badge-nuance"}
            style={{ background: c }}
            title={traduire("Couleur du badge")}
            aria-label={traduire("Couleur du badge")}
            aria-pressed={c === couleur}
            onClick={() => setCouleur(c)}
          />
        ))}
      </div>
      <div className="badge-pied">
        <TagPartie nom={texte.trim()} couleur={couleur} />
        <button type="button" className="btn" onClick={poser}>
          {texte.trim() !== "" ? traduire("Poser") : traduire("Retirer")}
        </button>
      </div>
    </div>
  );
}
