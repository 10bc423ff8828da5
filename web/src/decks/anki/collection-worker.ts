// The window's side of the collection worker: each query is a message, and
// a watchdog ends the worker when one does not answer in time, so that a
// hostile collection (a view that never ends) gives an error, not a stuck
// dialog. The notes' reading answers in parts: each part restarts the
// watchdog, so the limit bounds a query or a part, not the whole replay.
import type { ParsedNote } from "../importation/ecrivain";
import { RequeteTropLongue, type CollectionAnki, type LigneAnki } from "./collection";
import { BUDGET_PREPARATION_MS, pourEnvoiParPas, type Preparation } from "./ecriture";
import { executerParTranches } from "../../lib/tranches";
import type { Deflatee } from "../../lib/zip";
import { mesurer } from "../../db/mesures";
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

/** A worker of its own that writes a collection: the notes' checksums, then the collection's bytes. */
export interface EcrivainCollection {
  /** `sommesDeControle` of the texts, computed in the worker while the window prepares the cards. */
  sommes(textes: readonly string[]): Promise<number[]>;
  /** The bytes of a prepared collection, deflated already where the worker could. */
  ecrire(p: Preparation): Promise<Uint8Array | Deflatee>;
  /** Ends the worker; a request still waiting fails. */
  fermer(): void;
}

/**
 * The collection's writer, its worker started at the first request (which
 * so loads the SQLite engine while the window prepares the rows) and kept
 * for the next until `fermer`.
 */
export function ecrivainDansWorker(): EcrivainCollection {
  let worker: Worker | null = null;
  let suivant = 0;
  let fini = false;
  type Reponse = { sommes?: number[]; octets?: Uint8Array; deflatee?: Deflatee; durees?: Record<string, number> };
  const attentes = new Map<number, { ok: (v: Reponse) => void; ko: (e: Error) => void }>();
  const echouerTout = (e: Error): void => {
    for (const a of attentes.values()) a.ko(e);
    attentes.clear();
  };
  const demander = (message: object, transfert: Transferable[] = []): Promise<Reponse> =>
    new Promise((ok, ko) => {
      if (fini) return ko(new Error("collection fermée"));
      if (!worker) {
        worker = new Worker(new URL("./worker.ts", import.meta.url), { type: "module" });
        worker.addEventListener("message", (e: MessageEvent<Reponse & { id: number; erreur?: string }>) => {
          const a = attentes.get(e.data.id);
          if (!a) return;
          attentes.delete(e.data.id);
          if (e.data.erreur !== undefined) a.ko(new Error(e.data.erreur));
          else a.ok(e.data);
        });
        worker.addEventListener("error", (e: ErrorEvent) => echouerTout(new Error(e.message || "worker")));
      }
      const id = ++suivant;
      attentes.set(id, { ok, ko });
      worker.postMessage({ id, ...message }, transfert);
    });
  return {
    sommes: async (textes) => (await demander({ sommes: textes })).sommes ?? [],
    ecrire: async (p) => {
      const envoi = performance.now();
      const envoyee = await executerParTranches(pourEnvoiParPas(p), undefined, BUDGET_PREPARATION_MS);
      const { octets, deflatee, durees } = await demander({ ecrire: envoyee }, [envoyee.revlog.buffer, envoyee.cartes.nombres.buffer, envoyee.notes.nombres.buffer]);
      // The worker's steps, ending now, for the window's benchmark.
      let fin = performance.now();
      for (const [nom, duree] of Object.entries(durees ?? {}).reverse()) {
        mesurer(`anki: worker, ${nom}`, fin - duree, fin);
        fin -= duree;
      }
      mesurer("anki: worker, envoi et attente", envoi, fin);
      const r = deflatee ?? octets;
      if (!r) throw new Error("worker");
      return r;
    },
    fermer: () => {
      if (fini) return;
      fini = true;
      worker?.terminate();
      echouerTout(new Error("collection fermée"));
    },
  };
}
