// The planner: the public face of web/src/cours/planning.
//
// The rules (typing, iCalendar reading, import preparation, device keys,
// plan items, availability, days) are pure modules; `creerDonneesPlanning`
// builds the reads and writes over a given database; fenetre.ts binds one
// to the window. The page is Planning.tsx; the grids and the editor are
// plugged into it here.
import { brancherGrilles } from "./crochets";
import { EditeurEvenement } from "./EditeurEvenement";
import { GrilleMois, VueAnnee } from "./GrilleMois";
import { GrilleSemaine } from "./GrilleSemaine";

// The re-reading rhythm and the deck deadlines fill the page's hooks.
import "../rythme/ecrans/planning";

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

// The grids and the editor fill the page's hook.
brancherGrilles({ GrilleSemaine, GrilleMois, VueAnnee, EditeurEvenement });
