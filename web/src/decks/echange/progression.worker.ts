// Writes rows of `progression.json` as text off the window's thread
// (texte-progression.ts): each job is answered with its UTF-8 text,
// transferred.
import { reponseDEchec } from "../../lib/travail";
import { TexteProgression, type MessageTexte } from "./texte-progression";

const texte = new TexteProgression();

self.onmessage = (e: MessageEvent<MessageTexte>) => {
  try {
    const reponse = texte.traiter(e.data);
    if (reponse) self.postMessage(reponse, { transfer: [reponse.octets.buffer] });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
