// What the review page takes of the deck operations of this window.
import * as decks from "../index";

export {
  buildStudyQueue,
  buryNote,
  comptesParTranche,
  nextDueLocal,
  parseBandFilter,
  plafondsDuJour,
  reviewCardLocal,
  suspendCardLocal,
  unburyNote,
  undoReviewLocal,
} from "../index";

/**
 * Re-applies every deck deadline, through the decks' `applyAllDeadlines`
 * once deadlines exist; until then there is nothing to apply.
 */
export async function applyAllDeadlinesSiPresente(): Promise<unknown> {
  const appliquer = (decks as Readonly<Record<string, unknown>>)["applyAllDeadlines"];
  return typeof appliquer === "function" ? (appliquer as () => Promise<unknown>)() : undefined;
}
