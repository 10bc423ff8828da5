// Work that may wait for a moment when the student is doing nothing: loading
// the other pages' modules ahead, for instance. The web view has no
// `requestIdleCallback`; and a module's parse and evaluation is one task of
// tens of milliseconds, which a key pressed meanwhile waits for (the first
// grade of a review opened at start met the last modules still loading).
// So such work runs once no key, click or wheel has come for a while.

/** How long the window must have had no input before idle work runs. */
export const CALME_MS = 1000;

const ENTREES = ["keydown", "pointerdown", "wheel"] as const;

/** Per target, the last input's time, kept by one set of listeners. */
const dernieres = new WeakMap<EventTarget, { t: number }>();

function derniereEntree(cible: EventTarget): { t: number } {
  let derniere = dernieres.get(cible);
  if (!derniere) {
    const d = (derniere = { t: -Infinity });
    dernieres.set(cible, d);
    const noter = (): void => {
      d.t = performance.now();
    };
    for (const type of ENTREES) cible.addEventListener(type, noter, { capture: true, passive: true });
  }
  return derniere;
}

/**
 * Runs `fn` once the window has had no input for `calme` ms (at once when the
 * last input is older), checking again after each input that came meanwhile.
 * Answers the cancellation.
 */
export function quandInactif(fn: () => void, calme = CALME_MS, cible: EventTarget = window): () => void {
  const derniere = derniereEntree(cible);
  let minuteur: ReturnType<typeof setTimeout> | undefined;
  let annule = false;
  const verifier = (): void => {
    if (annule) return;
    const reste = derniere.t + calme - performance.now();
    if (reste > 0) {
      minuteur = setTimeout(verifier, reste);
      return;
    }
    fn();
  };
  minuteur = setTimeout(verifier, 0);
  return () => {
    annule = true;
    clearTimeout(minuteur);
  };
}

/**
 * Runs `tranche` once per task while the window is idle (`quandInactif`),
 * until it answers true (its work done): work that nothing on screen waits
 * for, split in short slices, which then never comes between a student's
 * keys in a run of quick ones. Answers the cancellation.
 */
export function tranchesAuCalme(tranche: () => boolean, calme = CALME_MS, cible: EventTarget = window): () => void {
  let annuler = (): void => undefined;
  let arrete = false;
  const suivante = (): void => {
    if (arrete || tranche()) return;
    annuler = quandInactif(suivante, calme, cible);
  };
  annuler = quandInactif(suivante, calme, cible);
  return () => {
    arrete = true;
    annuler();
  };
}

/**
 * Runs `pas` to its end in slices of about `budget` ms, each once the window
 * is idle (`tranchesAuCalme`), and answers its result: a background pass over
 * a large table that keeps out of the way of a student's keys.
 */
export function executerAuCalme<T>(pas: Iterator<unknown, T>, budget = 5, calme = CALME_MS, cible: EventTarget = window): Promise<T> {
  return new Promise<T>((fait, echoue) => {
    tranchesAuCalme(
      () => {
        try {
          const debut = performance.now();
          do {
            const r = pas.next();
            if (r.done) {
              fait(r.value);
              return true;
            }
          } while (performance.now() - debut < budget);
          return false;
        } catch (erreur) {
          echoue(erreur);
          return true;
        }
      },
      calme,
      cible,
    );
  });
}
