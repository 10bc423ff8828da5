// The split of the workshop overlay: one pane takes the whole width; two
// share it at the ratio kept in page storage, set by dragging the separator
// (stored on release) and put back to the middle by a double click.
import { useRef, useState, type ReactNode } from "react";
import { traduire } from "../../lib/i18n";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { CLE_DUO, lireRatio, ratioDuPointeur } from "./regles";

export interface ProprietesDeuxVolets {
  readonly left: ReactNode;
  readonly right?: ReactNode;
}

export function DeuxVolets({ left, right }: ProprietesDeuxVolets) {
  const [ratio, setRatio] = useState(() => lireRatio(lireStockage(CLE_DUO)));
  const boite = useRef<HTMLDivElement | null>(null);
  const tire = useRef<number | null>(null);
  const deux = right !== undefined && right !== null;

  const suivre = (x: number): number => {
    const r = boite.current?.getBoundingClientRect();
    const v = r ? ratioDuPointeur(x, r.left, r.width) : 0.5;
    setRatio(v);
    return v;
  };

  return (
    <div ref={boite} className={deux ? "at-volets at-volets-deux" : "at-volets"} data-ratio={deux ? ratio : 1}>
      <div className="at-volet at-volet-gauche" style={{ flexBasis: deux ? `${ratio * 100}%` : "100%" }}>
        {left}
      </div>
      {deux ? (
        <>
          <div
            className="at-separateur"
            role="separator"
            aria-orientation="vertical"
            aria-label={traduire("Largeur des deux volets")}
            title={traduire("Glisser pour partager la largeur · double-clic pour revenir au milieu")}
            onPointerDown={(e) => {
              if (e.pointerType !== "touch" && e.button !== 0) return;
              e.preventDefault();
              tire.current = e.pointerId;
              e.currentTarget.setPointerCapture?.(e.pointerId);
            }}
            onPointerMove={(e) => {
              if (tire.current === e.pointerId) suivre(e.clientX);
            }}
            onPointerUp={(e) => {
              if (tire.current !== e.pointerId) return;
              tire.current = null;
              ecrireStockage(CLE_DUO, String(suivre(e.clientX)));
            }}
            onPointerCancel={() => (tire.current = null)}
            onDoubleClick={() => {
              setRatio(0.5);
              ecrireStockage(CLE_DUO, "0.5");
            }}
          />
          <div className="at-volet at-volet-droit" style={{ flexBasis: `${(1 - ratio) * 100}%` }}>
            {right}
          </div>
        </>
      ) : null}
    </div>
  );
}
