// Reads a deck or progression archive away from the window (the page ends
// this worker after a delay): inflating and parsing never freeze it.
import { reponseDEchec } from "../../lib/travail";
import { lireArchive } from "./archive-lue";

self.onmessage = async (e: MessageEvent<Uint8Array>) => {
  try {
    const lue = await lireArchive(e.data);
    self.postMessage({ ok: lue }, { transfer: [...new Set([...lue.entrees.values()].map((o) => o.buffer as ArrayBuffer))] });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
