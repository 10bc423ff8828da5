// This window's planner data: the reads and writes bound to the window's
// local database, the facade, the device's storage and the module switches.
import { api } from "../../api";
import * as db from "../../db";
import { contientModule, modulesActifs } from "../../lib/modules";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import type { Stockage } from "./appareil";
import { creerDonneesPlanning } from "./donnees";

/** The device's storage, with a write that says whether it held. */
export const stockageAppareil: Stockage = {
  lire: lireStockage,
  ecrire(cle, valeur) {
    ecrireStockage(cle, valeur);
    return lireStockage(cle) === valeur;
  },
};

/** This window's planner data. */
export const donneesPlanning = creerDonneesPlanning({
  base: db,
  api,
  stockage: stockageAppareil,
  flashcards: () => contientModule(modulesActifs(), "flashcards"),
});
