// Long page work run in short tasks, so that the window draws and answers
// between them. The work is a generator that yields every few thousand
// rows; each task runs it for about `BUDGET_TRANCHE` ms (a step may take
// some more), then hands the
// thread back through a message (a timer may be delayed by a few
// milliseconds once timers nest).

export const BUDGET_TRANCHE = 15;

/** Thrown into `executerParTranches`'s answer when its signal stops it. */
export class TravailArrete extends Error {
  constructor() {
    super("travail arrêté");
  }
}

const horloge = (): number => (typeof performance === "object" ? performance.now() : Date.now());

/** Hands the thread back for one turn of the event loop. */
export function tourSuivant(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((fait) => setTimeout(fait, 0));
  return new Promise((fait) => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => {
      canal.port1.close();
      fait();
    };
    canal.port2.postMessage(null);
  });
}

/**
 * Runs `pas` to its end in tasks of about `budget` ms and answers its
 * result. A set `signal` stops it between two tasks (`TravailArrete`).
 */
export async function executerParTranches<T>(pas: Iterator<unknown, T>, signal?: AbortSignal, budget = BUDGET_TRANCHE): Promise<T> {
  for (;;) {
    if (signal?.aborted) throw new TravailArrete();
    const debut = horloge();
    do {
      const r = pas.next();
      if (r.done) return r.value;
    } while (horloge() - debut < budget);
    await tourSuivant();
  }
}

/**
 * Calls `faire` on each element in turn, waiting for each answer, and hands
 * the thread back every `budget` ms: awaiting promises already settled (a
 * store write that answers at once) never does, so a million writes would
 * otherwise run as one task.
 */
export async function parcourirParTranches<T>(elements: Iterable<T>, faire: (element: T) => Promise<void> | void, budget = BUDGET_TRANCHE): Promise<void> {
  let debut = horloge();
  for (const element of elements) {
    await faire(element);
    if (horloge() - debut >= budget) {
      await tourSuivant();
      debut = horloge();
    }
  }
}

/**
 * `tableau` sorted in place by `comparer` as `Array.prototype.sort` sorts it
 * (stable: equal elements keep their order), in steps for
 * `executerParTranches`: runs of `pas` elements sorted by the engine, then
 * merged two by two, yielding every `pas` elements placed. A million
 * elements sorted at once held the thread for seconds.
 */
export function* trierParPas<T>(tableau: T[], comparer: (a: T, b: T) => number, pas = 4_096): Generator<undefined, T[]> {
  const n = tableau.length;
  for (let debut = 0; debut < n; debut += pas) {
    const fin = Math.min(n, debut + pas);
    const bloc = tableau.slice(debut, fin).sort(comparer);
    for (let i = 0; i < bloc.length; i += 1) tableau[debut + i] = bloc[i]!;
    yield;
  }
  let source = tableau;
  let cible: T[] = new Array<T>(n);
  let places = 0;
  for (let largeur = pas; largeur < n; largeur *= 2) {
    for (let gauche = 0; gauche < n; gauche += 2 * largeur) {
      const milieu = Math.min(n, gauche + largeur);
      const fin = Math.min(n, gauche + 2 * largeur);
      let i = gauche;
      let j = milieu;
      let k = gauche;
      while (k < fin) {
        // The left run's element first on a tie: the sort stays stable.
        cible[k++] = j >= fin || (i < milieu && comparer(source[i]!, source[j]!) <= 0) ? source[i++]! : source[j++]!;
        if (++places === pas) {
          places = 0;
          yield;
        }
      }
    }
    [source, cible] = [cible, source];
  }
  if (source !== tableau) for (let i = 0; i < n; i += 1) tableau[i] = source[i]!;
  return tableau;
}
