// Runs the drawing of an annotated copy in a worker of its own, ended after
// a time limit: pdf-lib parses PDFs that come from anywhere, and one that
// makes it loop or swell must cost its copy, not the window.
import { traduire } from "../../lib/i18n";
import type { EntreeDessin, Fabrication } from "./dessin";

/** Longest a copy may take to draw. */
export const DELAI_FABRICATION = 120_000;

type Reponse = Fabrication | { erreur: string };

/** Draws in a new worker; its source bytes are handed over (detached here). */
export function fabriquerDansUnWorker(entree: EntreeDessin, delai = DELAI_FABRICATION): Promise<Fabrication> {
  return new Promise((resoudre, rejeter) => {
    const worker = new Worker(new URL("./annote.worker.ts", import.meta.url), { type: "module" });
    const finir = (): void => {
      clearTimeout(minuteur);
      worker.terminate();
    };
    const minuteur = setTimeout(() => {
      finir();
      rejeter(new Error(traduire("copie annotée trop longue à fabriquer, arrêtée")));
    }, delai);
    worker.onmessage = (ev: MessageEvent<Reponse>) => {
      finir();
      const r = ev.data;
      if ("erreur" in r) rejeter(new Error(r.erreur));
      else resoudre(r);
    };
    worker.onerror = (ev: ErrorEvent) => {
      finir();
      rejeter(new Error(ev.message || traduire("document illisible")));
    };
    worker.postMessage(entree, [entree.octets.buffer]);
  });
}
