// What the deck list offers that other parts of the program provide: the
// import dialog and the folder-scan banner, the instruction sheet for an
// outside AI tool, the share, progression and Anki exports, the study
// settings dialog, the card browser, and deck deadlines. The window's wiring
// list connects them with `brancherActionsDecks`; until then the page
// hides the items that need them (the deadline views read as empty).
import { useSyncExternalStore, type ComponentType } from "react";
import { declarerPrisesDe, noterPrisesDe } from "../../lib/prises";

export interface ProprietesDialogue {
  readonly onFermer: () => void;
}

export interface ActionsDecks {
  /** Opens the file chooser of the import dialog. */
  readonly ouvrirImport?: () => void;
  /** The import dialog and the vault-folder scan banner, drawn at the top of the page. */
  readonly DecksDuDossier?: ComponentType<{ readonly onImporte: () => void }>;
  /** The import and export dialog with its hidden file chooser, drawn once on the page. */
  readonly ImportExportDeck?: ComponentType<{ readonly onChange: () => void }>;
  /** The instruction sheet for an outside AI tool. */
  readonly FeuilleIA?: ComponentType<{ readonly genre: "cartes"; readonly surFermer: () => void; readonly surImporter: () => void }>;
  readonly partagerDeck?: (deckId: string) => Promise<void>;
  /** One deck's progression, or every deck's with null. */
  readonly exporterProgression?: (deckId: string | null) => Promise<void>;
  /** One deck as an Anki package, or every deck with null. */
  readonly exporterAnki?: (deckId: string | null) => Promise<void>;
  /** The study settings of one deck, or the global ones with null. */
  readonly StudySettingsDialog?: ComponentType<ProprietesDialogue & { readonly deckId: string | null }>;
  readonly NavigateurCartes?: ComponentType<ProprietesDialogue & { readonly deckId: string; readonly nom: string; readonly total: number; readonly onChange?: () => void }>;
  /** Deck id → deadline day (ISO date). */
  readonly deckDeadlineMap?: () => Promise<Readonly<Record<string, string>>>;
  readonly setDeckDeadline?: (deckId: string, jour: string) => Promise<void>;
  readonly applyDeadline?: (deckId: string, jour: string) => Promise<RapportButoir>;
  readonly removeDeckDeadline?: (deckId: string) => Promise<void>;
}

/** What applying a deadline reports. */
export interface RapportButoir {
  /** Cards pulled before the date. */
  readonly ramenees: number;
  /** Days the pulled cards are spread over. */
  readonly jours: number;
  readonly tenable: boolean;
  /** New cards left, and how many a day to start, when that is what stops the plan. */
  readonly nouvellesRestantes?: number;
  readonly parJour?: number | null;
  /** Cards that found no day. */
  readonly refusees?: number;
}

let actions: ActionsDecks = {};
const abonnes = new Set<() => void>();

/** Connects the pieces of another part (each part calls it once). */
declarerPrisesDe<ActionsDecks>("decks.actions", {
  ouvrirImport: true,
  DecksDuDossier: true,
  ImportExportDeck: true,
  FeuilleIA: true,
  partagerDeck: true,
  exporterProgression: true,
  exporterAnki: true,
  StudySettingsDialog: true,
  NavigateurCartes: true,
  deckDeadlineMap: true,
  setDeckDeadline: true,
  applyDeadline: true,
  removeDeckDeadline: true,
});

export function brancherActionsDecks(autres: ActionsDecks): void {
  noterPrisesDe("decks.actions", autres);
  actions = { ...actions, ...autres };
  for (const f of abonnes) f();
}

export function actionsDecks(): ActionsDecks {
  return actions;
}

/** The connected pieces, redrawn when a part connects more. */
export function useActionsDecks(): ActionsDecks {
  return useSyncExternalStore(
    (f) => {
      abonnes.add(f);
      return () => abonnes.delete(f);
    },
    () => actions,
    () => actions,
  );
}
