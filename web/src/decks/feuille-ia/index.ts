// The instruction sheet. The deck list offers it as "Générer des flashcards"
// (plugged here, loaded with the deck list); the exam page plugs its own
// "Générer un QCM" when it loads.
import { brancherActionsDecks } from "../paquets/actions";
import { FeuilleIA } from "./FeuilleIA";

export { FeuilleIA, consigne, copierConsigne, COPIE_REFUSEE, DUREE_COPIEE_MS, type GenreFeuille, type ProprietesFeuilleIA } from "./FeuilleIA";

brancherActionsDecks({ FeuilleIA });
