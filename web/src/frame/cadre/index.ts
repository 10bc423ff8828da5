// The application's shell: the layout the routes of ordinary pages are drawn
// in (navigation, title bar, layout slots, exam countdown) and the search
// palette over the in-memory tables. Also brings in the stylesheet, so that
// whatever draws the shell draws it styled.
import "../../styles/index.css";

export { AppShell, type ProprietesAppShell } from "./AppShell";
export { PaletteRecherche, LIMITE_PALETTE, type SourceRecherche } from "./PaletteRecherche";
export { CompteARebours } from "./CompteARebours";
export { chercher } from "./donnees";
export { scoreRecherche, rechercherDocuments, LONGUEUR_MIN, type ResultatRecherche, type TablesRecherche } from "./recherche";
export {
  FENETRE_JOURS,
  SEUIL_URGENT,
  prochainExamen,
  joursRestants,
  fenetreExamens,
  type EvenementExamen,
  type ProchainExamen,
} from "./compteARebours";
export { ENTREES_NAVIGATION, entreesVisibles, entreeActive, pageAvecOutils, cibleCours, type EntreeNavigation } from "./navigation";
export { modeCompact, modeCompactObserve, REQUETE_COMPACTE } from "./compact";
