// Reads a deck or progression archive away from the window (the page ends
// this worker after a delay): inflating and parsing never freeze it. Its long
// tables go back in parts, one message each, so that taking a million parsed
// rows into the window never holds it for seconds in one go.
import { reponseDEchec } from "../../lib/travail";
import { lireArchive, partiesDe } from "./archive-lue";

self.onmessage = async (e: MessageEvent<Uint8Array>) => {
  try {
    const lue = await lireArchive(e.data);
    for (const partie of partiesDe(lue)) self.postMessage({ partie });
    self.postMessage({ ok: lue }, { transfer: [...new Set([...lue.entrees.values()].map((o) => o.buffer as ArrayBuffer))] });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
