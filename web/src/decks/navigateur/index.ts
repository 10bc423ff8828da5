// The card browser, the deck list's "Voir les cartes".
import { createElement } from "react";
import type { ActionsDecks } from "../paquets/actions";
import { DeckCards } from "./DeckCards";

export { DeckCards, DELAI_RECHERCHE, TAILLE_PAGE, type ProprietesDeckCards } from "./DeckCards";
export { HAUTEUR_LIGNE, lignesEnVue, resumeDeNote, selectionApresClic } from "./logique";

/** The card browser in the deck list's shape. */
export const NavigateurCartes: NonNullable<ActionsDecks["NavigateurCartes"]> = ({ deckId, nom, total, onFermer, onChange }) =>
  createElement(DeckCards, { deckId, deckName: nom, total, onClose: onFermer, onChange });
