// The found deck folders, connected to the deck list as its banner.
import { brancherActionsDecks } from "../paquets/actions";
import { DecksDuDossier } from "./DecksDuDossier";

brancherActionsDecks({ DecksDuDossier });
