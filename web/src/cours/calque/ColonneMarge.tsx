// The margin column of a page: one card per remark, each facing its passage.
// Cards are placed by `placerCartes` (wanted top = the anchor as a share of
// the page box's height, 8 px between cards, 76 px for a card not yet
// measured), again whenever the page box or a card changes size. A card's
// header drags it vertically, which sets the remark's `decalage` (saved past
// 0.1 percent). Hovering or pressing a card makes its remark the active one.
// At 700 px or less the viewer stands the column below the page and the
// cards simply follow each other (stylesheet).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as PointerEventReact } from "react";
import { Check, Crosshair, Trash2, Undo2 } from "lucide-react";
import { traduire } from "../../lib/i18n";
import type { Annotation, PatchAnnotation } from "../annotations";
import { capturer, useEditionTexte } from "./edition";
import { ancreEnCours, decalageTire, placerCartes, SEUIL_DECALAGE } from "./geometrie";
import { MenuType } from "./MenuType";

export type AnnotationRemarque = Extract<Annotation, { kind: "remarque" }>;

export interface ProprietesColonneMarge {
  remarques: readonly AnnotationRemarque[];
  /** The page box's height in pixels, when the caller knows it; otherwise measured beside the column. */
  hauteurPage?: number | null;
  active: string | null;
  setActive(id: string | null): void;
  /** The remark just created: its card opens for editing and is scrolled into view. */
  nouvelle?: string | null;
  /** The remark being given a new passage, or none. */
  reancrage?: string | null;
  demarrerReancrage(id: string | null): void;
  modifier(id: string, patch: PatchAnnotation): void;
  supprimer(id: string): void;
}

/** The height of the page box next to the column, followed through its resizes. */
function useHauteurPage(colonne: React.RefObject<HTMLElement | null>, donnee: number | null | undefined): number {
  const [mesuree, setMesuree] = useState(0);
  useLayoutEffect(() => {
    if (donnee != null) return;
    const boite = colonne.current?.parentElement?.previousElementSibling;
    if (!(boite instanceof HTMLElement)) return;
    setMesuree(boite.getBoundingClientRect().height);
    if (typeof ResizeObserver === "undefined") return;
    const obs = new ResizeObserver(() => setMesuree(boite.getBoundingClientRect().height));
    obs.observe(boite);
    return () => obs.disconnect();
  }, [colonne, donnee]);
  return donnee ?? mesuree;
}

export function ColonneMarge(props: ProprietesColonneMarge) {
  const { remarques, active, setActive, nouvelle = null, reancrage = null, demarrerReancrage, modifier, supprimer } = props;
  const colonne = useRef<HTMLDivElement | null>(null);
  const hauteurPage = useHauteurPage(colonne, props.hauteurPage);
  const [hauteurs, setHauteurs] = useState<ReadonlyMap<string, number>>(new Map());
  const [tire, setTire] = useState<{ id: string; decalage: number } | null>(null);

  const placement = useMemo(
    () =>
      placerCartes(
        remarques.map((r) => ({
          id: r.id,
          voulu: (ancreEnCours(r.geometrie, tire?.id === r.id ? tire.decalage : null) / 100) * hauteurPage,
          hauteur: hauteurs.get(r.id),
        })),
      ),
    [remarques, tire, hauteurPage, hauteurs],
  );

  const mesurer = useCallback(
    (id: string, hauteur: number): void =>
      setHauteurs((avant) => (avant.get(id) === hauteur ? avant : new Map(avant).set(id, hauteur))),
    [],
  );

  // Escape cancels a re-anchoring.
  useEffect(() => {
    if (reancrage === null || !remarques.some((r) => r.id === reancrage)) return;
    const touche = (e: KeyboardEvent): void => {
      if (e.key === "Escape") demarrerReancrage(null);
    };
    document.addEventListener("keydown", touche);
    return () => document.removeEventListener("keydown", touche);
  }, [reancrage, remarques, demarrerReancrage]);

  return (
    <div ref={colonne} className="colonne-marge" style={{ minHeight: `${placement.hauteur}px` }}>
      {remarques.map((r) => (
        <CarteRemarque
          key={r.id}
          remarque={r}
          haut={placement.hauts.get(r.id) ?? 0}
          hauteurPage={hauteurPage}
          active={r.id === active}
          nouvelle={r.id === nouvelle}
          enReancrage={r.id === reancrage}
          setActive={setActive}
          demarrerReancrage={demarrerReancrage}
          modifier={modifier}
          supprimer={supprimer}
          mesurer={mesurer}
          tirer={(decalage) => setTire(decalage === null ? null : { id: r.id, decalage })}
        />
      ))}
    </div>
  );
}

interface ProprietesCarte {
  remarque: AnnotationRemarque;
  haut: number;
  hauteurPage: number;
  active: boolean;
  nouvelle: boolean;
  enReancrage: boolean;
  setActive(id: string | null): void;
  demarrerReancrage(id: string | null): void;
  modifier(id: string, patch: PatchAnnotation): void;
  supprimer(id: string): void;
  mesurer(id: string, hauteur: number): void;
  tirer(decalage: number | null): void;
}

function CarteRemarque(p: ProprietesCarte) {
  const { remarque, haut, hauteurPage, active, nouvelle, enReancrage, setActive, modifier, supprimer, mesurer, tirer } = p;
  const { id, geometrie, couleur, texte, intention } = remarque;
  const carte = useRef<HTMLDivElement | null>(null);
  const glisse = useRef<{ y: number; depart: number; dernier: number } | null>(null);
  const edition = useEditionTexte(
    texte ?? "",
    (t) => modifier(id, { texte: t }),
    () => supprimer(id),
    nouvelle || (texte ?? "") === "",
  );
  const decalage = geometrie.decalage ?? 0;

  useLayoutEffect(() => {
    const el = carte.current;
    if (!el) return;
    mesurer(id, el.offsetHeight);
    if (typeof ResizeObserver === "undefined") return;
    const obs = new ResizeObserver(() => mesurer(id, el.offsetHeight));
    obs.observe(el);
    return () => obs.disconnect();
  }, [id, mesurer]);

  useEffect(() => {
    if (nouvelle) carte.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" });
  }, [nouvelle]);

  function commencer(e: PointerEventReact<HTMLDivElement>): void {
    if ((e.pointerType === "mouse" && e.button !== 0) || (e.target as HTMLElement).closest("button")) return;
    e.preventDefault();
    capturer(e.currentTarget, e.pointerId);
    glisse.current = { y: e.clientY, depart: decalage, dernier: decalage };
  }
  function suivre(e: PointerEventReact<HTMLDivElement>): void {
    const g = glisse.current;
    if (!g) return;
    g.dernier = decalageTire(g.depart, e.clientY - g.y, hauteurPage);
    tirer(g.dernier);
  }
  function finir(e: PointerEventReact<HTMLDivElement>): void {
    const g = glisse.current;
    if (!g) return;
    suivre(e);
    glisse.current = null;
    tirer(null);
    if (Math.abs(g.dernier - g.depart) > SEUIL_DECALAGE) modifier(id, { remarque: { decalage: g.dernier } });
  }

  const garderFocus = (e: PointerEventReact<HTMLButtonElement>): void => e.preventDefault();

  return (
    <div
      ref={carte}
      className={active ? "carte-remarque carte-active" : "carte-remarque"}
      data-annotation={id}
      style={{ top: `${haut}px`, borderColor: couleur }}
      onPointerEnter={() => setActive(id)}
      onPointerDown={() => setActive(id)}
    >
      <div
        className="carte-entete"
        style={{ background: couleur }}
        onPointerDown={commencer}
        onPointerMove={suivre}
        onPointerUp={finir}
        onPointerCancel={() => {
          glisse.current = null;
          tirer(null);
        }}
      >
        <MenuType
          famille="remarque"
          intention={intention}
          couleur={couleur}
          ouvert={() => setActive(id)}
          choisir={(t) => modifier(id, { intention: t.cle, couleur: t.couleur })}
        />
        {edition.edition ? (
          <span className="carte-actions">
            <button type="button" title={traduire("Renoncer (Échap)")} onPointerDown={garderFocus} onClick={edition.renoncer}>
              <Undo2 size={12} aria-hidden /> {traduire("Renoncer")}
            </button>
            <button type="button" onPointerDown={garderFocus} onClick={edition.garder}>
              <Check size={12} aria-hidden /> {traduire("Garder")}
            </button>
          </span>
        ) : (
          <span className="carte-actions">
            {decalage !== 0 ? (
              <button type="button" onClick={() => modifier(id, { remarque: { decalage: 0 } })}>
                {traduire("Remettre en face du passage")}
              </button>
            ) : null}
            <button
              type="button"
              title={traduire("Supprimer cette remarque")}
              aria-label={traduire("Supprimer cette remarque")}
              onClick={() => supprimer(id)}
            >
              <Trash2 size={12} aria-hidden />
            </button>
          </span>
        )}
      </div>
      {enReancrage ? (
        <div className="carte-reancrage" role="status">
          <Crosshair size={12} aria-hidden /> {traduire("Sélectionne le nouveau passage sur la page.")}
          <button type="button" onClick={() => p.demarrerReancrage(null)}>
            {traduire("Annuler")}
          </button>
        </div>
      ) : (
        <button
          type="button"
          className="carte-passage"
          title={traduire("Choisir un autre passage pour cette remarque")}
          onClick={() => p.demarrerReancrage(id)}
        >
          {geometrie.extrait ? `« ${geometrie.extrait} »` : traduire("Choisir le passage…")}
        </button>
      )}
      {edition.edition ? (
        <textarea
          ref={edition.champ}
          className="carte-texte"
          value={edition.brouillon}
          placeholder={traduire("Ta remarque…")}
          maxLength={2000}
          onChange={(e) => edition.setBrouillon(e.target.value)}
          onKeyDown={edition.surTouche}
          onBlur={edition.surSortie}
        />
      ) : (
        <div
          className="carte-texte"
          onPointerDown={(e) => {
            e.preventDefault();
            edition.ouvrir();
          }}
        >
          {texte ? texte : <span className="carte-vide">{traduire("Ta remarque…")}</span>}
        </div>
      )}
    </div>
  );
}
