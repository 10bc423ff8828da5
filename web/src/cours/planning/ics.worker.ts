// Reads an iCalendar file away from the window (the page ends this worker
// after a delay): a file whose time zones or rules make the reader spin
// freezes nothing.
import { reponseDEchec } from "../../lib/travail";
import { lireIcsOctets } from "./ics";

self.onmessage = (e: MessageEvent<Uint8Array>) => {
  try {
    self.postMessage({ ok: lireIcsOctets(e.data) });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
