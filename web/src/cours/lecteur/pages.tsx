// The page stack of a document view: one box per page, marked with its
// number (`data-page`), whose aspect ratio is the page's. Inside each box,
// from bottom to top: the picture (a canvas), the text layer when asked, the
// search-hit layer, the annotation layer, the active tool's layer, and while
// the picture is drawn a small "page {n}…" label. The margin column of
// remarks stands at the page's right.
//
// Memory: only a page within 700 px of the visible area holds a picture, a
// canvas 1600 px wide; a page that leaves that band has its drawing cancelled
// and its canvas emptied to 0 × 0. Text layers are built only when asked.
// The layers of later features (text preparation, annotations, tools, margin
// cards) come in as props.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import { traduire } from "../../lib/i18n";
import type { Rect } from "../annotations/modele";
import { BANDE_VISIBLE, bornerPage, colonneMarge, ECART_PAGES, formatDePage, LARGEUR_DESSIN, pageCourante } from "./geometrie";
import {
  construireCoucheTexte,
  dessinerPage,
  estAnnulation,
  tailleDePage,
  type CoucheTexte,
  type PDFDocumentProxy,
  type PDFPageProxy,
  type RenderTask,
} from "./pdf";
import type { SourceDocument } from "./source";
import { boitesDesPages } from "./zoom";

/** One search hit on a page: its rectangles in page percent, and whether it is the active one. */
export interface TouchePage {
  rects: readonly Rect[];
  active?: boolean;
}

/** What later features put over each page. */
export interface CalquesPage {
  /** The annotation layer of a page. */
  annotations?(page: number): ReactNode;
  /** The layer of the active tool over a page. */
  outil?(page: number): ReactNode;
  /** The margin cards of a page, in the column at its right (or below it in a narrow window). */
  marge?(page: number): ReactNode;
  /** The search hits of a page. */
  touches?(page: number): readonly TouchePage[];
  /**
   * Builds an OCR text layer in the container when the page has no text of
   * its own (the page's height at scale 1 given); answers its number of
   * pieces, or null when the page has no OCR words.
   */
  coucheOcr?(page: number, conteneur: HTMLElement, hauteurPage: number): number | null;
  /**
   * What changes when a page's OCR words arrive or are forgotten, so that
   * this page's text layer is built again (and no other page's).
   */
  versionOcr?(page: number): unknown;
  /**
   * Listens to changes of the OCR words; answers the removal. The same
   * function from one drawing to the next: each page follows its own
   * `versionOcr`, so a recognised page draws itself again and no other.
   */
  ecouterOcr?(rappel: () => void): () => void;
  /** Prepares a built text layer for the selection; answers its undo. */
  preparerTexte?(couche: HTMLElement): () => void;
}

export interface ProprietesPagePdf {
  pdf: PDFDocumentProxy;
  numero: number;
  zone: RefObject<HTMLElement | null>;
  /** Width over height of pages not yet known. */
  formatEstime: number;
  texteDemande?: boolean;
  /** Called with the number of text pieces once a text layer is built (0: the page has no text). */
  surTexte?(page: number, morceaux: number, conteneur: HTMLElement): void;
  calques?: CalquesPage;
}

/** Watches whether an element lies within the 700 px band of the scrolling area. */
function useDansLaBande(element: RefObject<HTMLElement | null>, zone: RefObject<HTMLElement | null>): boolean {
  const [dedans, setDedans] = useState(false);
  useEffect(() => {
    const el = element.current;
    if (!el) return undefined;
    const observateur = new IntersectionObserver((entrees) => setDedans(entrees.some((e) => e.isIntersecting)), {
      root: zone.current,
      rootMargin: `${BANDE_VISIBLE}px 0px ${BANDE_VISIBLE}px 0px`,
    });
    observateur.observe(el);
    return () => observateur.disconnect();
  }, [element, zone]);
  return dedans;
}

const sansEcoute = (): (() => void) => () => undefined;

function CoucheTouches({ touches, zone }: { touches: readonly TouchePage[]; zone: RefObject<HTMLElement | null> }) {
  const active = useRef<HTMLDivElement | null>(null);
  const indexActif = touches.findIndex((t) => t.active);
  useEffect(() => {
    const el = active.current;
    const z = zone.current;
    if (!el || !z) return;
    const r = el.getBoundingClientRect();
    const rz = z.getBoundingClientRect();
    z.scrollTo({ top: z.scrollTop + r.top - rz.top - (z.clientHeight - r.height) / 2, behavior: "smooth" });
  }, [indexActif, touches, zone]);
  return (
    <div className="page-touches" aria-hidden="true">
      {touches.flatMap((t, i) =>
        t.rects.map((r, j) => (
          <div
            key={`${i}-${j}`}
            ref={t.active && j === 0 ? active : undefined}
            className={t.active ? "page-touche page-touche-active" : "page-touche"}
            style={{ left: `${r.x}%`, top: `${r.y}%`, width: `${r.l}%`, height: `${r.h}%` }}
          />
        )),
      )}
    </div>
  );
}

export function PagePdf({ pdf, numero, zone, formatEstime, texteDemande = false, surTexte, calques }: ProprietesPagePdf) {
  const boite = useRef<HTMLDivElement | null>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const conteneurTexte = useRef<HTMLDivElement | null>(null);
  const dansLaBande = useDansLaBande(boite, zone);
  const [page, setPage] = useState<PDFPageProxy | null>(null);
  const [dessin, setDessin] = useState<"aucun" | "en-cours" | "fait">("aucun");

  // The page itself is read only once it comes near: a 500-page file is not read whole to lay out its boxes.
  useEffect(() => {
    if (!dansLaBande || page) return undefined;
    let voulu = true;
    pdf.getPage(numero).then(
      (p) => voulu && setPage(p),
      (erreur: unknown) => console.error("[atelier] page illisible", numero, erreur),
    );
    return () => {
      voulu = false;
    };
  }, [dansLaBande, page, pdf, numero]);

  const taille = page ? tailleDePage(page) : null;
  const format = taille ? formatDePage(taille.largeur, taille.hauteur) : formatEstime;

  useEffect(() => {
    const c = canvas.current;
    if (!c || !page || !dansLaBande || !taille || !(taille.largeur > 0)) return undefined;
    let tache: RenderTask | null = dessinerPage(page, c, LARGEUR_DESSIN / taille.largeur);
    setDessin("en-cours");
    tache.promise.then(
      () => setDessin("fait"),
      (erreur: unknown) => {
        if (!estAnnulation(erreur)) console.error("[atelier] page non dessinée", numero, erreur);
      },
    );
    return () => {
      tache?.cancel();
      tache = null;
      // Leaving the band frees the picture's memory, and the renderer's
      // drawing lists and decoded images of the page (once a cancelled
      // drawing has stopped).
      c.width = 0;
      c.height = 0;
      page.cleanup();
      setDessin("aucun");
    };
    // The size is the page's own: it changes only with the page.
  }, [page, dansLaBande, numero, taille?.largeur]);

  const versionOcr = useSyncExternalStore(calques?.ecouterOcr ?? sansEcoute, () => calques?.versionOcr?.(numero) ?? null);
  useEffect(() => {
    const el = conteneurTexte.current;
    const b = boite.current;
    if (!el || !b || !page || !dansLaBande || !texteDemande || !taille || !(taille.largeur > 0)) return undefined;
    let couche: CoucheTexte | null = null;
    let defaire: (() => void) | null = null;
    // Stops the build when the effect is undone: the text layer adds its
    // pieces as they come, into a container the next build reuses.
    const arret = new AbortController();
    const echelle = () => b.clientWidth / taille.largeur;
    el.style.setProperty("--total-scale-factor", String(echelle()));
    construireCoucheTexte(page, el, echelle(), arret.signal).then(
      (c) => {
        if (arret.signal.aborted) return c.annuler();
        couche = c;
        let morceaux = c.morceaux;
        if (morceaux === 0 && calques?.coucheOcr) {
          el.replaceChildren();
          morceaux = calques.coucheOcr(numero, el, taille.hauteur) ?? 0;
        }
        defaire = calques?.preparerTexte?.(el) ?? null;
        surTexte?.(numero, morceaux, el);
      },
      (erreur: unknown) => {
        if (!estAnnulation(erreur)) console.error("[atelier] texte de la page illisible", numero, erreur);
      },
    );
    const observateur = new ResizeObserver(() => {
      el.style.setProperty("--total-scale-factor", String(echelle()));
      couche?.redimensionner(echelle());
    });
    observateur.observe(b);
    return () => {
      arret.abort();
      observateur.disconnect();
      defaire?.();
      couche?.annuler();
      el.replaceChildren();
    };
    // Layers and callbacks of the workshop are read when the layer is built.
  }, [page, dansLaBande, texteDemande, numero, taille?.largeur, versionOcr]);

  const touches = calques?.touches?.(numero) ?? [];
  return (
    <div className="page-ligne">
      <div ref={boite} className="page-boite" data-page={numero} style={{ aspectRatio: String(format) }}>
        <canvas ref={canvas} className="page-image" width={0} height={0} />
        {texteDemande ? <div ref={conteneurTexte} className="textLayer page-texte" /> : null}
        {touches.length > 0 ? <CoucheTouches touches={touches} zone={zone} /> : null}
        {calques?.annotations?.(numero)}
        {calques?.outil?.(numero)}
        {dessin !== "fait" ? <span className="page-etiquette">{traduire("page {n}…", { n: numero })}</span> : null}
      </div>
      {calques?.marge ? <div className="page-marge">{calques.marge(numero)}</div> : null}
    </div>
  );
}

export interface ProprietesPageImage {
  url: string;
  /** Only the capture tool applies to a picture. */
  outil?: string | null;
  calqueCapture?: ReactNode;
  /** Called with the picture's natural width over height once it is known. */
  surFormat?(format: number): void;
}

/** A picture document as its one page, drawn at most 1600 px wide. */
export function PageImage({ url, outil, calqueCapture, surFormat }: ProprietesPageImage) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [format, setFormat] = useState<number | null>(null);
  const [pret, setPret] = useState(false);
  useEffect(() => {
    let voulu = true;
    const image = new Image();
    image.decoding = "async";
    // Loaded with CORS, so that the canvas it is drawn on can still be cut (captures).
    image.crossOrigin = "anonymous";
    image.onload = () => {
      const c = canvas.current;
      if (!voulu || !c) return;
      const largeur = Math.min(image.naturalWidth, LARGEUR_DESSIN);
      c.width = largeur;
      c.height = Math.round((largeur * image.naturalHeight) / Math.max(1, image.naturalWidth));
      c.getContext("2d")?.drawImage(image, 0, 0, c.width, c.height);
      const f = formatDePage(image.naturalWidth, image.naturalHeight);
      setFormat(f);
      surFormat?.(f);
      setPret(true);
    };
    image.onerror = () => console.error("[atelier] image illisible", url);
    image.src = url;
    return () => {
      voulu = false;
      image.onload = null;
    };
  }, [url]);
  return (
    <div className="page-ligne">
      <div className="page-boite" data-page={1} style={{ aspectRatio: String(format ?? formatDePage(0, 0)) }}>
        <canvas ref={canvas} className="page-image" width={0} height={0} />
        {outil === "capture" ? calqueCapture : null}
        {!pret ? <span className="page-etiquette">{traduire("page {n}…", { n: 1 })}</span> : null}
      </div>
    </div>
  );
}

export interface ProprietesPilePages {
  /** The opened source; null while it is opening. */
  source: SourceDocument | null;
  zone: RefObject<HTMLElement | null>;
  zoom: number;
  outil?: string | null;
  texteDemande?: boolean;
  /** The margin is shown and the document has remarks. */
  margeVisible?: boolean;
  calques?: CalquesPage;
  calqueCapture?: ReactNode;
  surTexte?(page: number, morceaux: number, conteneur: HTMLElement): void;
  /** Called with the current page, once per frame while scrolling. */
  surPageCourante?(page: number): void;
  /** Called with page 1's width over height once known. */
  surFormat?(format: number): void;
}

export function PilePages(props: ProprietesPilePages) {
  const { source, zone, zoom, margeVisible = false, surPageCourante, surFormat } = props;
  const [formatEstime, setFormatEstime] = useState(formatDePage(0, 0));
  const [largeurFenetre, setLargeurFenetre] = useState(() => (typeof window === "undefined" ? 1280 : window.innerWidth));

  useEffect(() => {
    const suivre = () => setLargeurFenetre(window.innerWidth);
    window.addEventListener("resize", suivre);
    return () => window.removeEventListener("resize", suivre);
  }, []);

  // Page 1's format stands for the pages not yet read: most documents have one page size.
  const pdf = source?.genre === "pdf" ? source.pdf : null;
  useEffect(() => {
    if (!pdf) return undefined;
    let voulu = true;
    pdf.getPage(1).then(
      (p) => {
        if (!voulu) return;
        const { largeur, hauteur } = tailleDePage(p);
        const f = formatDePage(largeur, hauteur);
        setFormatEstime(f);
        surFormat?.(f);
      },
      () => undefined,
    );
    return () => {
      voulu = false;
    };
  }, [pdf]);

  useEffect(() => {
    const z = zone.current;
    if (!z || !surPageCourante) return undefined;
    let attente = 0;
    let derniere = 0;
    const calculer = () => {
      attente = 0;
      const n = pageCourante(boitesDesPages(z), z.scrollTop, z.clientHeight);
      if (n !== derniere) {
        derniere = n;
        surPageCourante(n);
      }
    };
    const defilement = () => {
      if (attente === 0) attente = requestAnimationFrame(calculer);
    };
    z.addEventListener("scroll", defilement, { passive: true });
    calculer();
    return () => {
      z.removeEventListener("scroll", defilement);
      if (attente) cancelAnimationFrame(attente);
    };
  }, [zone, surPageCourante, source]);

  if (!source) return <div className="pile-chargement">{traduire("Ouverture du document…")}</div>;

  const colonne = margeVisible ? colonneMarge(largeurFenetre) : null;
  const marge = colonne ? colonne.largeur + colonne.ecart : 0;
  const calques = margeVisible ? props.calques : { ...props.calques, marge: undefined };
  return (
    <div
      className={colonne ? "pile-pages avec-marge" : margeVisible ? "pile-pages marge-dessous" : "pile-pages"}
      style={{
        width: `calc(${zoom * 100}% + ${marge}px)`,
        gap: `${ECART_PAGES}px`,
        ["--largeur-marge" as string]: `${colonne?.largeur ?? 0}px`,
        ["--ecart-marge" as string]: `${colonne?.ecart ?? 0}px`,
      }}
    >
      {source.genre === "image" ? (
        <PageImage url={source.url} outil={props.outil} calqueCapture={props.calqueCapture} surFormat={surFormat} />
      ) : (
        Array.from({ length: source.pages }, (_, i) => (
          <PagePdf
            key={i + 1}
            pdf={source.pdf}
            numero={i + 1}
            zone={zone}
            formatEstime={formatEstime}
            texteDemande={props.texteDemande}
            surTexte={props.surTexte}
            calques={calques}
          />
        ))
      )}
    </div>
  );
}

/** Scrolls a page's box to the top of the area, smoothly; the number is first clamped to the document's pages. */
export function allerALaPage(zone: HTMLElement, page: number, total: number): void {
  const n = bornerPage(page, total);
  const el = zone.querySelector<HTMLElement>(`[data-page="${n}"]`);
  if (!el) return;
  const haut = zone.scrollTop + el.getBoundingClientRect().top - zone.getBoundingClientRect().top;
  zone.scrollTo({ top: haut, behavior: "smooth" });
}

