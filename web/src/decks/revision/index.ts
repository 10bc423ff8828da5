// The review session: the page at its routes (`Review`), the screen
// (`EcranRevision`) and the session's rules (`Seance`), the relative times
// and the typed-answer diff.
export { Review, modeDeLAdresse } from "./Review";
export { EcranRevision, listeRetenues, type ProprietesEcran } from "./EcranRevision";
export {
  FLASH,
  SEUIL_RECHARGE,
  Seance,
  apresAffichage,
  tailleDePartiels,
  type EntreeAnnulation,
  type EtatSeance,
  type FinDeSeance,
  type ModeRevision,
  type ServicesRevision,
} from "./seance";
export { RendusDeSeance, clesDeLItem, estSaisie, rendreItem, type CarteRendue } from "./rendus";
export { tempsRelatif, tempsRelatifIso } from "./temps";
export { diffSaisie, type MorceauDiff, type GenreLettre } from "./diff";
