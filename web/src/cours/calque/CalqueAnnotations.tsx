// The annotation layer of one page, bottom to top: highlight bands, remark
// anchors (stronger for the active remark), ink strokes and post-its.
//
// Bands, anchors and strokes let the pointer through to the text below,
// except under the eraser: then the whole layer takes the pointer, and each
// press or drag deletes what lies under it (`touchesGomme`). Strokes are
// polylines in a 0–100 box stretched to the page; their width stays in
// screen pixels at any zoom (`non-scaling-stroke`). Texts reach the page as
// text only. Inert (behind the card workshop), post-its are fixed cards and
// the eraser does nothing.
import { memo, useRef, type PointerEvent as PointerEventReact } from "react";
import { traduire } from "../../lib/i18n";
import { couleurTransparente, type Annotation, type PatchAnnotation } from "../annotations";
import { touchesGomme } from "./geometrie";
import { capturer } from "./edition";
import { Postit } from "./Postit";

export const OUTIL_GOMME = "gomme";

export interface ProprietesCalque {
  /** The page's annotations. */
  annotations: readonly Annotation[];
  /** The page box in pixels, when the caller knows it; otherwise measured at each press. */
  page?: { largeur: number; hauteur: number } | null;
  /** The screen's active tool (`gomme` is the eraser). */
  outil?: string | null;
  supprimer(id: string): void;
  modifier(id: string, patch: PatchAnnotation): void;
  remarqueActive?: string | null;
  inert?: boolean;
}

function CalqueAnnotationsBrut({ annotations, page, outil, supprimer, modifier, remarqueActive = null, inert = false }: ProprietesCalque) {
  const racine = useRef<HTMLDivElement | null>(null);
  const gomme = outil === OUTIL_GOMME && !inert;
  const effacees = useRef(new Set<string>());

  function effacer(e: PointerEventReact<HTMLDivElement>): void {
    const el = racine.current;
    if (!gomme || !el) return;
    const cadre = el.getBoundingClientRect();
    const taille = page ?? { largeur: cadre.width, hauteur: cadre.height };
    for (const id of touchesGomme(annotations, { x: e.clientX - cadre.left, y: e.clientY - cadre.top }, taille)) {
      if (effacees.current.has(id)) continue;
      effacees.current.add(id);
      supprimer(id);
    }
  }

  const bandes = annotations.filter((a) => a.kind === "surlignage");
  const remarques = annotations.filter((a) => a.kind === "remarque");
  const traces = annotations.filter((a) => a.kind === "trace");
  const postits = annotations.filter((a) => a.kind === "postit");

  return (
    <div
      ref={racine}
      className={gomme ? "calque-annotations calque-gomme" : "calque-annotations"}
      onPointerDown={
        gomme
          ? (e) => {
              e.preventDefault();
              capturer(e.currentTarget, e.pointerId);
              effacees.current.clear();
              effacer(e);
            }
          : undefined
      }
      onPointerMove={gomme ? (e) => e.buttons !== 0 && effacer(e) : undefined}
    >
      {bandes.map((a) =>
        a.geometrie.rects.map((r, i) => (
          <div
            key={`${a.id}:${i}`}
            className="calque-bande"
            data-annotation={a.id}
            style={{ left: `${r.x}%`, top: `${r.y}%`, width: `${r.l}%`, height: `${r.h}%`, background: couleurTransparente(a.couleur) }}
          />
        )),
      )}
      {remarques.map((a) =>
        a.geometrie.rects.map((r, i) => (
          <div
            key={`${a.id}:${i}`}
            className={a.id === remarqueActive ? "calque-ancre calque-ancre-active" : "calque-ancre"}
            data-annotation={a.id}
            title={a.texte || traduire("Remarque")}
            style={{
              left: `${r.x}%`,
              top: `${r.y}%`,
              width: `${r.l}%`,
              height: `${r.h}%`,
              background: couleurTransparente(a.couleur, a.id === remarqueActive ? 0.7 : 0.4),
              borderBottomColor: a.couleur,
            }}
          />
        )),
      )}
      {traces.length > 0 ? (
        <svg className="calque-encre" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden>
          {traces.map((a) =>
            a.geometrie.traits.map((trait, i) => (
              <polyline
                key={`${a.id}:${i}`}
                data-annotation={a.id}
                points={trait.map((p) => `${p.x},${p.y}`).join(" ")}
                fill="none"
                stroke={a.couleur}
                strokeWidth={a.geometrie.epaisseur}
                strokeLinecap="round"
                strokeLinejoin="round"
                vectorEffect="non-scaling-stroke"
              />
            )),
          )}
        </svg>
      ) : null}
      {postits.map((a) => (
        <Postit key={a.id} annotation={a} inert={inert} gomme={gomme} modifier={modifier} supprimer={supprimer} />
      ))}
    </div>
  );
}

export const CalqueAnnotations = memo(CalqueAnnotationsBrut);
