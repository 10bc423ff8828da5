// The deck list page, and the actions its module brings (`actionsDeLaListe`),
// which the window's wiring list connects when the module loads.
import { DecksDuDossier } from "../dossiers/DecksDuDossier";
import { FeuilleIA } from "../feuille-ia/FeuilleIA";
import { actionsImportExport } from "../importation/branchement";
import { applyTargetDeadline, deckDeadlineMap, removeDeckDeadline, setDeckDeadline, type DeadlineReport } from "../index";
import { NavigateurCartes } from "../navigateur";
import type { ActionsDecks, RapportButoir } from "./actions";

export { Decks } from "./Decks";
export { ChaineCarte } from "./ChaineCarte";
export { DateButoir } from "./DateButoir";
export { brancherActionsDecks, actionsDecks, type ActionsDecks, type RapportButoir } from "./actions";
import "./paquets.css";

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

/**
 * What this module brings to the deck list: the card browser, the banner of
 * deck folders found in the vault, the instruction sheet, the import and
 * export dialog (sharing, progression and Anki exports among them), and the
 * deck deadlines of this window.
 */
export function actionsDeLaListe(): ActionsDecks {
  return {
    NavigateurCartes,
    DecksDuDossier,
    FeuilleIA,
    ...actionsImportExport,
    deckDeadlineMap: async () => deckDeadlineMap(),
    setDeckDeadline: async (deckId, jour) => void (await setDeckDeadline(deckId, jour)),
    removeDeckDeadline: async (deckId) => void (await removeDeckDeadline(deckId)),
    applyDeadline: async (deckId, jour) => rapportButoir(await applyTargetDeadline("deck", deckId, jour, Date.now())),
  };
}
