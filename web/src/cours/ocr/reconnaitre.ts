// Recognition of one PDF page: the page drawn 2480 px wide on white, its
// contrast stretched, handed to the engine as a grey picture, the engine's
// lines turned into the word table, the result stored.
//
// The picture work runs on the window's thread, so it goes by slices of
// rows with a pause between them: a page is about 8.7 million pixels, and the
// window must keep answering the reader who scrolls meanwhile.
import type { PDFDocumentProxy } from "../lecteur/pdf";
import { moteurOcr, type PageMoteur } from "./moteur";
import {
  appliquerEtirement,
  bornesContraste,
  compterLuminances,
  ecrireGris,
  entetePgm,
  LARGEUR_OCR,
  resultatDesLignes,
  tableEtirement,
  type LigneMoteur,
  type ResultatOcr,
} from "./regles";
import type { StockageOcr } from "./stockage";

const PIXELS_PAR_TRANCHE = 600_000;
const pause = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

/** Runs `f` over [0, n) in slices, pausing between them. */
async function parTranches(n: number, f: (debut: number, fin: number) => void): Promise<void> {
  for (let debut = 0; debut < n; debut += PIXELS_PAR_TRANCHE) {
    f(debut, Math.min(n, debut + PIXELS_PAR_TRANCHE));
    if (debut + PIXELS_PAR_TRANCHE < n) await pause();
  }
}

/**
 * The page picture the engine reads: a PGM of the page drawn at 2480 px
 * wide, its contrast stretched unless the page is almost one shade.
 * Answers the picture and its size.
 */
export async function imageDePage(pdf: PDFDocumentProxy, page: number): Promise<{ octets: Uint8Array; largeur: number; hauteur: number }> {
  const p = await pdf.getPage(page);
  const base = p.getViewport({ scale: 1 });
  const viewport = p.getViewport({ scale: LARGEUR_OCR / base.width });
  const canvas = document.createElement("canvas");
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  try {
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx || canvas.width === 0 || canvas.height === 0) throw new Error("canvas indisponible");
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    await p.render({ canvas, canvasContext: ctx, viewport, background: "#fff" }).promise;
    const { width: largeur, height: hauteur } = canvas;
    const px = ctx.getImageData(0, 0, largeur, hauteur).data;
    const n = largeur * hauteur;
    const histogramme = new Uint32Array(256);
    await parTranches(n, (d, f) => compterLuminances(px, d, f, histogramme));
    const bornes = bornesContraste(histogramme, n);
    if (bornes) {
      const table = tableEtirement(bornes.p, bornes.m);
      await parTranches(n, (d, f) => appliquerEtirement(px, d, f, table));
    }
    const entete = entetePgm(largeur, hauteur);
    const octets = new Uint8Array(entete.length + n);
    octets.set(entete);
    await parTranches(n, (d, f) => ecrireGris(px, d, f, octets, entete.length));
    return { octets, largeur, hauteur };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    p.cleanup();
  }
}

function lignesDe(page: PageMoteur): LigneMoteur[] {
  return (page.blocks ?? []).flatMap((b) => b.paragraphs.flatMap((p) => p.lines));
}

export interface OptionsReconnaissance {
  /** Checked before storing: a result that ends after its document's results were forgotten is dropped. */
  garder?(): boolean;
}

/** Recognises a page of a PDF and stores its result (unless `garder` says no). */
export async function reconnaitrePage(
  stockage: StockageOcr,
  pdf: PDFDocumentProxy,
  documentId: string,
  page: number,
  options: OptionsReconnaissance = {},
): Promise<ResultatOcr> {
  const t0 = performance.now();
  const image = await imageDePage(pdf, page);
  const moteur = await moteurOcr();
  const analyse = await moteur.reconnaitre(image.octets);
  const resultat = resultatDesLignes(lignesDe(analyse), image.largeur, image.hauteur);
  if (options.garder?.() ?? true) await stockage.enregistrerOcr(documentId, page, resultat);
  performance.measure("velunara:ocr:page", { start: t0, end: performance.now() });
  return resultat;
}
