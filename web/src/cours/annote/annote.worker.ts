// The worker that draws an annotated copy (see executeur.ts): one request,
// one answer — the copy, the bytes handed back when the PDF is encrypted, or
// the failure's text.
import { PDF_CHIFFRE, dessinerAnnote, type EntreeDessin } from "./dessin";

const portee = self as unknown as {
  onmessage: ((ev: MessageEvent<EntreeDessin>) => void) | null;
  postMessage(message: unknown, transfert?: Transferable[]): void;
};

portee.onmessage = (ev) => {
  const entree = ev.data;
  dessinerAnnote(entree).then(
    (copie) => portee.postMessage({ copie }, [copie.octets.buffer as ArrayBuffer]),
    (erreur: unknown) => {
      if (erreur instanceof Error && erreur.message === PDF_CHIFFRE) {
        portee.postMessage({ chiffre: entree.octets }, [entree.octets.buffer as ArrayBuffer]);
      } else {
        portee.postMessage({ erreur: erreur instanceof Error ? erreur.message : String(erreur) });
      }
    },
  );
};
