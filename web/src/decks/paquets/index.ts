// The deck list page and what other parts connect to it.
import { applyTargetDeadline, deckDeadlineMap, removeDeckDeadline, setDeckDeadline, type DeadlineReport } from "../index";
import { brancherActionsDecks, type RapportButoir } from "./actions";

export { Decks } from "./Decks";
export { ChaineCarte } from "./ChaineCarte";
export { DateButoir } from "./DateButoir";
export { brancherActionsDecks, actionsDecks, type ActionsDecks, type RapportButoir } from "./actions";
import "./paquets.css";
// The card browser connects itself to the list.
import "../navigateur";
// So do the banner of deck folders found in the vault, the instruction
// sheet, and the share and progression archives.
import "../dossiers/branchement";
import "../feuille-ia";
// And the import and export dialog.
import "../importation/branchement";
import "../echange/fenetre";

/** The deadline panel's reading of a report: the new-card figures only when they are what fails. */
export function rapportButoir(r: DeadlineReport): RapportButoir {
  return {
    ramenees: r.avancees,
    jours: r.joursRestants,
    tenable: r.tenable,
    refusees: r.refusees,
    ...(r.refusees === 0 && !r.tenable ? { nouvellesRestantes: r.neuves, parJour: r.neuvesParJour } : {}),
  };
}

// Deck deadlines, from the deadline operations of this window.
brancherActionsDecks({
  deckDeadlineMap: async () => deckDeadlineMap(),
  setDeckDeadline: async (deckId, jour) => void (await setDeckDeadline(deckId, jour)),
  removeDeckDeadline: async (deckId) => void (await removeDeckDeadline(deckId)),
  applyDeadline: async (deckId, jour) => rapportButoir(await applyTargetDeadline("deck", deckId, jour, Date.now())),
});
