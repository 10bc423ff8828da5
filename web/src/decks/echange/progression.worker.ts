// Makes the text of `progression.json` off the window's thread
// (texte-progression.ts): the window sends what the text is made of and
// credits; each credit buys one UTF-8 piece of about a megabyte, transferred.
// The last message tells how many review logs went into the text.
import { reponseDEchec } from "../../lib/travail";
import { TexteProgression, type MessageTexte } from "./texte-progression";

const texte = new TexteProgression();
let credits = 0;
let fini = false;

function pomper(): void {
  while (credits > 0 && !fini) {
    const piece = texte.piece();
    if (piece === null) {
      if (!texte.termine) return;
      fini = true;
      self.postMessage({ fin: true, nombre: texte.nombre });
      return;
    }
    credits -= 1;
    self.postMessage({ morceau: piece }, { transfer: [piece.buffer] });
  }
}

self.onmessage = (e: MessageEvent<MessageTexte | { credit: number }>) => {
  try {
    if ("credit" in e.data) credits += e.data.credit;
    else texte.recevoir(e.data);
    pomper();
  } catch (erreur) {
    fini = true;
    self.postMessage(reponseDEchec(erreur));
  }
};
