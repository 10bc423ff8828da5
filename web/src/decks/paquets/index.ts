// The deck list page and what other parts connect to it.
export { Decks } from "./Decks";
export { ChaineCarte } from "./ChaineCarte";
export { DateButoir } from "./DateButoir";
export { brancherActionsDecks, actionsDecks, type ActionsDecks, type RapportButoir } from "./actions";
import "./paquets.css";
