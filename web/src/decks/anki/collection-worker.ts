// The window's side of the collection worker: each query is a message, and
// a watchdog ends the worker when one does not answer in time, so that a
// hostile collection (a view that never ends) gives an error, not a stuck
// dialog. The notes' reading answers in parts: each part restarts the
// watchdog, so the limit bounds a query or a part, not the whole replay.
import type { ParsedNote } from "../importation/ecrivain";
import { RequeteTropLongue, type CollectionAnki, type LigneAnki } from "./collection";
import type { Preparation } from "./ecriture";
import type { ContexteNotes } from "./notes-collection";

/** How long one query, or one part of the notes, may take in the worker. */
export const DELAI_REQUETE_MS = 30_000;

type Reponse = { id: number; lignes: LigneAnki[] } | { id: number; tranche: ParsedNote[] } | { id: number; erreur: string };

export async function ouvrirCollectionDansWorker(octets: Uint8Array, delaiMs = DELAI_REQUETE_MS): Promise<CollectionAnki> {
  const worker = new Worker(new URL("./worker.ts", import.meta.url), { type: "module" });
  let suivant = 0;
  let fini = false;
  const envoyer = (message: object, transfert: Transferable[] = [], surTranche?: (notes: ParsedNote[]) => void): Promise<LigneAnki[]> =>
    new Promise((resoudre, rejeter) => {
      if (fini) return rejeter(new Error("collection fermée"));
      const id = ++suivant;
      const armer = () =>
        setTimeout(() => {
          fermer();
          rejeter(new RequeteTropLongue("requête trop longue, arrêtée"));
        }, delaiMs);
      let garde = armer();
      const ecoute = (e: MessageEvent<Reponse>) => {
        if (e.data.id !== id) return;
        clearTimeout(garde);
        if ("tranche" in e.data) {
          surTranche?.(e.data.tranche);
          garde = armer();
          return;
        }
        worker.removeEventListener("message", ecoute);
        if ("erreur" in e.data) rejeter(new Error(e.data.erreur));
        else resoudre(e.data.lignes);
      };
      worker.addEventListener("message", ecoute);
      worker.addEventListener("error", (e) => {
        clearTimeout(garde);
        rejeter(new Error(e.message || "worker"));
      }, { once: true });
      worker.postMessage({ id, ...message }, transfert);
    });
  const fermer = (): void => {
    if (fini) return;
    fini = true;
    worker.terminate();
  };
  try {
    await envoyer({ ouvrir: octets });
  } catch (e) {
    fermer();
    throw e;
  }
  return {
    requete: (sql) => envoyer({ sql }),
    notes: async (contexte: ContexteNotes) => {
      const notes: ParsedNote[] = [];
      await envoyer({ notes: contexte }, [], (tranche) => {
        for (const n of tranche) notes.push(n);
      });
      return notes;
    },
    fermer,
  };
}

/** The bytes of a prepared collection, written by a worker of its own. */
export function ecrireCollectionDansWorker(p: Preparation): Promise<Uint8Array> {
  const worker = new Worker(new URL("./worker.ts", import.meta.url), { type: "module" });
  return new Promise<Uint8Array>((resoudre, rejeter) => {
    worker.onmessage = (e: MessageEvent<{ octets?: Uint8Array; erreur?: string }>) => {
      if (e.data.octets) resoudre(e.data.octets);
      else rejeter(new Error(e.data.erreur ?? "worker"));
    };
    worker.onerror = (e) => rejeter(new Error(e.message || "worker"));
    worker.postMessage({ id: 1, ecrire: p });
  }).finally(() => worker.terminate());
}
