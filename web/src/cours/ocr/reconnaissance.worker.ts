// The recognition worker: draws a page of a PDF on an OffscreenCanvas, makes
// the grey picture, has Tesseract read it (in engine workers started from
// here) and answers the word table. The window's thread never holds the
// page's pixels nor the engine's analysis.
//
// The engine is single-threaded: a page is cut into horizontal bands where
// it is blank (decoupe.ts), one engine a band, all reading at once, and the
// bands' lines are put back in page coordinates before the word table is
// made, as from one engine reading the whole page. Each band's picture is
// transferred to its engine, not copied.
//
// Pages are served one at a time, in the order asked: a page's canvas and
// picture are about 45 MB (its pixels read 256 rows at a time), and every
// engine is busy with its band of the page meanwhile.
// The last two documents stay open, keyed by address and checked against the
// fingerprint of the window's document, so that a file replaced under the
// same name is opened again rather than read from an older parse.
import { createWorker, OEM } from "tesseract.js";
import { fermerPdf, ouvrirPdf, type PDFDocumentProxy } from "../lecteur/pdf";
import type { DemandeOcr, MessageDeOcr, MessageVersOcr, PageReconnue } from "./moteur";
import { decouperEnBandes, imageDeBande, lignesDeLaPage, profilDesRangs, transfererLesImages } from "./decoupe";
import { appliquerTable, bornesContraste, entetePgm, griserEtCompter, LARGEUR_OCR, lignesDuTsv, resultatDesLignes, tableEtirement } from "./regles";

/**
 * Rows of the page read from the canvas at a time: 256 rows of 2480 pixels
 * are 2.5 MB, where the whole page's pixels are 35 MB a page left to the
 * collector (several pages of them piled up between collections).
 */
const RANGS_PAR_BANDE = 256;

type Moteur = Awaited<ReturnType<typeof createWorker>>;

const DOCUMENTS_OUVERTS = 2;

let moteurs: Promise<Moteur[]> | null = null;
const documents: { adresse: string; pdf: Promise<PDFDocumentProxy> }[] = [];
let file: Promise<unknown> = Promise.resolve();

async function demarrerUnMoteur(base: string): Promise<Moteur> {
  const t = await createWorker("fra", OEM.LSTM_ONLY, {
    workerPath: `${base}worker.min.js`,
    corePath: base,
    langPath: base.replace(/\/$/, ""),
    gzip: true,
    cacheMethod: "none",
    workerBlobURL: false,
    errorHandler: (e: unknown) => console.error("[ocr] moteur :", e),
  });
  transfererLesImages((t as unknown as { worker?: Worker }).worker);
  await t.setParameters({ user_defined_dpi: "300", preserve_interword_spaces: "1" });
  await t.recognize(imageDEchauffement() as unknown as Parameters<Moteur["recognize"]>[0], {}, { tsv: true, text: false });
  return t;
}

/**
 * A small picture of a few dark strokes, read once by each engine as it
 * starts: an engine's code runs slowly until the script engine has compiled
 * it for speed, which its first reading brings about. Without this, the first
 * page after four engines started took each band four to five times as long
 * as at the next pages, 23–28 s in all on a busy machine.
 */
function imageDEchauffement(): ArrayBuffer {
  const largeur = 600;
  const hauteur = 160;
  const entete = entetePgm(largeur, hauteur);
  const octets = new Uint8Array(entete.length + largeur * hauteur).fill(255);
  octets.set(entete);
  for (let x = 40; x < 560; x += 26) for (let y = 50; y < 100; y++) if ((x / 26) % 3 !== 0) octets.fill(0, entete.length + y * largeur + x, entete.length + y * largeur + x + (y % 20 < 6 ? 18 : 5));
  return octets.buffer;
}

/** Starts `nombre` engines at once; a failed start stops those started and is not kept. */
function demarrerMoteurs(base: string, nombre: number): Promise<Moteur[]> {
  moteurs ??= (async () => {
    const departs = Array.from({ length: Math.max(1, nombre) }, () => demarrerUnMoteur(base));
    const resultats = await Promise.allSettled(departs);
    const echec = resultats.find((r): r is PromiseRejectedResult => r.status === "rejected");
    if (echec) {
      for (const r of resultats) if (r.status === "fulfilled") void r.value.terminate();
      throw echec.reason instanceof Error ? echec.reason : new Error(String(echec.reason));
    }
    return resultats.map((r) => (r as PromiseFulfilledResult<Moteur>).value);
  })();
  const m = moteurs;
  m.catch(() => {
    if (moteurs === m) moteurs = null;
  });
  return m;
}

/**
 * The page picture: a PGM of the page drawn at 2480 px wide, its contrast
 * stretched unless the page is almost one shade. Answers the picture, where
 * its grey levels start, its size and whether it was stretched.
 */
export async function imageDePage(
  pdf: PDFDocumentProxy,
  page: number,
): Promise<{ octets: Uint8Array; decalage: number; largeur: number; hauteur: number; etiree: boolean }> {
  const p = await pdf.getPage(page);
  const base = p.getViewport({ scale: 1 });
  const viewport = p.getViewport({ scale: LARGEUR_OCR / base.width });
  const canvas = new OffscreenCanvas(Math.ceil(viewport.width), Math.ceil(viewport.height));
  try {
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    if (!ctx || canvas.width === 0 || canvas.height === 0) throw new Error("canvas indisponible");
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    // The renderer's types name only the element; an OffscreenCanvas offers it all it uses.
    await p.render({ canvas: canvas as unknown as HTMLCanvasElement, canvasContext: ctx as unknown as CanvasRenderingContext2D, viewport, background: "#fff" })
      .promise;
    const { width: largeur, height: hauteur } = canvas;
    const n = largeur * hauteur;
    const entete = entetePgm(largeur, hauteur);
    const octets = new Uint8Array(entete.length + n);
    octets.set(entete);
    const histogramme = new Uint32Array(256);
    for (let y = 0; y < hauteur; y += RANGS_PAR_BANDE) {
      const rangs = Math.min(RANGS_PAR_BANDE, hauteur - y);
      griserEtCompter(ctx.getImageData(0, y, largeur, rangs).data, rangs * largeur, octets, entete.length + y * largeur, histogramme);
    }
    const bornes = bornesContraste(histogramme, n);
    if (bornes) appliquerTable(octets, entete.length, octets.length, tableEtirement(bornes.p, bornes.m));
    return { octets, decalage: entete.length, largeur, hauteur, etiree: bornes !== null };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    p.cleanup();
  }
}

async function documentDe(adresse: string, empreinte: string | null): Promise<PDFDocumentProxy> {
  const i = documents.findIndex((d) => d.adresse === adresse);
  if (i >= 0) {
    const [d] = documents.splice(i, 1);
    const pdf = await d.pdf.catch(() => null);
    if (pdf && pdf.fingerprints[0] === empreinte) {
      documents.unshift(d);
      return pdf;
    }
    fermerPdf(pdf);
  }
  const ouvert = { adresse, pdf: ouvrirPdf(adresse, undefined, "worker") };
  documents.unshift(ouvert);
  for (const d of documents.splice(DOCUMENTS_OUVERTS)) void d.pdf.then(fermerPdf, () => undefined);
  try {
    const pdf = await ouvert.pdf;
    if (pdf.fingerprints[0] !== empreinte) throw new Error("le document a changé depuis son ouverture");
    return pdf;
  } catch (e) {
    const j = documents.indexOf(ouvert);
    if (j >= 0) documents.splice(j, 1);
    throw e;
  }
}

async function reconnaitre(demande: DemandeOcr): Promise<PageReconnue> {
  const m = moteurs;
  if (!m) throw new Error("moteur de reconnaissance non démarré");
  const t0 = performance.now();
  const pdf = await documentDe(demande.adresse, demande.empreinte);
  const image = await imageDePage(pdf, demande.page);
  const engins = await m;
  // A page almost of one shade has no ink to find blank rows by: it stays whole.
  const bandes = image.etiree
    ? decouperEnBandes(profilDesRangs(image.octets, image.decalage, image.largeur, image.hauteur), engins.length)
    : [{ haut: 0, bas: image.hauteur }];
  const t1 = performance.now();
  const bandesMs: number[] = [];
  const lues = await Promise.all(
    bandes.map(async (bande, i) => {
      const { tampon, origine } = imageDeBande(image.octets, image.decalage, image.largeur, bande);
      // The engine's table of words as text: its tree of blocks holds every symbol with its choices,
      // many times the size, built, copied to us and left to the collector at every page.
      const { data } = await engins[i].recognize(tampon as unknown as Parameters<Moteur["recognize"]>[0], {}, { tsv: true, text: false });
      bandesMs[i] = performance.now() - t1;
      return { origine, lignes: lignesDuTsv(data.tsv ?? "") };
    }),
  );
  const resultat = resultatDesLignes(lignesDeLaPage(lues), image.largeur, image.hauteur);
  return { resultat, dessinMs: t1 - t0, moteurMs: performance.now() - t1, bandesMs };
}

self.onmessage = (e: MessageEvent<MessageVersOcr>) => {
  const m = e.data;
  const travail = (): Promise<PageReconnue | true> => ("demarrer" in m ? demarrerMoteurs(m.demarrer, m.moteurs).then(() => true as const) : reconnaitre(m));
  const suite = file.then(travail);
  file = suite.catch(() => undefined);
  suite.then(
    (ok) => self.postMessage({ id: m.id, ok } satisfies MessageDeOcr),
    (erreur: unknown) => self.postMessage({ id: m.id, err: erreur instanceof Error ? erreur.message : String(erreur) } satisfies MessageDeOcr),
  );
};
