// Reading an outside file in a worker of its own, ended after a delay: a
// file built to make a reader spin (a converter, a time-zone expansion, a
// parse of millions of rows) gives an error and never freezes the window.
//
// The worker answers one message: `{ ok }` with the result, or `{ err }` with
// the failure's text. A large result may come first in parts (`{ partie }`,
// handed to `surPartie`): each message is taken from the queue as a task of
// its own, so the window draws between them instead of freezing while one
// huge message is copied into it. A failure meant for the user is sent as its French
// dictionary key and parameters (`cle`, `params`): the window translates it
// in its own language, which the worker does not know.
import { traduire, type Parametres } from "./i18n";

export interface ReponseTravail<R> {
  ok?: R;
  partie?: unknown;
  err?: string;
  cle?: string;
  params?: Parametres;
}

/** A refusal whose text is a dictionary key, so that it can cross from a worker and be translated there. */
export class RefusTraduit extends Error {
  constructor(
    readonly cle: string,
    readonly params?: Parametres,
  ) {
    super(traduire(cle, params));
  }
}

/** What a worker's handler posts for a failure. */
export function reponseDEchec(erreur: unknown): ReponseTravail<never> {
  if (erreur instanceof RefusTraduit) return { cle: erreur.cle, params: erreur.params };
  return { err: erreur instanceof Error ? erreur.message : String(erreur) };
}

/**
 * Posts `message` to a new worker and answers its reply; the worker is ended
 * on the reply, on its failure, or after `delaiMs` (then the failure is
 * `texteDelai`, translated). Parts sent before the reply go to `surPartie`.
 */
export function dansUnWorkerBorne<R>(
  creer: () => Worker,
  message: unknown,
  transfert: Transferable[],
  delaiMs: number,
  texteDelai: string,
  surPartie?: (partie: unknown) => void,
): Promise<R> {
  return new Promise<R>((resoudre, rejeter) => {
    const worker = creer();
    const minuteur = setTimeout(() => {
      worker.terminate();
      rejeter(new Error(traduire(texteDelai)));
    }, delaiMs);
    worker.onmessage = (e: MessageEvent<ReponseTravail<R>>) => {
      const r = e.data;
      if ("partie" in r && surPartie) {
        surPartie(r.partie);
        return;
      }
      clearTimeout(minuteur);
      worker.terminate();
      if ("ok" in r) resoudre(r.ok as R);
      else if (typeof r.cle === "string") rejeter(new RefusTraduit(r.cle, r.params));
      else rejeter(new Error(r.err ?? "?"));
    };
    worker.onerror = (e) => {
      clearTimeout(minuteur);
      worker.terminate();
      rejeter(new Error(e.message || "worker"));
    };
    worker.postMessage(message, transfert);
  });
}
