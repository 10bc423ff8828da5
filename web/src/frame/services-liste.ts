// The main window's background services, in the order they start. Each
// feature adds its line here when it is built, in this order: the deck-folder
// projection, the course-folder projection, the annotated-copy projection,
// the repair of image references in notes (failure logged as
// "[images] réparation impossible"), and the watch for documents edited
// outside the application (`arretHorsPret`: it stops when the database
// leaves "ready").
import { demarrerProjectionCours, startExternalEditWatch } from "../cours";
import { demarrerProjectionAnnotee } from "../cours/annote";
import { repairImageKeys } from "../decks/images";
import { demarrerProjectionDecks } from "../decks/dossiers/demarrage";
import { creerServicesDeFond, type ServiceDeFond } from "./services";

export const SERVICES_DE_FOND: readonly ServiceDeFond[] = [
  { echec: "[deckFiles] projection impossible", demarrer: demarrerProjectionDecks },
  { echec: "[docs] projection impossible", demarrer: demarrerProjectionCours },
  { echec: "[annoté] projection échouée", demarrer: demarrerProjectionAnnotee },
  { echec: "[images] réparation impossible", demarrer: repairImageKeys },
  { echec: "[docs] reprise après édition extérieure", demarrer: startExternalEditWatch, arretHorsPret: true },
];

/** The services of this page, started by the root. */
export const servicesDeLaFenetre = creerServicesDeFond(SERVICES_DE_FOND);
