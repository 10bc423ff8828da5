// The address each open PDF document was read from, so that a worker of ours
// can open the same file again (text recognition draws pages away from the
// window's thread). Filled by pdf.ts, the one module that opens documents;
// kept apart so that reading it does not load the renderer.
import type { PDFDocumentProxy } from "pdfjs-dist";

const adresses = new WeakMap<PDFDocumentProxy, string>();

export function noterAdresse(pdf: PDFDocumentProxy, adresse: string): void {
  adresses.set(pdf, adresse);
}

/** The address `pdf` was opened from, or null for a document pdf.ts did not open. */
export function adresseDuPdf(pdf: PDFDocumentProxy): string | null {
  return adresses.get(pdf) ?? null;
}
