// The deck-folder projection as a background service of the main window; it
// also connects the link's adoption rule to the scan of new deck folders.
import { estFenetreSecondaire } from "../../lib/fenetres";
import { adoptionPermise } from "../../sync";
import { brancherAdoptionPermise } from "./decouverte";
import { startDeckProjection } from "./index";

export function demarrerProjectionDecks(): () => void {
  if (estFenetreSecondaire()) return () => undefined;
  brancherAdoptionPermise(adoptionPermise);
  return startDeckProjection();
}
