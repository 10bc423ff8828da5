// Small tags naming where an item belongs: its subject (with the subject's
// colour) and, where lists show it, its part.
import { traduire } from "../i18n";

/** A subject tag; without a name it reads "Sans matière". */
export function TagMatiere({ nom, couleur, second }: { readonly nom?: string | null; readonly couleur?: string | null; readonly second?: string | null }) {
  if (!nom) {
    return (
      <span className="rng-tag rng-tag-sans" title={traduire("Non rattaché à une matière")}>
        <span className="rng-tag-point" aria-hidden />
        {traduire("Sans matière")}
      </span>
    );
  }
  return (
    <span className="rng-tag" title={traduire("Matière : {nom}", { nom })}>
      <span className="rng-tag-point" style={couleur ? { background: couleur } : undefined} aria-hidden />
      <span className="rng-tag-nom">{nom}</span>
      {second ? (
        <>
          <span className="rng-tag-sep" aria-hidden>
            /
          </span>
          <span className="rng-tag-second">{second}</span>
        </>
      ) : null}
    </span>
  );
}

/** A part tag; nothing without a name. */
export function TagPartie({ nom, couleur }: { readonly nom?: string | null; readonly couleur?: string | null }) {
  if (!nom) return null;
  return (
    <span className="rng-tag rng-tag-partie" title={traduire("Partie : {nom}", { nom })}>
      <span className="rng-tag-point" style={couleur ? { background: couleur } : undefined} aria-hidden />
      <span className="rng-tag-nom">{nom}</span>
    </span>
  );
}
