// The rhythm's screens, and what they plug into the planner page: the
// projection, un-ticking, the bubble, the side panel, the "Mes J" board, the
// followed-courses rail, the deck deadlines before a range is shown and
// those the event editor links to an exam.
export { AccordRythme, PanneauJ } from "./PanneauJ";
export { BulleJ, placementBulle, LARGEUR_BULLE } from "./BulleJ";
export { ChoixSequence, type ProprietesChoixSequence } from "./ChoixSequence";
export { FormulaireSuivre } from "./FormulaireSuivre";
export { RailCoursSuivis, grouperSuivis, lireReplies, CLE_J_REPLIES } from "./RailCoursSuivis";
export { TableauJ, trierCartesJ } from "./TableauJ";
export { BoutonsRessenti, FriseJ, dateCourte, dateLongue, quandJ, suivisJObserves } from "./commun";
export { brancherRythmePartage, rythmePartage, type EtatRythme, type RythmePartage } from "./partage";
