// The bead chain: a horizontal row of beads joined by links, used for reading
// passes, review histories and re-reading rhythms. A link's length says how
// far apart two beads are: with the relative scale each step takes room in
// proportion to its weight, with the fixed scale a link is 14 + 17 × weight
// pixels. Future beads are joined by dotted links.
import type { ReactNode } from "react";

export interface Maillon {
  readonly cle: string;
  readonly perle: ReactNode;
  readonly titre?: string;
  /** Colour tone of the bead; "neutre" by default. */
  readonly ton?: string;
  readonly futur?: boolean;
  readonly actif?: boolean;
  /** Weight of the link before this bead (1 by default). */
  readonly poids?: number;
  /** Text held by the link before this bead. */
  readonly ecart?: ReactNode;
  /** Label under the bead. */
  readonly dessous?: ReactNode;
  readonly onChoisir?: () => void;
}

/** The weight of a chain link for a distance `x`: √x, between 0 and 6. */
export function poidsLien(x: number): number {
  return Math.min(6, Math.sqrt(Math.max(0, x)));
}

export function Chaine({
  maillons,
  taille = "m",
  label,
  className,
  balise = "ol",
  echelle = "relative",
  note,
}: {
  readonly maillons: readonly Maillon[];
  readonly taille?: string;
  readonly label?: string;
  readonly className?: string;
  readonly balise?: string;
  readonly echelle?: "relative" | "fixe";
  readonly note?: ReactNode;
}) {
  const liste = balise === "ol";
  const classes = ["chn", `chn-${taille}`, `chn-${echelle}`, className ?? ""].filter(Boolean).join(" ");

  const elements = maillons.map((m, i) => {
    const poids = m.poids ?? 1;
    const styleEtape =
      i === 0 ? undefined : echelle === "fixe" ? { flex: "0 0 auto" } : { flexGrow: poids, flexBasis: 0 };
    const classesPerle = ["chn-perle", `ton-${m.ton ?? "neutre"}`, m.futur ? "futur" : "", m.actif ? "on" : ""].filter(Boolean).join(" ");
    const perle = m.onChoisir ? (
      <button type="button" className={classesPerle} title={m.titre} aria-pressed={!!m.actif} onClick={m.onChoisir}>
        {m.perle}
      </button>
    ) : (
      <span className={classesPerle} title={m.titre}>
        {m.perle}
      </span>
    );
    const contenu = (
      <>
        {i > 0 && (
          <span
            className={m.futur ? "chn-lien futur" : "chn-lien"}
            style={echelle === "fixe" ? { width: 14 + 17 * poids } : undefined}
            aria-hidden={m.ecart == null}
          >
            {m.ecart != null && <span className="chn-ecart">{m.ecart}</span>}
          </span>
        )}
        <span className="chn-noeud">
          {perle}
          {m.dessous != null && <span className="chn-dessous">{m.dessous}</span>}
        </span>
      </>
    );
    return liste ? (
      <li key={m.cle} className={i === 0 ? "chn-etape premiere" : "chn-etape"} style={styleEtape}>
        {contenu}
      </li>
    ) : (
      <span key={m.cle} role="listitem" className={i === 0 ? "chn-etape premiere" : "chn-etape"} style={styleEtape}>
        {contenu}
      </span>
    );
  });

  if (liste) {
    return (
      <figure className={classes}>
        <ol className="chn-liste" aria-label={label}>
          {elements}
        </ol>
        {note != null && <figcaption className="chn-note">{note}</figcaption>}
      </figure>
    );
  }
  return (
    <span className={classes}>
      <span className="chn-liste" role="list" aria-label={label}>
        {elements}
      </span>
      {note != null && <span className="chn-note">{note}</span>}
    </span>
  );
}
