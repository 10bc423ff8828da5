// The window's side of the collection worker: each query is a message, and
// a watchdog ends the worker when one does not answer in time, so that a
// hostile collection (a view that never ends) gives an error, not a stuck
// dialog.
import { RequeteTropLongue, type CollectionAnki, type LigneAnki } from "./collection";
import type { Preparation } from "./ecriture";

/** How long one query may run in the worker. */
export const DELAI_REQUETE_MS = 30_000;

type Reponse = { id: number; lignes: LigneAnki[] } | { id: number; erreur: string };

export async function ouvrirCollectionDansWorker(octets: Uint8Array, delaiMs = DELAI_REQUETE_MS): Promise<CollectionAnki> {
  const worker = new Worker(new URL("./worker.ts", import.meta.url), { type: "module" });
  let suivant = 0;
  let fini = false;
  const envoyer = (message: object, transfert: Transferable[] = []): Promise<LigneAnki[]> =>
    new Promise((resoudre, rejeter) => {
      if (fini) return rejeter(new Error("collection fermée"));
      const id = ++suivant;
      const garde = setTimeout(() => {
        fermer();
        rejeter(new RequeteTropLongue("requête trop longue, arrêtée"));
      }, delaiMs);
      const ecoute = (e: MessageEvent<Reponse>) => {
        if (e.data.id !== id) return;
        clearTimeout(garde);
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
  return { requete: (sql) => envoyer({ sql }), fermer };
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
