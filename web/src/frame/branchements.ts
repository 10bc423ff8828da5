// The window's wiring list: every hook one part of the program leaves for
// another is filled here, once, in this order, when the window starts
// (demarrage.tsx). No module fills a hook when it is imported, so what a
// window is made of reads from this one list.
import { brancherLienICloud, fusionnerDoublonsICloud } from "../cours";
import { brancherEcransCours, nettoyageDeLAccueil } from "../cours/branchements";
import { PanneauErreursEtReprise } from "../cours/carnetEcrans";
import { brancherDemarrageICloud } from "../db";
import { brancherImagesDeLaFenetre } from "../decks/images";
import { ReglagesEtudeDeLaFenetre, brancherRythmePartageDeLaFenetre } from "../decks/reglages-etude";
import { composantDiffere } from "../lib/differe";
import {
  adoptionPermise,
  brancherFusionnerDoublonsICloud,
  demarrerICloud,
  docsVenusDAilleurs,
  iCloudActif,
  marquerDocsArrives,
} from "../sync";
import { brancherSynchronisationDeLaFenetre } from "../sync/branchement-synchro";
import { brancherNettoyage, brancherPanneauErreurs } from "./accueil";
import { brancherLigneICloud, brancherReglagesEtude } from "./reglages";

// The iCloud row of the settings dialog's folder panel is not on the first screen.
const PanneauICloudDiffere = composantDiffere(async () => (await import("../sync/PanneauICloud")).PanneauICloud);

/** Fills every hook of this window; called once, before the database opens. */
export function brancherLaFenetre(): void {
  // Replication starts each time the database is ready; the course files read its state.
  brancherDemarrageICloud(demarrerICloud);
  brancherLienICloud({ iCloudActif, docsVenusDAilleurs, adoptionPermise, marquerDocsArrives });
  brancherFusionnerDoublonsICloud(fusionnerDoublonsICloud);
  // Card pictures come from the vault, then the device's cache, then the web service.
  brancherImagesDeLaFenetre();
  // Cards and courses share one rhythm, in the settings and the re-reading screens.
  brancherRythmePartageDeLaFenetre();
  brancherEcransCours();
  // The home page: the mistakes to redo, and the items no screen reaches any more.
  brancherPanneauErreurs(PanneauErreursEtReprise);
  brancherNettoyage(nettoyageDeLAccueil());
  // The settings dialog's "Étude" tab: the study settings of every deck.
  brancherReglagesEtude(ReglagesEtudeDeLaFenetre);
  brancherLigneICloud(PanneauICloudDiffere);
  // The settings dialog's "Synchroniser" row: the vault synchronisation run.
  brancherSynchronisationDeLaFenetre();
}
