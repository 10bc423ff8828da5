// The settings dialog, the first-run form, and how other parts plug their
// panels into the dialog.
export { Reglages, ChoixEtudes, BoutonAutreFenetre, ongletsVisibles, modulesPourFiliere, type OngletReglages } from "./Reglages";
export { MonUsage, cochesPourFiliere, phraseJ } from "./MonUsage";
export { brancherReglagesEtude, brancherSynchroniser, brancherLigneICloud, type ProprietesSynchroniser } from "./branchements";
export { cheminCourt, lienCommunaute, nomDuDossier } from "./chemins";
