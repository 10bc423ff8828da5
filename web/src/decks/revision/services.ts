// What the review page takes of the deck operations of this window.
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
