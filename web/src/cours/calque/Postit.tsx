// A post-it on the page: a box at its percent position in its colour, a
// header to move it (the type menu, and "Renoncer" / "Garder" while editing,
// else its delete button), its text, and a corner to resize it. A move or a
// resize is kept inside the page and saved on release past 0.2 percent.
// Inert (behind the card workshop), it is a fixed card with no controls.
import { useRef, useState, type PointerEvent as PointerEventReact } from "react";
import { Check, Trash2, Undo2 } from "lucide-react";
import { traduire } from "../../lib/i18n";
import type { Annotation, Rect } from "../annotations";
import type { PatchAnnotation } from "../annotations";
import { capturer, useEditionTexte } from "./edition";
import { boiteChangee, deplacerBoite, redimensionnerBoite } from "./geometrie";
import { MenuType } from "./MenuType";

type AnnotationPostit = Extract<Annotation, { kind: "postit" }>;

export interface ProprietesPostit {
  annotation: AnnotationPostit;
  inert?: boolean;
  /** The eraser is active: the post-it does not move. */
  gomme?: boolean;
  modifier(id: string, patch: PatchAnnotation): void;
  supprimer(id: string): void;
}

interface Glisse {
  mode: "deplacer" | "redimensionner";
  depart: Rect;
  x: number;
  y: number;
  largeur: number;
  hauteur: number;
}

export function Postit({ annotation, inert = false, gomme = false, modifier, supprimer }: ProprietesPostit) {
  const { id, geometrie, couleur, texte, intention } = annotation;
  const racine = useRef<HTMLDivElement | null>(null);
  const glisse = useRef<Glisse | null>(null);
  const [boiteTiree, setBoiteTiree] = useState<Rect | null>(null);
  const edition = useEditionTexte(
    texte ?? "",
    (t) => modifier(id, { texte: t }),
    () => supprimer(id),
    !inert && (texte ?? "") === "",
  );
  const boite = boiteTiree ?? geometrie.boite;

  function commencer(mode: Glisse["mode"], e: PointerEventReact<HTMLElement>): void {
    if (inert || gomme || (e.pointerType === "mouse" && e.button !== 0)) return;
    const page = racine.current?.parentElement?.getBoundingClientRect();
    if (!page || page.width <= 0 || page.height <= 0) return;
    e.preventDefault();
    e.stopPropagation();
    capturer(e.currentTarget, e.pointerId);
    glisse.current = { mode, depart: geometrie.boite, x: e.clientX, y: e.clientY, largeur: page.width, hauteur: page.height };
  }

  function suivre(e: PointerEventReact<HTMLElement>): Rect | null {
    const g = glisse.current;
    if (!g) return null;
    const dx = ((e.clientX - g.x) / g.largeur) * 100;
    const dy = ((e.clientY - g.y) / g.hauteur) * 100;
    const nouvelle = g.mode === "deplacer" ? deplacerBoite(g.depart, dx, dy) : redimensionnerBoite(g.depart, dx, dy);
    setBoiteTiree(nouvelle);
    return nouvelle;
  }

  function finir(e: PointerEventReact<HTMLElement>): void {
    const g = glisse.current;
    if (!g) return;
    const nouvelle = suivre(e);
    glisse.current = null;
    setBoiteTiree(null);
    if (nouvelle && boiteChangee(g.depart, nouvelle)) modifier(id, { boite: nouvelle });
  }

  const poignee = {
    onPointerMove: (e: PointerEventReact<HTMLElement>) => void suivre(e),
    onPointerUp: finir,
    onPointerCancel: () => {
      glisse.current = null;
      setBoiteTiree(null);
    },
  };

  return (
    <div
      ref={racine}
      className={inert ? "postit postit-inerte" : "postit"}
      data-annotation={id}
      style={{ left: `${boite.x}%`, top: `${boite.y}%`, width: `${boite.l}%`, height: `${boite.h}%`, background: couleur }}
    >
      {inert ? null : (
        <div className="postit-entete" onPointerDown={(e) => commencer("deplacer", e)} {...poignee}>
          <MenuType famille="postit" intention={intention} couleur={couleur} choisir={(t) => modifier(id, { intention: t.cle, couleur: t.couleur })} />
          {edition.edition ? (
            <span className="postit-actions">
              <button type="button" title={traduire("Renoncer (Échap)")} onPointerDown={(e) => e.preventDefault()} onClick={edition.renoncer}>
                <Undo2 size={12} aria-hidden /> {traduire("Renoncer")}
              </button>
              <button type="button" onPointerDown={(e) => e.preventDefault()} onClick={edition.garder}>
                <Check size={12} aria-hidden /> {traduire("Garder")}
              </button>
            </span>
          ) : (
            <button
              type="button"
              className="postit-supprimer"
              title={traduire("Supprimer ce post-it")}
              aria-label={traduire("Supprimer ce post-it")}
              onPointerDown={(e) => e.stopPropagation()}
              onClick={() => supprimer(id)}
            >
              <Trash2 size={12} aria-hidden />
            </button>
          )}
        </div>
      )}
      {edition.edition && !inert ? (
        <textarea
          ref={edition.champ}
          className="postit-texte"
          value={edition.brouillon}
          placeholder={traduire("Ta note…")}
          maxLength={2000}
          onChange={(e) => edition.setBrouillon(e.target.value)}
          onKeyDown={edition.surTouche}
          onBlur={edition.surSortie}
        />
      ) : (
        <div
          className="postit-texte"
          onPointerDown={
            inert || gomme
              ? undefined
              : (e) => {
                  e.preventDefault();
                  edition.ouvrir();
                }
          }
        >
          {texte ? texte : <span className="postit-vide">{traduire("Ta note…")}</span>}
        </div>
      )}
      {inert ? null : (
        <span
          className="postit-coin"
          title={traduire("Redimensionner")}
          onPointerDown={(e) => commencer("redimensionner", e)}
          {...poignee}
        />
      )}
    </div>
  );
}
