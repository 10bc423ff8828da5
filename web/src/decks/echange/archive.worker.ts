// Reads a deck or progression archive away from the window (the page ends
// this worker after a delay): inflating and checking never freeze it. Its
// long tables go back as texts of a few thousand rows, one message each,
// parsed by the window as they come: a million rows parsed here would have
// to be copied there again, and in one go.
import { reponseDEchec } from "../../lib/travail";
import { LIMITES_JSON, lireArchive } from "./archive-lue";

self.onmessage = async (e: MessageEvent<Uint8Array>) => {
  try {
    const lue = await lireArchive(e.data, LIMITES_JSON, (partie) => self.postMessage({ partie }, { transfer: [partie.octets.buffer as ArrayBuffer] }));
    self.postMessage({ ok: lue }, { transfer: [...new Set([...lue.entrees.values()].map((o) => o.buffer as ArrayBuffer))] });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
