// The facade's per-change indexes use the table follower of the page's
// foundation (also used by the study queue).
export { SuiviTable, type Agregat, type LigneSuivie, type SourceSuivi, type ToucheesSuivies, type VueCompacteSuivie } from "../lib/suivi";
