// The application frame: start-up, the root with its routes and module
// gates, the Escape helpers, the error boundary, the views' data cache, the
// background services of the main window, and the vault screens (first-run
// folder choice, folder panel, title-bar badges).
export { App, revalidationSurChangement } from "./App";
export { demarrer } from "./demarrage";
export { Chargement, EcranErreurBase, ErrorBoundary } from "./ecrans";
export { GardeModule, SiModule, RouteAccueil, type ProprietesGarde, type ProprietesSiModule } from "./gardes";
export { ROUTES, RoutesApplication, type RouteVue } from "./routes";
export { retourSurEchap, installerRetourSurEchap, type NavigationEchap } from "./echap";
export { gardeRetourArriere, sansClavierEcran } from "./clavier";
export {
  OPTIONS_CACHE,
  BASE_CACHE,
  chargerCachePersistant,
  enregistrerCachePersistant,
  chargerSousDelai,
  creerCacheVues,
  texteDuCache,
  type CacheVues,
  type EntreesCache,
} from "./cache-vues";
export { creerServicesDeFond, type ServiceDeFond, type ServicesDeFond } from "./services";
export { ChoixDuDossier, type ProprietesChoix } from "./coffre/ChoixDuDossier";
export { PanneauDossier, PanneauDossierVue, type StatutDossier } from "./coffre/PanneauDossier";
export { BadgeErreurEcriture, BadgeICloudBloque, BadgeICloudBloqueVue } from "./coffre/badges";
