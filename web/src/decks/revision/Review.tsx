// The review page at its routes: /flashcards/:deckId/review (one deck) and
// /flashcards/mix (all decks, or with `decks` and `size` several decks in
// random order). The band filter `tranches` is read from the address and
// written back in its place. A new deck, mode or filter starts a new session.
import { useParams, useSearchParams } from "react-router";
import { api } from "../../api";
import {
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
} from "./services";
import { EcranRevision } from "./EcranRevision";
import { tailleDePartiels, type ModeRevision, type ServicesRevision } from "./seance";

const SERVICES: ServicesRevision = {
  buildStudyQueue,
  reviewCardLocal,
  undoReviewLocal,
  suspendCardLocal,
  buryNote,
  unburyNote,
  deleteNote: (noteId) => api.deleteNote(noteId),
  nextDueLocal,
  plafondsDuJour: (deckId) => plafondsDuJour(deckId),
  comptesParTranche,
  // Deck deadlines are applied again before each session.
  applyAllDeadlines: () => applyAllDeadlines(Date.now()),
  maintenant: Date.now,
};

/** The mode of the address: one deck, several decks (`decks`), or all decks. */
export function modeDeLAdresse(deckId: string | undefined, params: URLSearchParams): ModeRevision {
  if (deckId) return { genre: "deck", deckId };
  const decks = (params.get("decks") ?? "").split(",").map((d) => d.trim()).filter((d) => d !== "");
  if (decks.length > 0) return { genre: "partiels", deckIds: decks, taille: tailleDePartiels(params.get("size")) };
  return { genre: "mix" };
}

export function Review() {
  const { deckId } = useParams();
  const [params, setParams] = useSearchParams();
  const mode = modeDeLAdresse(deckId, params);
  const texteTranches = params.get("tranches");
  const tranches = parseBandFilter(texteTranches);
  const cle = JSON.stringify([mode, tranches ? [...tranches] : null]);
  const onTranches = (filtre: string | null) =>
    setParams(
      (avant) => {
        const apres = new URLSearchParams(avant);
        if (filtre === null) apres.delete("tranches");
        else apres.set("tranches", filtre);
        return apres;
      },
      { replace: true },
    );
  return <EcranRevision key={cle} mode={mode} tranches={tranches} services={SERVICES} onTranches={onTranches} />;
}
