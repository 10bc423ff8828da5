// A card's chain of passes, drawn at a fixed scale: what the leech dialog
// shows for each card. Nothing for a card without passes.
import { traduire } from "../../lib/i18n";
import { Chaine } from "../../lib/widgets";
import type { HistoireCarte } from "../historique";
import { maillonsDeCarte } from "./chaine";

export function ChaineCarte({ vie, enPause }: { readonly vie: HistoireCarte; readonly enPause: boolean }) {
  const maillons = maillonsDeCarte(vie, enPause);
  if (maillons.length === 0) return null;
  return <Chaine maillons={maillons} echelle="fixe" taille="s" label={traduire("Les passages de cette carte, dans l'ordre")} />;
}
