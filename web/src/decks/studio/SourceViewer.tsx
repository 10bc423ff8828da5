// The document pane of the card workshop: a course PDF or image (or a file of
// the computer, or a picture pasted or dropped), its annotations read-only,
// and the capture: a rectangle dragged with the mouse or a pen becomes a PNG
// with the annotations burned in. Long PDFs stay light: a page is drawn only
// within 800 px of the visible area, at most 1600 canvas pixels wide, and its
// canvas is emptied when it leaves that band. Pictures load with CORS so that
// the canvases cut from them stay readable.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type PointerEvent as EvenementPointeur, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { listerAnnotations, type Annotation } from "../../cours/annotations";
import { CalqueAnnotations } from "../../cours/calque/CalqueAnnotations";
import { EVENEMENT_CHANGEMENT } from "../../db";
import { imageDuTransfert } from "../../cours/carnetEcrans/images";
import { chargerLecteur, documentUrl } from "../../cours";
import { zoomDePage } from "../../cours/lecteur/zoom";
import type { PDFDocumentProxy, RenderTask } from "../../cours/lecteur/pdf";
import { pluriel, traduire } from "../../lib/i18n";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { burnAnnotations } from "./burn";
import { rectDeCapture, type DocumentMontre, type Rect } from "./regles";

export const CLE_ANNOTATIONS = "corvith.studioAnnotations";
/** Pages are drawn while within this many pixels of the visible area. */
export const BANDE_RENDU = 800;
export const LARGEUR_CANVAS = 1600;
const FORMAT_DEFAUT = 1 / 1.414;

export interface CommandeZoom {
  readonly value: number;
  readonly set: (z: number) => void;
  readonly active: boolean;
  readonly aim: () => void;
}

export interface ProprietesSourceViewer {
  readonly document: DocumentMontre | null;
  readonly onCrop: (png: Blob) => void;
  /** Where the toolbar goes (the type bar's slot); in the pane when absent. */
  readonly barre?: HTMLElement | null;
  /** The editor pane's zoom: the target switch aims the buttons at it or at the document. */
  readonly zoomCartes: CommandeZoom;
}

type Ouverture =
  | { etat: "vide" }
  | { etat: "chargement" }
  | { etat: "erreur"; message: string }
  | { etat: "pdf"; pdf: PDFDocumentProxy }
  | { etat: "image"; url: string };

/** The canvas's cut at `r` (canvas pixels) with the annotations burned in, as a PNG. */
export async function decouperAvecAnnotations(
  source: HTMLCanvasElement | HTMLImageElement,
  taille: { l: number; h: number },
  r: Rect,
  annotations: readonly Annotation[],
  ratio: number,
): Promise<Blob> {
  const c = document.createElement("canvas");
  c.width = r.l;
  c.height = r.h;
  const ctx = c.getContext("2d");
  if (!ctx) throw new Error(traduire("dessin impossible"));
  ctx.drawImage(source, r.x, r.y, r.l, r.h, 0, 0, r.l, r.h);
  burnAnnotations(ctx, annotations, taille, r, ratio);
  const blob = await new Promise<Blob | null>((res) => c.toBlob(res, "image/png"));
  if (!blob) throw new Error(traduire("dessin impossible"));
  return blob;
}

interface ProprietesCapture {
  readonly annotations: readonly Annotation[];
  readonly onCrop: (png: Blob) => void;
  /** The drawn surface of the page (canvas or picture) and its size in its own pixels. */
  readonly surface: () => { el: HTMLCanvasElement | HTMLImageElement; l: number; h: number } | null;
  readonly children: ReactNode;
}

/** A page that takes crops: mouse or pen drag a rectangle, a finger pans, a second pointer cancels. */
function PageCapture({ annotations, onCrop, surface, children }: ProprietesCapture) {
  const boite = useRef<HTMLDivElement | null>(null);
  const trace = useRef<{ id: number; x0: number; y0: number } | null>(null);
  const [rect, setRect] = useState<Rect | null>(null);

  const relatif = (e: { clientX: number; clientY: number }) => {
    const r = boite.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const bas = (e: EvenementPointeur<HTMLDivElement>): void => {
    if (trace.current) {
      // A second pointer cancels.
      trace.current = null;
      setRect(null);
      return;
    }
    if (e.pointerType === "touch" || (e.pointerType === "mouse" && e.button !== 0)) return;
    e.preventDefault();
    const p = relatif(e);
    trace.current = { id: e.pointerId, x0: p.x, y0: p.y };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    setRect({ x: p.x, y: p.y, l: 0, h: 0 });
  };
  const bouge = (e: EvenementPointeur<HTMLDivElement>): void => {
    const t = trace.current;
    if (!t || t.id !== e.pointerId) return;
    const p = relatif(e);
    setRect({ x: t.x0, y: t.y0, l: p.x - t.x0, h: p.y - t.y0 });
  };
  const haut = (e: EvenementPointeur<HTMLDivElement>): void => {
    const t = trace.current;
    if (!t || t.id !== e.pointerId) return;
    trace.current = null;
    setRect(null);
    const p = relatif(e);
    const s = surface();
    const b = boite.current?.getBoundingClientRect();
    if (!s || !b) return;
    const r = rectDeCapture({ x: t.x0, y: t.y0, l: p.x - t.x0, h: p.y - t.y0 }, { l: b.width, h: b.height }, { l: s.l, h: s.h });
    if (!r) return;
    void decouperAvecAnnotations(s.el, { l: s.l, h: s.h }, r, annotations, s.l / b.width).then(onCrop, (err: unknown) =>
      window.alert(traduire("Échec de la capture : {erreur}", { erreur: err instanceof Error ? err.message : String(err) })),
    );
  };
  const vue = rect && {
    left: Math.min(rect.x, rect.x + rect.l),
    top: Math.min(rect.y, rect.y + rect.h),
    width: Math.abs(rect.l),
    height: Math.abs(rect.h),
  };
  return (
    <div
      ref={boite}
      className="sv-capture"
      onPointerDown={bas}
      onPointerMove={bouge}
      onPointerUp={haut}
      onPointerCancel={() => {
        trace.current = null;
        setRect(null);
      }}
    >
      {children}
      {vue ? <div className="sv-rect" style={vue} /> : null}
    </div>
  );
}

/** One PDF page: drawn while near the visible area, emptied when it leaves. */
function PageSource({ pdf, n, zone, annotations, visibles, onCrop }: {
  readonly pdf: PDFDocumentProxy;
  readonly n: number;
  readonly zone: HTMLElement | null;
  readonly annotations: readonly Annotation[];
  readonly visibles: boolean;
  readonly onCrop: (png: Blob) => void;
}) {
  const boite = useRef<HTMLDivElement | null>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [format, setFormat] = useState(FORMAT_DEFAUT);
  const [proche, setProche] = useState(false);
  const [rendu, setRendu] = useState(false);

  useEffect(() => {
    const el = boite.current;
    if (!el || !zone) return undefined;
    const obs = new IntersectionObserver((entrees) => setProche(entrees.some((x) => x.isIntersecting)), {
      root: zone,
      rootMargin: `${BANDE_RENDU}px 0px ${BANDE_RENDU}px 0px`,
    });
    obs.observe(el);
    return () => obs.disconnect();
  }, [zone]);

  const dessinee = useRef<{ cleanup(): unknown } | null>(null);
  useEffect(() => {
    const c = canvas.current;
    if (!c) return undefined;
    if (!proche) {
      // Out of the band: the canvas and the renderer's page give their memory back.
      c.width = 0;
      c.height = 0;
      dessinee.current?.cleanup();
      dessinee.current = null;
      setRendu(false);
      return undefined;
    }
    let tache: RenderTask | null = null;
    let vivant = true;
    setRendu(true);
    void Promise.all([pdf.getPage(n), chargerLecteur()]).then(
      ([page, lecteur]) => {
        if (!vivant) return;
        dessinee.current = page;
        const v = page.getViewport({ scale: 1 });
        setFormat(v.width > 0 ? v.width / v.height : FORMAT_DEFAUT);
        tache = lecteur.dessinerPage(page, c, LARGEUR_CANVAS / v.width);
        tache.promise.then(
          () => vivant && setRendu(false),
          (e: unknown) => {
            if (!lecteur.estAnnulation(e)) console.error("[studio] page non dessinée", e);
            if (vivant) setRendu(false);
          },
        );
      },
      (e: unknown) => console.error("[studio] page illisible", e),
    );
    return () => {
      vivant = false;
      tache?.cancel();
    };
  }, [proche, pdf, n]);

  return (
    <div ref={boite} className="sv-page" data-page={n} style={{ aspectRatio: String(format) }}>
      <PageCapture
        annotations={annotations}
        onCrop={onCrop}
        surface={() => (canvas.current && canvas.current.width > 0 ? { el: canvas.current, l: canvas.current.width, h: canvas.current.height } : null)}
      >
        <canvas ref={canvas} />
        {visibles && annotations.length > 0 ? (
          <CalqueAnnotations annotations={annotations} inert supprimer={() => undefined} modifier={() => undefined} />
        ) : null}
      </PageCapture>
      {rendu ? <span className="sv-rendu">{traduire("Rendu…")}</span> : null}
    </div>
  );
}

const AUCUNE: readonly Annotation[] = [];

function ecouterChangements(rappel: () => void): () => void {
  window.addEventListener(EVENEMENT_CHANGEMENT, rappel);
  return () => window.removeEventListener(EVENEMENT_CHANGEMENT, rappel);
}

/** A course document's annotations, read again at every change event. */
function useAnnotations(documentId: string | null): readonly Annotation[] {
  const lire = useCallback(() => (documentId ? listerAnnotations(documentId) : AUCUNE), [documentId]);
  return useSyncExternalStore(ecouterChangements, lire, lire);
}

export function SourceViewer({ document: doc, onCrop, barre, zoomCartes }: ProprietesSourceViewer) {
  const zone = useRef<HTMLDivElement | null>(null);
  const [elZone, setElZone] = useState<HTMLDivElement | null>(null);
  const [ouverture, setOuverture] = useState<Ouverture>({ etat: "vide" });
  const [colle, setColle] = useState<string | null>(null);
  const [visibles, setVisibles] = useState(() => lireStockage(CLE_ANNOTATIONS) !== "0");
  const { zoom, setZoom } = zoomDePage(zone, 1);
  const poserZone = useCallback((el: HTMLDivElement | null) => {
    zone.current = el;
    setElZone(el);
  }, []);
  const image = useRef<HTMLImageElement | null>(null);
  const cours = doc && !doc.fichier ? doc.id : null;
  const annotations = useAnnotations(colle ? null : cours);
  const parPage = useMemo(() => {
    const m = new Map<number, Annotation[]>();
    for (const a of annotations) {
      const l = m.get(a.page);
      if (l) l.push(a);
      else m.set(a.page, [a]);
    }
    return m;
  }, [annotations]);

  // Another document drops the pasted picture and opens its own source.
  useEffect(() => {
    setColle(null);
    if (!doc) return setOuverture({ etat: "vide" });
    let vivant = true;
    let pdf: PDFDocumentProxy | null = null;
    let fermer: ((p: PDFDocumentProxy | null) => void) | null = null;
    let blob: string | null = null;
    setOuverture({ etat: "chargement" });
    void (async () => {
      let url: string;
      if (doc.fichier) url = blob = URL.createObjectURL(doc.fichier);
      else url = await documentUrl({ id: doc.id });
      if (doc.kind === "image") return { etat: "image" as const, url };
      if (doc.kind !== "pdf") throw new Error(traduire("Ce document n'est ni un PDF ni une image."));
      const lecteur = await chargerLecteur();
      fermer = lecteur.fermerPdf;
      pdf = await lecteur.ouvrirPdf(url);
      if (!vivant) fermer(pdf);
      return { etat: "pdf" as const, pdf };
    })().then(
      (o) => vivant && setOuverture(o),
      (e: unknown) => vivant && setOuverture({ etat: "erreur", message: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      vivant = false;
      fermer?.(pdf);
      if (blob) URL.revokeObjectURL(blob);
    };
  }, [doc]);

  useEffect(() => {
    if (!colle) return undefined;
    return () => URL.revokeObjectURL(colle);
  }, [colle]);

  const prendreImage = useCallback((f: File | null): boolean => {
    if (!f) return false;
    setColle(URL.createObjectURL(f));
    return true;
  }, []);

  const basculer = (): void => {
    setVisibles((v) => {
      ecrireStockage(CLE_ANNOTATIONS, v ? "0" : "1");
      return !v;
    });
  };

  const n = annotations.length;
  const pages = ouverture.etat === "pdf" && !colle ? ouverture.pdf.numPages : 0;
  const zoomPoly: CommandeZoom = { value: zoom, set: setZoom, active: !zoomCartes.active, aim: () => undefined };
  const cible = zoomCartes.active ? zoomCartes : zoomPoly;
  const [min, max] = zoomCartes.active ? [0.7, 2] : [0.5, 3];
  const pas = (sens: 1 | -1) => cible.set(Math.round(Math.min(max, Math.max(min, cible.value + sens * 0.15)) * 100) / 100);

  const outils = (
    <div className="sv-outils">
      {pages > 1 ? <span className="sv-pages">{pluriel(pages, "{n} page", "{n} pages")}</span> : null}
      {cours && !colle ? (
        <button type="button" className="sv-annotations" aria-pressed={visibles} onClick={basculer}>
          {visibles ? traduire("Masquer les annotations du cours ({n})", { n }) : traduire("Afficher les annotations du cours ({n})", { n })}
        </button>
      ) : null}
      <span className="seg sv-cible" role="group">
        <button type="button" className={!zoomCartes.active ? "seg-item on" : "seg-item"} aria-pressed={!zoomCartes.active} title={traduire("Les boutons de zoom agissent sur le poly")} onClick={() => zoomCartes.active && zoomCartes.aim()}>
          {traduire("Poly")}
        </button>
        <button type="button" className={zoomCartes.active ? "seg-item on" : "seg-item"} aria-pressed={zoomCartes.active} title={traduire("Les boutons de zoom agissent sur la rédaction des cartes")} onClick={() => !zoomCartes.active && zoomCartes.aim()}>
          {traduire("Cartes")}
        </button>
      </span>
      <span className="sv-zoom">
        <button type="button" title={traduire("Réduire")} aria-label={traduire("Réduire")} onClick={() => pas(-1)}>
          −
        </button>
        <button type="button" title={traduire("Réinitialiser le zoom")} onClick={() => cible.set(1)}>
          {Math.round(cible.value * 100)} %
        </button>
        <button type="button" title={traduire("Agrandir")} aria-label={traduire("Agrandir")} onClick={() => pas(1)}>
          +
        </button>
      </span>
      <span className="sv-indice">{traduire("Doigt : naviguer · Pencil ou souris : tirer un rectangle pour capturer")}</span>
    </div>
  );

  let contenu: ReactNode;
  if (colle || ouverture.etat === "image") {
    const url = colle ?? (ouverture.etat === "image" ? ouverture.url : "");
    const lesAnnotations = colle || !visibles ? AUCUNE : (parPage.get(1) ?? AUCUNE);
    contenu = (
      <div className="sv-page sv-page-image" data-page={1}>
        <PageCapture
          annotations={colle ? AUCUNE : (parPage.get(1) ?? AUCUNE)}
          onCrop={onCrop}
          surface={() => {
            const i = image.current;
            return i && i.naturalWidth > 0 ? { el: i, l: i.naturalWidth, h: i.naturalHeight } : null;
          }}
        >
          <img ref={image} src={url} crossOrigin="anonymous" alt="" draggable={false} style={{ maxWidth: `${LARGEUR_CANVAS}px` }} />
          {lesAnnotations.length > 0 ? <CalqueAnnotations annotations={lesAnnotations} inert supprimer={() => undefined} modifier={() => undefined} /> : null}
        </PageCapture>
      </div>
    );
  } else if (ouverture.etat === "pdf") {
    contenu = Array.from({ length: ouverture.pdf.numPages }, (_, i) => (
      <PageSource key={i + 1} pdf={ouverture.pdf} n={i + 1} zone={elZone} annotations={parPage.get(i + 1) ?? AUCUNE} visibles={visibles} onCrop={onCrop} />
    ));
  } else if (ouverture.etat === "erreur") {
    contenu = <p className="sv-erreur" role="alert">{`⚠ ${ouverture.message}`}</p>;
  } else if (ouverture.etat === "chargement") {
    contenu = <p className="muted">{traduire("Chargement…")}</p>;
  } else {
    contenu = (
      <p className="sv-vide">
        {traduire("Choisis un poly dans la barre du haut,{br}ou colle / dépose une image ici.", { br: "\n" })}
      </p>
    );
  }

  return (
    <div
      className="sv"
      onPaste={(e) => {
        if (prendreImage(imageDuTransfert(e.clipboardData))) e.preventDefault();
      }}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        if (prendreImage(imageDuTransfert(e.dataTransfer))) e.preventDefault();
      }}
      tabIndex={-1}
    >
      {barre ? createPortal(outils, barre) : outils}
      <div
        className="sv-zone"
        ref={poserZone}
      >
        <div className="sv-pile" style={{ width: `${zoom * 100}%` }}>
          {contenu}
        </div>
      </div>
    </div>
  );
}
