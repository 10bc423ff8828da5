// Pictures shown large: the frame that fits a container at a zoom, the zoom
// control, and the lightbox in which a card's picture opens.
//
// The frame is the picture's natural size scaled to fit the container
// (the smaller of the two ratios) times the zoom, rounded down, and follows
// the container's size. ⌘/Ctrl + wheel zooms by steps of 1.12; the control
// by steps of 1.25; the zoom stays within 1 … 6.
import { Minus, Plus } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from "react";
import { traduire } from "../../lib/i18n";
import { useUrlImage } from "./OcclusionCard";

export const ZOOM_MIN = 1;
export const ZOOM_MAX = 6;
const PAS_MOLETTE = 1.12;
const PAS_BOUTON = 1.25;

export function bornerZoom(z: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Number.isFinite(z) ? z : ZOOM_MIN));
}

export interface Taille {
  w: number;
  h: number;
}

/** The frame of a picture of natural size `naturel` in a container, at `zoom`. */
export function cadreAjuste(naturel: Taille, conteneur: Taille, zoom: number): Taille {
  if (naturel.w <= 0 || naturel.h <= 0) return { w: 0, h: 0 };
  const echelle = Math.min(conteneur.w / naturel.w, conteneur.h / naturel.h) * zoom;
  return { w: Math.floor(naturel.w * echelle), h: Math.floor(naturel.h * echelle) };
}

export interface ImageZoomable {
  url: string | null;
  naturel: Taille | null;
  cadre: Taille | null;
  zoom: number;
  setZoom: Dispatch<SetStateAction<number>>;
}

/**
 * A picture (an image key or an address) fitted to `conteneur` at a zoom that
 * ⌘/Ctrl + wheel over the container changes. A hook.
 */
export function imageZoomable(source: string | null, conteneur: RefObject<HTMLElement | null>): ImageZoomable {
  const { url } = useUrlImage(source);
  const [naturel, setNaturel] = useState<Taille | null>(null);
  const [boite, setBoite] = useState<Taille | null>(null);
  const [zoom, setZoomBrut] = useState(1);
  const setZoom = useCallback<Dispatch<SetStateAction<number>>>(
    (z) => setZoomBrut((avant) => bornerZoom(typeof z === "function" ? z(avant) : z)),
    [],
  );

  useEffect(() => {
    setNaturel(null);
    if (!url) return;
    let vivant = true;
    const image = new Image();
    image.onload = () => vivant && setNaturel({ w: image.naturalWidth, h: image.naturalHeight });
    image.src = url;
    return () => {
      vivant = false;
    };
  }, [url]);

  useLayoutEffect(() => {
    const el = conteneur.current;
    if (!el) return;
    const mesurer = () => setBoite({ w: el.clientWidth, h: el.clientHeight });
    mesurer();
    if (typeof ResizeObserver === "undefined") return;
    const observateur = new ResizeObserver(mesurer);
    observateur.observe(el);
    return () => observateur.disconnect();
  }, [conteneur]);

  useEffect(() => {
    const el = conteneur.current;
    if (!el) return;
    const molette = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      setZoom((z) => (e.deltaY < 0 ? z * PAS_MOLETTE : z / PAS_MOLETTE));
    };
    el.addEventListener("wheel", molette, { passive: false });
    return () => el.removeEventListener("wheel", molette);
  }, [conteneur, setZoom]);

  const cadre = naturel && boite ? cadreAjuste(naturel, boite, zoom) : null;
  return { url, naturel, cadre, zoom, setZoom };
}

/** Zoom out, the percentage (back to fit), zoom in. */
export function ZoomControl({ zoom, setZoom }: { readonly zoom: number; readonly setZoom: Dispatch<SetStateAction<number>> }) {
  return (
    <div className="zoom-ctrl" onClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        className="icon-btn"
        title={traduire("Dézoomer")}
        aria-label={traduire("Dézoomer")}
        disabled={zoom <= ZOOM_MIN}
        onClick={() => setZoom((z) => z / PAS_BOUTON)}
      >
        <Minus size={14} aria-hidden />
      </button>
      <button type="button" className="zoom-pc" title={traduire("Ajuster à l'écran")} onClick={() => setZoom(1)}>
        {Math.round(zoom * 100)} %
      </button>
      <button
        type="button"
        className="icon-btn"
        title={traduire("Zoomer")}
        aria-label={traduire("Zoomer")}
        disabled={zoom >= ZOOM_MAX}
        onClick={() => setZoom((z) => z * PAS_BOUTON)}
      >
        <Plus size={14} aria-hidden />
      </button>
    </div>
  );
}

/**
 * A picture shown over the page. A click on the backdrop or the picture
 * closes it; Escape is the screen's to handle (it knows what else is open).
 */
export function Visionneuse({ source, onFermer }: { readonly source: string; readonly onFermer: () => void }) {
  const scene = useRef<HTMLDivElement>(null);
  const { url, cadre, zoom, setZoom } = imageZoomable(source, scene);
  return (
    <div className="lightbox" role="presentation" onClick={onFermer}>
      <div className="lightbox-scene" ref={scene}>
        {url && cadre ? <img className="lightbox-image" src={url} alt="" style={{ width: cadre.w, height: cadre.h }} /> : null}
      </div>
      <div className="lightbox-pied">
        <ZoomControl zoom={zoom} setZoom={setZoom} />
        <span className="lightbox-aide">{traduire("Clic ou Échap pour fermer")}</span>
      </div>
    </div>
  );
}
