// The one module that opens and disposes PDF documents (pdfjs-dist).
//
// Course PDFs are untrusted and run beside the command bridge, so every
// opening uses the same locked options: no evaluated code (`isEvalSupported`
// off), no scripting, no XFA forms, and no annotation or link layer is ever
// built (pages are drawn on a canvas; the text layer is made of text nodes).
// The worker, character maps, standard fonts, colour profiles and decoders
// ship with the program under /pdfjs/ and the worker's own asset address:
// nothing is fetched from outside.
//
// Reading is by ranges of 64 KiB with no background fetching (see octets.ts),
// so a 50 MB file shows its first page after reading little more than what
// that page needs.
import {
  AnnotationMode,
  getDocument,
  GlobalWorkerOptions,
  PDFDataRangeTransport,
  PDFWorker,
  RenderingCancelledException,
  TextLayer,
  type PDFDocumentProxy,
  type PDFPageProxy,
  type RenderTask,
} from "pdfjs-dist";
import adresseWorker from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import { traduire } from "../../lib/i18n";
import { noterAdresse } from "./adresses";
import { ouvrirOctets, TAILLE_MORCEAU, type Lecteur, type SourceOctets } from "./octets";

export type { PDFDocumentProxy, PDFPageProxy, RenderTask };

GlobalWorkerOptions.workerSrc = adresseWorker;

const FICHIERS = "/pdfjs/";

// One worker for every document of the page: starting one (a 1.2 MB script)
// for each opening cost more than drawing the first page. It holds its own
// script heap and the parsed files' caches, which the page would keep after
// its documents are closed: once none has been open for
// `REPOS_WORKER_MS`, it is ended, and the next opening starts another. The
// delay spares the restart to the library's screens, which open and close
// thumbnails and documents one after another.
let worker: PDFWorker | null = null;
let documentsSurWorker = 0;
let finDeRepos: ReturnType<typeof setTimeout> | null = null;
/** How long the page's worker outlives its last document. */
export const REPOS_WORKER_MS = 10_000;

/** The shared worker, for one more document; `rendre` (once) when that one is closed. */
function prendreWorker(): { worker: PDFWorker; rendre: () => void } {
  if (finDeRepos !== null) {
    clearTimeout(finDeRepos);
    finDeRepos = null;
  }
  if (!worker || worker.destroyed) worker = new PDFWorker();
  documentsSurWorker += 1;
  let rendu = false;
  const rendre = (): void => {
    if (rendu) return;
    rendu = true;
    documentsSurWorker -= 1;
    if (documentsSurWorker > 0) return;
    finDeRepos = setTimeout(() => {
      finDeRepos = null;
      if (documentsSurWorker > 0 || !worker) return;
      worker.destroy();
      worker = null;
    }, REPOS_WORKER_MS);
  };
  return { worker, rendre };
}

/** Counts of what the renderer read, for the benchmarks and the end-to-end checks. */
export const lectures = { requetes: 0, octets: 0 };

class TransportPlages extends PDFDataRangeTransport {
  private ferme = false;
  /** Called when a read fails: the renderer has no error path for ranges and would wait forever. */
  surEchec: (() => void) | null = null;
  constructor(private readonly source: SourceOctets) {
    super(source.taille, source.debut, false);
  }
  override requestDataRange(debut: number, fin: number): void {
    lectures.requetes += 1;
    this.source.lire(debut, fin).then(
      (octets) => {
        lectures.octets += octets.length;
        if (!this.ferme) this.onDataRange(debut, octets);
      },
      (erreur: unknown) => {
        console.error("[atelier] lecture du PDF impossible", debut, fin, erreur);
        if (!this.ferme) this.surEchec?.();
      },
    );
  }
  override abort(): void {
    this.ferme = true;
  }
}

function enErreurLisible(erreur: unknown): Error {
  const nom = (erreur as { name?: unknown } | null)?.name;
  if (nom === "PasswordException") {
    return new Error(traduire("Ce PDF est protégé par un mot de passe : Velunara ne peut pas l'ouvrir."));
  }
  if (nom === "InvalidPDFException" || nom === "UnknownErrorException" || nom === "FormatError") {
    return new Error(traduire("document illisible"));
  }
  return erreur instanceof Error ? erreur : new Error(traduire("document illisible"));
}

/**
 * Where a document is drawn. In the window the renderer's parser runs in the
 * page's shared worker and canvases are elements. In a worker of ours there
 * is no DOM: the parser gets a worker of its own (the renderer's parser,
 * loaded into our worker, would take over our worker's messages), canvases are
 * `OffscreenCanvas`, the filters that need SVG are left out (transfer
 * functions, luminosity masks and high-contrast colours: a page using them
 * is drawn without those effects), and
 * embedded fonts go to the worker's own font set, or are drawn as outlines
 * where the worker has none.
 */
export type LieuDeDessin = "fenetre" | "worker";

class CanvasHorsEcran {
  create(largeur: number, hauteur: number): { canvas: OffscreenCanvas; context: OffscreenCanvasRenderingContext2D | null } {
    if (largeur <= 0 || hauteur <= 0) throw new Error("Invalid canvas size");
    const canvas = new OffscreenCanvas(largeur, hauteur);
    return { canvas, context: canvas.getContext("2d", { willReadFrequently: true }) };
  }
  reset(c: { canvas: OffscreenCanvas | null }, largeur: number, hauteur: number): void {
    if (!c.canvas) throw new Error("Canvas is not specified");
    if (largeur <= 0 || hauteur <= 0) throw new Error("Invalid canvas size");
    c.canvas.width = largeur;
    c.canvas.height = hauteur;
  }
  destroy(c: { canvas: OffscreenCanvas | null; context: unknown }): void {
    if (!c.canvas) throw new Error("Canvas is not specified");
    c.canvas.width = 0;
    c.canvas.height = 0;
    c.canvas = null;
    c.context = null;
  }
}

class FiltresSansSvg {
  addFilter(): string {
    return "none";
  }
  addHCMFilter(): string {
    return "none";
  }
  addAlphaFilter(): string {
    return "none";
  }
  addLuminosityFilter(): string {
    return "none";
  }
  addHighlightHCMFilter(): string {
    return "none";
  }
  destroy(): void {}
}

/** The renderer's options that depend on where the document is drawn. */
function optionsDuLieu(lieu: LieuDeDessin): { options: Record<string, unknown>; fin: () => void } {
  if (lieu === "fenetre") {
    const { worker: partage, rendre } = prendreWorker();
    return { options: { worker: partage }, fin: rendre };
  }
  const parseur = new Worker(adresseWorker, { type: "module" });
  const polices = (self as { fonts?: FontFaceSet }).fonts;
  return {
    options: {
      worker: PDFWorker.create({ port: parseur }),
      CanvasFactory: CanvasHorsEcran,
      FilterFactory: FiltresSansSvg,
      ownerDocument: polices ? { fonts: polices } : undefined,
      disableFontFace: !polices,
      // Character maps and fonts are fetched by our worker itself (the default test reads `document`).
      useWorkerFetch: false,
    },
    fin: () => parseur.terminate(),
  };
}

/**
 * A PDF document opened from a page address, with the locked options, drawn
 * in the window or in a worker of ours (`lieu`). Destroy it with `fermerPdf`.
 */
export async function ouvrirPdf(adresse: string, lecteur?: Lecteur, lieu: LieuDeDessin = "fenetre"): Promise<PDFDocumentProxy> {
  let source: SourceOctets;
  try {
    source = await ouvrirOctets(adresse, lecteur);
  } catch (erreur) {
    throw enErreurLisible(erreur);
  }
  lectures.requetes += 1;
  lectures.octets += source.debut.length;
  if (source.taille === 0) throw new Error(traduire("document illisible"));
  const transport = new TransportPlages(source);
  const { options, fin } = optionsDuLieu(lieu);
  const tache = getDocument({
    ...options,
    range: transport,
    length: source.taille,
    rangeChunkSize: TAILLE_MORCEAU,
    disableAutoFetch: true,
    // Streaming has no meaning with a range transport: every read is a range.
    disableStream: true,
    isEvalSupported: false,
    enableXfa: false,
    cMapUrl: `${FICHIERS}cmaps/`,
    cMapPacked: true,
    standardFontDataUrl: `${FICHIERS}standard_fonts/`,
    wasmUrl: `${FICHIERS}wasm/`,
    iccUrl: `${FICHIERS}iccs/`,
    useSystemFonts: false,
    stopAtErrors: false,
  });
  // A file that can no longer be read (moved, removed) ends the document instead of leaving it waiting.
  transport.surEchec = () => void tache.destroy();
  // No `onPassword`: a password PDF then fails with a PasswordException instead of waiting.
  try {
    const pdf = await tache.promise;
    noterAdresse(pdf, adresse);
    finDuLieu.set(pdf, fin);
    return pdf;
  } catch (erreur) {
    void tache.destroy().finally(fin);
    throw enErreurLisible(erreur);
  }
}

const finDuLieu = new WeakMap<PDFDocumentProxy, () => void>();

export function fermerPdf(pdf: PDFDocumentProxy | null | undefined): void {
  if (pdf) void pdf.destroy().catch(() => undefined).finally(finDuLieu.get(pdf));
}

/** The size of a page at scale 1 (its rendered page box, rotation applied). */
export function tailleDePage(page: PDFPageProxy): { largeur: number; hauteur: number } {
  const v = page.getViewport({ scale: 1 });
  return { largeur: v.width, hauteur: v.height };
}

/** Rounded up, but 1600.0000001 (a scale's floating-point error) stays 1600. */
export function arrondiHaut(v: number): number {
  return Math.ceil(Math.round(v * 1000) / 1000);
}

/**
 * Draws a page on a canvas at a scale, the canvas taking the rounded-up size
 * of the scaled page. Answers the drawing task (cancel it to stop).
 */
export function dessinerPage(page: PDFPageProxy, canvas: HTMLCanvasElement, echelle: number): RenderTask {
  const viewport = page.getViewport({ scale: echelle });
  canvas.width = arrondiHaut(viewport.width);
  canvas.height = arrondiHaut(viewport.height);
  return page.render({ canvas, viewport, annotationMode: AnnotationMode.ENABLE });
}

/** A drawing or a text layer stopped on purpose, not a fault of the file. */
export function estAnnulation(erreur: unknown): boolean {
  const nom = (erreur as { name?: unknown } | null)?.name;
  return erreur instanceof RenderingCancelledException || nom === "RenderingCancelledException" || nom === "AbortException";
}

export interface CoucheTexte {
  /** Number of text pieces built. */
  readonly morceaux: number;
  /** Lays the pieces out again for a new box width (pixels per unit of the page at scale 1). */
  redimensionner(echelle: number): void;
  annuler(): void;
}

/**
 * Builds the renderer's text layer of a page into a container, from the
 * page's text stream; every piece is a text node. The pieces are added as
 * the stream brings them: once `arret` is aborted no more are added (the
 * promise then rejects with a cancellation), so a container emptied for a
 * new build never gets the old build's text as well.
 */
export async function construireCoucheTexte(
  page: PDFPageProxy,
  conteneur: HTMLElement,
  echelle: number,
  arret?: AbortSignal,
): Promise<CoucheTexte> {
  const couche = new TextLayer({
    textContentSource: page.streamTextContent(),
    container: conteneur,
    viewport: page.getViewport({ scale: echelle }),
  });
  const rendu = couche.render();
  const annuler = (): void => couche.cancel();
  if (arret?.aborted) annuler();
  arret?.addEventListener("abort", annuler, { once: true });
  try {
    await rendu;
  } finally {
    arret?.removeEventListener("abort", annuler);
  }
  return {
    morceaux: couche.textDivs.length,
    redimensionner: (nouvelle) => couche.update({ viewport: page.getViewport({ scale: nouvelle }) }),
    annuler: () => couche.cancel(),
  };
}
