// The mistakes notebook and attachment screens: the public face of
// web/src/cours/carnetEcrans. The rules (regles.ts, brouillon.ts) are kept
// apart from the components; pictures from a drop, a paste or the clipboard
// come from images.ts, which the card editors share.
export { BROUILLON_VIDE, brouillonPlein, creerBrouillon, type Brouillon, type BrouillonCarnet, type ContexteDocument, type EtatBrouillon } from "./brouillon";
export { imageDuPressePapiers, imageDuTransfert } from "./images";
export {
  MEMO_OCTETS_MIN,
  REPRISE_MAX,
  adresseWeb,
  extensionImage,
  extensionMemo,
  fileDeReprise,
  libelleEtExtension,
  libellePhotoCollee,
  memoAGarder,
} from "./regles";
export { CarnetSansTableau, CarteErreur, PanneauErreursAReprendre, PanneauErreursEtReprise, RepriseDuCarnet, fileDeRepriseObservee, type ProprietesCarteErreur } from "./Reprise";
export { MemoVocal, PanneauPieces, piecesObservees, type Geste, type PiecesObservees } from "./Pieces";
export {
  FormulaireErreur,
  PanneauLateral,
  carnetObserve,
  type CarnetObserve,
  type OngletLateral,
  type ProprietesFormulaire,
  type ProprietesPanneauLateral,
} from "./Formulaire";
