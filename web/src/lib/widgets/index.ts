// Shared widgets: the pieces several screens draw the same way. The subject
// palette, tree readings and list arrangement are pure (palette.ts,
// rangement.ts); the rest are components and the small stores they read.
export {
  PALETTE_MATIERES,
  couleurMatiere,
  couleursParMatiere,
  couleursParChapitre,
  listeMatieres,
  type ArbreMatieres,
  type AnneeArbre,
  type SemestreArbre,
  type MatiereArbre,
  type ChapitreArbre,
  type MatiereListee,
} from "./palette";
export {
  SECTION_TOUT,
  SECTION_SANS,
  regrouper,
  normaliser,
  type Section,
  type SousSection,
  type OptionsRegrouper,
} from "./rangement";
export { sectionsRepliees } from "./sectionsRepliees";
export { BarreRangement, EnteteSection } from "./Rangement";
export { TagMatiere, TagPartie } from "./Tags";
export { MenuVignette, type ItemVignette, type TiroirVignette } from "./MenuVignette";
export { ChoixListe, type OptionChoixListe } from "./ChoixListe";
export { Chaine, poidsLien, type Maillon } from "./Chaine";
export { GardePortrait } from "./GardePortrait";
export {
  CLE_THEME,
  themeChoisi,
  themeResolu,
  choisirTheme,
  basculerTheme,
  initTheme,
  themeObserve,
  themeChoisiObserve,
  type Theme,
  type ChoixTheme,
} from "./theme";
export { ThemeToggle } from "./ThemeToggle";
export { ouvrirOverlayAtelier, atelierOuvertObserve } from "./overlays";
export { FournisseurEmplacements, emplacementNavigation, emplacementBarreTitre } from "./emplacements";
export { Logo } from "./Logo";
export { TRAIT_MARQUE } from "./trait";
