// Text recognition of scanned pages: the public face. `brancherOcr` binds
// this window's meta store and fills the workshop's hooks (the toolbar strip,
// the pages reported without text, the recognised words and text).
import type { AccesMeta } from "../acces";
import { brancherAtelier } from "../atelier/crochets";
import { BandeOcr, brancherStockageBande } from "./Bande";
import { brancherServicesOcr, ecouterOcrFenetre, etatOcrDe, motsOcrDe, texteOcrDe } from "./fenetre";
import { creerStockageOcr, type StockageOcr } from "./stockage";

export { BandeOcr, ocrObserve, type OcrObserve, type ProprietesBandeOcr } from "./Bande";
export { creerEtatOcr, type AvanceOcr, type EtatOcr, type InstantaneOcr, type ServicesEtatOcr, type SourceOcr } from "./etat";
export {
  moteurOcr,
  MoteurArrete,
  ouvrirAtelierOcr,
  terminerMoteur,
  remplacerDemarrageMoteur,
  libererMoteurBientot,
  DELAI_LIBERATION_MS,
  DELAI_LIBERATION_DOCUMENT_MS,
  type TravailleurOcr,
} from "./moteur";
export { reconnaitrePage } from "./reconnaitre";
export * from "./regles";
export { creerStockageOcr, PREFIXE_OCR, type StockageOcr } from "./stockage";
export { prendreEtatOcr, etatOcrDe, instantaneOcr, motsOcrDe, texteOcrDe, ecouterOcrFenetre } from "./fenetre";

/** Plugs recognition into the workshop over this window's meta store; answers its store (hooks stay). */
export function brancherOcr(acces: AccesMeta): StockageOcr {
  const stockage = creerStockageOcr(acces);
  brancherStockageBande(stockage);
  brancherServicesOcr({ lire: stockage.lireOcr, oublier: stockage.oublierOcr });
  brancherAtelier({
    bandeOcr: (documentId, contexte) =>
      contexte ? <BandeOcr documentId={documentId} pdf={contexte.pdf} page={contexte.page} pageSansTexte={contexte.pageSansTexte} /> : null,
    signalerPageVide: (documentId, page) => etatOcrDe(documentId)?.signalerPageVide(page),
    texteOcr: texteOcrDe,
    motsOcr: motsOcrDe,
    ecouterOcr: (_documentId, rappel) => ecouterOcrFenetre(rappel),
  });
  return stockage;
}
