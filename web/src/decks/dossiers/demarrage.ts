// The deck-folder projection as a background service of the main window.
import { estFenetreSecondaire } from "../../lib/fenetres";
import { startDeckProjection } from "./index";

export function demarrerProjectionDecks(): () => void {
  if (estFenetreSecondaire()) return () => undefined;
  return startDeckProjection();
}
