// A day chart of the analytics block, drawn in plain SVG in a 100 × 100 box
// stretched to its place. Missing values split the series; each piece of two
// or more points is a smoothed curve (with its area when asked), a lone point
// a dot. The pointer or the Left and Right arrows make a day active, which the
// panel reads in its legend.
import type { KeyboardEvent, PointerEvent } from "react";
import { localeIntl } from "../../lib/i18n";
import { courbeLissee } from "./mesures";

export interface ProprietesGraphe {
  readonly jours: readonly string[];
  readonly valeurs: readonly (number | null)[];
  readonly top: number;
  readonly graduations: readonly number[];
  readonly format: (v: number) => string;
  readonly aire: boolean;
  readonly label: string;
  readonly actif: number | null;
  readonly surActif: (i: number | null) => void;
}

/** Day and short month of a day key, without a trailing full stop. */
export function dateCourte(cle: string): string {
  const [a, m, j] = cle.split("-").map(Number) as [number, number, number];
  return new Intl.DateTimeFormat(localeIntl(), { day: "numeric", month: "short" }).format(new Date(a, m - 1, j)).replace(/\.$/, "");
}

export function xDe(k: number, n: number): number {
  return n === 1 ? 50 : (k / (n - 1)) * 100;
}

/** The next active day for an arrow press. */
export function jourSuivant(actif: number | null, n: number, sens: 1 | -1): number | null {
  if (n === 0) return null;
  if (actif === null) return sens === 1 ? 0 : n - 1;
  return Math.min(n - 1, Math.max(0, actif + sens));
}

export function GrapheAnalyse({ jours, valeurs, top, graduations, format, aire, label, actif, surActif }: ProprietesGraphe) {
  const n = valeurs.length;
  const y = (v: number): number => 100 - (v / top) * 100;
  const morceaux: [number, number][][] = [];
  let courant: [number, number][] = [];
  valeurs.forEach((v, k) => {
    if (v === null) {
      if (courant.length) morceaux.push(courant);
      courant = [];
    } else courant.push([xDe(k, n), y(v)]);
  });
  if (courant.length) morceaux.push(courant);
  const pasEtiquette = Math.max(1, Math.round(n / 4));
  const valeurActive = actif === null ? null : (valeurs[actif] ?? null);

  const surPointeur = (e: PointerEvent<HTMLDivElement>): void => {
    const r = e.currentTarget.getBoundingClientRect();
    if (r.width <= 0 || n === 0) return;
    const rel = (e.clientX - r.left) / r.width;
    surActif(Math.min(n - 1, Math.max(0, Math.round(rel * (n - 1)))));
  };
  const surTouche = (e: KeyboardEvent<HTMLDivElement>): void => {
    if (e.key !== "ArrowLeft" && e.key !== "ArrowRight") return;
    e.preventDefault();
    surActif(jourSuivant(actif, n, e.key === "ArrowRight" ? 1 : -1));
  };

  return (
    <div className="ana-graphe">
      <div className="ana-axe" aria-hidden>
        {graduations.map((g) => (
          <span key={g} style={{ bottom: `${(g / top) * 100}%` }}>
            {format(g)}
          </span>
        ))}
      </div>
      <div
        className="ana-zone"
        role="img"
        aria-label={label}
        tabIndex={0}
        onPointerMove={surPointeur}
        onPointerLeave={() => surActif(null)}
        onBlur={() => surActif(null)}
        onKeyDown={surTouche}
      >
        <svg viewBox="0 0 100 100" preserveAspectRatio="none" className="ana-svg">
          {graduations.map((g) => (
            <line key={g} className={g === 0 ? "ana-grille base" : "ana-grille"} x1={0} x2={100} y1={y(g)} y2={y(g)} vectorEffect="non-scaling-stroke" />
          ))}
          {morceaux.map((pts, i) => {
            if (pts.length === 1) return <circle key={i} className="ana-point" cx={pts[0]![0]} cy={pts[0]![1]} r={1.2} />;
            const chemin = courbeLissee(pts);
            return (
              <g key={i}>
                {aire && <path className="ana-aire" d={`${chemin} L${pts[pts.length - 1]![0]},100 L${pts[0]![0]},100 Z`} />}
                <path className="ana-courbe" d={chemin} vectorEffect="non-scaling-stroke" />
              </g>
            );
          })}
          {actif !== null && (
            <line className="ana-repere" x1={xDe(actif, n)} x2={xDe(actif, n)} y1={0} y2={100} vectorEffect="non-scaling-stroke" />
          )}
          {actif !== null && valeurActive !== null && (
            <circle className="ana-curseur" cx={xDe(actif, n)} cy={y(valeurActive)} r={1.6} />
          )}
        </svg>
        <div className="ana-jours" aria-hidden>
          {jours.map((j, k) => (
            <span key={j}>{k % pasEtiquette === 0 ? dateCourte(j) : ""}</span>
          ))}
        </div>
      </div>
    </div>
  );
}
