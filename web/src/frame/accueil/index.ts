// The home page and its pieces; `brancherPanneauErreurs` and `brancherNettoyage`
// are how the mistakes notebook and the found-files tools plug in.
export { Dashboard, decksAReviser } from "./Dashboard";
export { titreDuJour } from "./titre";
export { prechaufferTitreDuJour } from "./prechauffage";
export { BlocAnalyse, PanneauChutes } from "./BlocAnalyse";
export { GrapheAnalyse, dateCourte, jourSuivant } from "./GrapheAnalyse";
export { WidgetNettoyage, totalInvisibles } from "./WidgetNettoyage";
export {
  brancherNettoyage,
  brancherPanneauErreurs,
  type Nettoyage,
  type Invisibles,
  type EchecPurge,
} from "./branchements";
export * from "./mesures";
