// What the review page takes of the deck operations of this window.
export {
  applyAllDeadlines,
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
