// Plugs the course screens into the pages that wait for them: the mistakes
// panel into the exam screens and the library, the reading-pass dots into
// the library's document rows, and the work bundles into the store and the
// workshop's close. Called once at start-up in every window. (The exam
// screens reach the notebook's store by themselves.)
import { brancherCarnetSansTableau } from "../decks/epreuves/carnet";
import { brancherAtelier } from "./atelier/crochets";
import { brancherBibliotheque } from "./bibliotheque/branchements";
import { CarnetSansTableau } from "./carnetEcrans";
import { lirePassages } from "./index";
import { brancherPaquetsDeLaFenetre, viderPaquetsEnAttente } from "./paquets";
import { textePassages } from "./passages";
import { RondsMoyens } from "./RondsPassages";

/** A document's passes as read-only dots, its passes listed in the tooltip. */
function PassagesDuDocument({ documentId, passes }: { readonly documentId: string; readonly passes: number }) {
  return <RondsMoyens valeur={passes} titre={textePassages(lirePassages(documentId))} />;
}

/** Plugs the mistakes panel and the passes in; answers the unplugging. */
export function brancherEcransCours(): () => void {
  const debrancher = [
    brancherCarnetSansTableau(CarnetSansTableau),
    brancherBibliotheque({ CarnetSansTableau, RondsMoyens: PassagesDuDocument }),
    brancherPaquetsDeLaFenetre(),
  ];
  // The workshop closes once its document's bundle is written.
  brancherAtelier({ viderPaquetsEnAttente });
  return () => {
    for (const f of debrancher) f();
  };
}
