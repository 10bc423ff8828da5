// The planner: the public face of web/src/cours/planning.
//
// The rules (typing, iCalendar reading, import preparation, device keys,
// plan items, availability, days) are pure modules; `creerDonneesPlanning`
// builds the reads and writes over a given database; fenetre.ts binds one
// to the window. The page is Planning.tsx; its grids and editor, and the
// re-reading rhythm and deck deadlines, are plugged into it by the window's
// wiring list when this module loads (`brancherPagePlanning`).
import { brancherEcheancesEditeur, brancherGrilles, brancherRythmePlanning } from "./crochets";
import { EditeurEvenement } from "./EditeurEvenement";
import { GrilleMois, VueAnnee } from "./GrilleMois";
import { GrilleSemaine } from "./GrilleSemaine";
import { echeancesDuPlanning, rythmeDuPlanning } from "../rythme/ecrans/planning";

export * from "./appareil";
export * from "./brouillon";
export * from "./crochets";
export * from "./dates";
export * from "./dispos";
export * from "./ics";
export * from "./importation";
export * from "./seances";
export * from "./typage";
export { creerDonneesPlanning, type AccesPlanning, type DonneesPlanning } from "./donnees";
export { donneesPlanning, stockageAppareil } from "./fenetre";
export { Planning, VUES } from "./Planning";
export { ChoixType, EditeurEvenement } from "./EditeurEvenement";
export { GrilleMois, VueAnnee } from "./GrilleMois";
export { GrilleSemaine } from "./GrilleSemaine";
export * from "./gestes";
export * from "./grille";
export * from "./enregistrement";

/** Fills the planner page's hooks: its grids and editor, the re-reading rhythm, the deck deadlines. */
export function brancherPagePlanning(): void {
  brancherGrilles({ GrilleSemaine, GrilleMois, VueAnnee, EditeurEvenement });
  brancherRythmePlanning(rythmeDuPlanning);
  brancherEcheancesEditeur(echeancesDuPlanning);
}
