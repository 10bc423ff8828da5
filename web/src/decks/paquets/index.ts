// The deck list page and what other parts connect to it.
export { Decks } from "./Decks";
export { brancherActionsDecks, actionsDecks, type ActionsDecks, type RapportButoir } from "./actions";
import "./paquets.css";
