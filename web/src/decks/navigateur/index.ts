// The card browser, connected to the deck list as its "Voir les cartes".
import { createElement } from "react";
import { brancherActionsDecks } from "../paquets/actions";
import { DeckCards } from "./DeckCards";

export { DeckCards, DELAI_RECHERCHE, TAILLE_PAGE, type ProprietesDeckCards } from "./DeckCards";
export { HAUTEUR_LIGNE, lignesEnVue, resumeDeNote, selectionApresClic } from "./logique";

brancherActionsDecks({
  NavigateurCartes: ({ deckId, nom, total, onFermer, onChange }) =>
    createElement(DeckCards, { deckId, deckName: nom, total, onClose: onFermer, onChange }),
});
