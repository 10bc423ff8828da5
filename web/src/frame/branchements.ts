// The window's wiring list: every hook one part of the program leaves for
// another is filled here, once, in this order, when the window starts
// (demarrage.tsx), or, for the pages loaded on demand, when their module
// first loads (`brancherALArrivee`, called by the route table). No module
// fills a hook when it is imported, so what a window is made of reads from
// this one list; lib/prises.ts keeps the register the start-up test checks.
import { brancherLienICloud, brancherRelaisDesCours, fusionnerDoublonsICloud } from "../cours";
import { brancherEcransCours, nettoyageDeLAccueil } from "../cours/branchements";
import { PanneauErreursEtReprise } from "../cours/carnetEcrans";
import { brancherDemarrageICloud } from "../db";
import { brancherAdoptionPermise } from "../decks/dossiers";
import { brancherImagesDeLaFenetre } from "../decks/images";
import { brancherActionsDecks } from "../decks/paquets/actions";
import { ReglagesEtudeDeLaFenetre, brancherRythmePartageDeLaFenetre } from "../decks/reglages-etude";
import { composantDiffere } from "../lib/differe";
import {
  adoptionPermise,
  brancherFusionnerDoublonsICloud,
  brancherSynchroniserApresLiaison,
  demarrerICloud,
  docsVenusDAilleurs,
  elaguerDossiersVides,
  iCloudActif,
  marquerDocsArrives,
} from "../sync";
import { BoutonDeLaFenetre, synchroniserApresLiaison } from "../sync/branchement-synchro";
import { brancherNettoyage, brancherPanneauErreurs } from "./accueil";
import { brancherLigneICloud, brancherReglagesEtude, brancherSynchroniser } from "./reglages";

// The iCloud row of the settings dialog's folder panel is not on the first screen.
const PanneauICloudDiffere = composantDiffere(async () => (await import("../sync/PanneauICloud")).PanneauICloud);

/** Fills every hook of this window; called once, before the database opens. */
export function brancherLaFenetre(): void {
  // Replication starts each time the database is ready; the course files read its state.
  brancherDemarrageICloud(demarrerICloud);
  brancherLienICloud({ iCloudActif, docsVenusDAilleurs, adoptionPermise, marquerDocsArrives });
  brancherFusionnerDoublonsICloud(fusionnerDoublonsICloud);
  // New deck folders are adopted by the scan only as the link allows.
  brancherAdoptionPermise(adoptionPermise);
  // The data facade hands course files and reading passes on to their modules.
  brancherRelaisDesCours();
  // Card pictures come from the vault, then the device's cache, then the web service.
  brancherImagesDeLaFenetre();
  // Cards and courses share one rhythm, in the settings and the re-reading screens.
  brancherRythmePartageDeLaFenetre();
  brancherEcransCours({ elaguerDossiersVides });
  // The home page: the mistakes to redo, and the items no screen reaches any more.
  brancherPanneauErreurs(PanneauErreursEtReprise);
  brancherNettoyage(nettoyageDeLAccueil());
  // The settings dialog's "Étude" tab: the study settings of every deck.
  brancherReglagesEtude(ReglagesEtudeDeLaFenetre);
  brancherLigneICloud(PanneauICloudDiffere);
  // The settings dialog's "Synchroniser" row, and the run after linking with iCloud: the vault synchronisation run.
  brancherSynchroniser(BoutonDeLaFenetre);
  brancherSynchroniserApresLiaison(synchroniserApresLiaison);
}

/**
 * The connections of the pages loaded on demand, each run once when its
 * module first loads; the hooks they fill live in the same module as the
 * page that reads them. Only their types are imported here, so the modules
 * stay out of the main bundle.
 */
export const brancherALArrivee = {
  /** The deck list: its card browser, folder banner, instruction sheet, import and export, deadlines. */
  paquets(m: typeof import("../decks/paquets")): void {
    brancherActionsDecks(m.actionsDeLaListe());
  },
  /** The exam page: its "Générer un QCM" sheet; the answers by attempt and the page's lists gathered ahead. */
  epreuves(m: typeof import("../decks/epreuves/pages")): void {
    m.brancherFeuilleQcm(m.FeuilleIA);
    m.preparerReponsesDeLaFenetre();
  },
  /** The planner: its grids and editor, the re-reading rhythm, the deck deadlines. */
  planning(m: typeof import("../cours/planning")): void {
    m.brancherPagePlanning();
  },
};
