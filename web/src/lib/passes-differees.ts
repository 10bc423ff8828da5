// A background pass that runs some time after the last change, one at a
// time: a change during a pass (which the pass may not have seen) asks for
// one more pass once it ends. The course projections use it.

export interface PassesDifferees {
  /** Asks for a pass `delai` after now (a pending one is pushed back). */
  armer(): void;
  /** Stops: no pass starts any more (one under way ends on its own). */
  arreter(): void;
}

/**
 * Runs `passe` `delai` ms after start and after each change `ecouter`
 * reports; answers the handle. `surArret` runs once when it stops.
 */
export function passesDifferees(
  passe: () => Promise<unknown>,
  delai: number,
  ecouter: (rappel: () => void) => () => void,
  surArret: () => void = () => undefined,
): PassesDifferees {
  let minuteur: ReturnType<typeof setTimeout> | null = null;
  let enCours = false;
  let relancer = false;
  let arrete = false;
  const armer = (): void => {
    if (arrete) return;
    if (minuteur !== null) clearTimeout(minuteur);
    minuteur = setTimeout(tirer, delai);
  };
  const tirer = (): void => {
    minuteur = null;
    if (enCours) {
      relancer = true;
      return;
    }
    enCours = true;
    void passe().finally(() => {
      enCours = false;
      if (relancer) {
        relancer = false;
        armer();
      }
    });
  };
  const desabonner = ecouter(armer);
  const arreter = (): void => {
    if (arrete) return;
    arrete = true;
    if (minuteur !== null) clearTimeout(minuteur);
    minuteur = null;
    desabonner();
    surArret();
  };
  armer();
  return { armer, arreter };
}
