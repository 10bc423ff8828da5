// Recognition of one PDF page: the page drawn 2480 px wide on white, its
// contrast stretched, handed to the engine as a grey picture, the engine's
// lines turned into the word table, the result stored.
//
// The window's thread only asks and stores: drawing the page, reading its
// 8.7 million pixels, the grey picture and the engine's analysis all happen
// in the recognition worker (reconnaissance.worker.ts), which answers the
// word table alone.
import { adresseDuPdf } from "../lecteur/adresses";
import type { PDFDocumentProxy } from "../lecteur/pdf";
import { moteurOcr } from "./moteur";
import type { ResultatOcr } from "./regles";
import type { StockageOcr } from "./stockage";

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
  const adresse = adresseDuPdf(pdf);
  if (adresse === null) throw new Error("adresse du document inconnue");
  const moteur = await moteurOcr();
  const lue = await moteur.reconnaitre({ adresse, empreinte: pdf.fingerprints[0], page });
  const fin = performance.now();
  // Measures the benchmarks read: the worker's own steps, placed at the end of the page.
  performance.measure("velunara:ocr:dessin", { start: fin - lue.moteurMs - lue.dessinMs, duration: lue.dessinMs });
  performance.measure("velunara:ocr:moteur", { start: fin - lue.moteurMs, duration: lue.moteurMs });
  for (const ms of lue.bandesMs ?? []) performance.measure("velunara:ocr:bande", { start: fin - lue.moteurMs, duration: ms });
  const te = performance.now();
  if (options.garder?.() ?? true) await stockage.enregistrerOcr(documentId, page, lue.resultat);
  performance.measure("velunara:ocr:enregistrer", { start: te, end: performance.now() });
  performance.measure("velunara:ocr:page", { start: t0, end: performance.now() });
  return lue.resultat;
}
