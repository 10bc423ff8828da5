// The opened source of a document view: the picture's address for an image
// document, the renderer's document and its page count for a PDF.
//
// A view may move to another document while the first one is still opening:
// that late result is thrown away and its renderer document destroyed, so a
// view never shows, nor keeps alive, what it no longer wants.
import { useEffect, useState } from "react";
import { traduire } from "../../lib/i18n";
import { fermerPdf, ouvrirPdf, type PDFDocumentProxy } from "./pdf";

export type SourceDocument = { genre: "image"; url: string } | { genre: "pdf"; pdf: PDFDocumentProxy; pages: number };

export type EtatSource =
  | { etat: "chargement" }
  | { etat: "pret"; source: SourceDocument }
  | { etat: "erreur"; erreur: string };

export interface DocumentAOuvrir {
  id: string;
  kind: string;
}

export type AdresseDuDocument = (doc: { id: string }) => Promise<string>;

/** Opens a document's source; fails with a text for the user. */
export async function sourceDuDocument(doc: DocumentAOuvrir, adresseDe: AdresseDuDocument): Promise<SourceDocument> {
  const url = await adresseDe({ id: doc.id });
  if (doc.kind === "image") return { genre: "image", url };
  const pdf = await ouvrirPdf(url);
  return { genre: "pdf", pdf, pages: pdf.numPages };
}

function fermerSource(source: SourceDocument): void {
  if (source.genre === "pdf") fermerPdf(source.pdf);
}

/** The source of the document a view shows, closed when the view leaves it. */
export function useSourceDuDocument(doc: DocumentAOuvrir | null, adresseDe: AdresseDuDocument): EtatSource {
  const [etat, setEtat] = useState<EtatSource>({ etat: "chargement" });
  const id = doc?.id ?? null;
  const kind = doc?.kind ?? null;
  useEffect(() => {
    if (id === null || kind === null) return undefined;
    let voulu = true;
    let ouverte: SourceDocument | null = null;
    setEtat({ etat: "chargement" });
    sourceDuDocument({ id, kind }, adresseDe).then(
      (source) => {
        if (!voulu) return fermerSource(source);
        ouverte = source;
        setEtat({ etat: "pret", source });
      },
      (erreur: unknown) => {
        if (!voulu) return;
        console.error("[atelier] ouverture impossible :", erreur);
        const message = erreur instanceof Error && erreur.message !== "" ? erreur.message : traduire("document illisible");
        setEtat({ etat: "erreur", erreur: message });
      },
    );
    return () => {
      voulu = false;
      if (ouverte) fermerSource(ouverte);
    };
    // The address function is the window's; a new one does not make a new document.
  }, [id, kind]);
  return etat;
}
