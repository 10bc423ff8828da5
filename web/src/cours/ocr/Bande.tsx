// The recognition strip of the workshop's toolbar, shown while the current
// page of a PDF has no text, and `ocrObserve`, the document's recognition
// state with its operations for the screen.
import { useEffect, useSyncExternalStore } from "react";
import { traduire } from "../../lib/i18n";
import type { PDFDocumentProxy } from "../lecteur/pdf";
import { texteDePage } from "../atelier/texte-couche";
import type { InstantaneOcr } from "./etat";
import { ecouterOcrFenetre, etatOcrDe, instantaneOcr, prendreEtatOcr } from "./fenetre";
import { libererMoteurBientot, ouvrirAtelierOcr } from "./moteur";
import { reconnaitrePage } from "./reconnaitre";
import type { StockageOcr } from "./stockage";
import { declarerPrises, noterPrise } from "../../lib/prises";

let stockage: StockageOcr | null = null;

declarerPrises("cours.stockageBande");
export function brancherStockageBande(s: StockageOcr): void {
  noterPrise("cours.stockageBande");
  stockage = s;
}

export interface OcrObserve extends InstantaneOcr {
  signalerPageVide(page: number): void;
  reconnaitreUne(page: number): void;
  reconnaitreTout(): void;
  arreter(): void;
  oublier(): void;
}

/** The recognition state of a document open in the workshop, held while the calling screen is shown. */
export function ocrObserve(pdf: PDFDocumentProxy | null, documentId: string, pageCourante: number): OcrObserve {
  useEffect(() => ouvrirAtelierOcr(), []);
  useEffect(() => {
    const { rendre } = prendreEtatOcr(documentId);
    return rendre;
  }, [documentId]);
  useEffect(() => {
    const etat = etatOcrDe(documentId);
    if (!etat) return;
    const s = stockage;
    etat.changerSource(
      pdf && s
        ? {
            pages: pdf.numPages,
            reconnaitre: (page, garder) => reconnaitrePage(s, pdf, documentId, page, { garder }),
            texteDePage: (page) => texteDePage(pdf, page),
            liberer: libererMoteurBientot,
          }
        : null,
    );
  }, [pdf, documentId]);
  useEffect(() => etatOcrDe(documentId)?.changerPageCourante(pageCourante), [documentId, pageCourante]);
  const instantane = useSyncExternalStore(ecouterOcrFenetre, () => instantaneOcr(documentId));
  const etat = (): ReturnType<typeof etatOcrDe> => etatOcrDe(documentId);
  return {
    ...instantane,
    signalerPageVide: (p) => etat()?.signalerPageVide(p),
    reconnaitreUne: (p) => etat()?.reconnaitreUne(p),
    reconnaitreTout: () => etat()?.reconnaitreTout(),
    arreter: () => etat()?.arreter(),
    oublier: () => etat()?.oublier(),
  };
}

export interface ProprietesBandeOcr {
  documentId: string;
  pdf: PDFDocumentProxy | null;
  page: number;
  /** The viewer found no text of its own on the current page. */
  pageSansTexte: boolean;
}

export function BandeOcr({ documentId, pdf, page, pageSansTexte }: ProprietesBandeOcr) {
  const ocr = ocrObserve(pdf, documentId, page);
  const resultat = ocr.pages.get(page);
  if (!pdf || !pageSansTexte || (resultat && resultat.mots.length > 0)) return null;
  const bouton = (libelle: string, action: () => void, classe: string) => (
    <button type="button" className={classe} onClick={action}>
      {traduire(libelle)}
    </button>
  );
  let contenu;
  if (ocr.avance) {
    const a = ocr.avance;
    contenu = (
      <>
        <span className="ocr-roue" aria-hidden="true" />
        <span className="ocr-texte">
          {a.auto
            ? traduire("Reconnaissance de la page…")
            : `${a.faites}/${a.total} ${traduire(a.reperage ? "pages parcourues…" : "pages reconnues…")}`}
        </span>
        {bouton("Arrêter", ocr.arreter, "ocr-arreter")}
      </>
    );
  } else if (ocr.suspendu) {
    contenu = (
      <>
        <span className="ocr-texte">{traduire("Reconnaissance arrêtée.")}</span>
        {bouton("Reprendre sur cette page", () => ocr.reconnaitreUne(page), "ocr-reprendre")}
        {bouton("Tout le document", ocr.reconnaitreTout, "ocr-tout")}
      </>
    );
  } else if (resultat) {
    contenu = (
      <>
        <span className="ocr-texte">{traduire("Aucun mot reconnu sur cette page (schéma, ou photocopie trop pâle).")}</span>
        {bouton("Reconnaître le reste du document", ocr.reconnaitreTout, "ocr-tout")}
      </>
    );
  } else {
    contenu = (
      <>
        <span className="ocr-texte">{traduire("Page scannée — reconnaissance en attente.")}</span>
        {bouton("Tout le document", ocr.reconnaitreTout, "ocr-tout")}
      </>
    );
  }
  return (
    <div className="atelier-ocr" role="status" aria-live="polite">
      {contenu}
    </div>
  );
}
