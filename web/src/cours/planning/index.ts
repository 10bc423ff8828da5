// The planner: the public face of web/src/cours/planning.
//
// The rules (typing, iCalendar reading, import preparation, device keys,
// plan items, availability, days) are pure modules; `creerDonneesPlanning`
// builds the reads and writes over a given database; this module binds one
// to the window (fenetre.ts). The page is Planning.tsx.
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
