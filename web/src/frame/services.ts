// Background services of the main window (projections of the database into
// the vault, repairs, watches). The root starts them each time the local
// database becomes ready, once that screen is drawn, in the order of the list, and only in the main
// window: secondary windows start none.
//
// Each "ready" starts every service again (a projection then re-reads what
// it holds, for a vault opened anew), and one copy at most runs:
// - A service that keeps running (a projection, a watch) answers its stop
//   function. Started again while it runs, an idempotent service answers the
//   same stop; a service that answers another one has made a new copy, and
//   the previous copy is stopped. With `arretHorsPret` it is also stopped
//   when the database leaves "ready" or the root goes away.
// - A one-off pass answers a promise; while it has not settled, a new
//   "ready" does not run it a second time.
// A failing service never reaches the screen: its failure is logged under
// its own text and the others still start.

export interface ServiceDeFond {
  /** Logged with the failure, e.g. "[images] réparation impossible". */
  readonly echec: string;
  /** Starts the service: its stop function, nothing, or the promise of a one-off pass. */
  demarrer(): (() => void) | Promise<unknown> | void;
  /** Stopped when the database leaves "ready" and when the root goes away. */
  readonly arretHorsPret?: boolean;
}

interface EnCours {
  readonly arret: (() => void) | null;
  readonly passe: boolean;
}

export interface ServicesDeFond {
  /** Starts every service, in order: one copy of each at most. */
  lancer(): void;
  /** Stops the services marked `arretHorsPret`. */
  arreterHorsPret(): void;
  /** How many services are running now. */
  actifs(): number;
}

export function creerServicesDeFond(liste: readonly ServiceDeFond[]): ServicesDeFond {
  const enCours = new Map<ServiceDeFond, EnCours>();

  function arreter(service: ServiceDeFond, arret: () => void): void {
    try {
      arret();
    } catch (erreur) {
      console.error(service.echec, erreur);
    }
  }

  function lancerUn(service: ServiceDeFond): void {
    const avant = enCours.get(service);
    if (avant?.passe) return; // a pass still running
    let resultat: ReturnType<ServiceDeFond["demarrer"]>;
    try {
      resultat = service.demarrer();
    } catch (erreur) {
      console.error(service.echec, erreur);
      return;
    }
    if (resultat instanceof Promise) {
      const passe: EnCours = { arret: null, passe: true };
      enCours.set(service, passe);
      resultat
        .catch((erreur: unknown) => console.error(service.echec, erreur))
        .finally(() => {
          if (enCours.get(service) === passe) enCours.delete(service);
        });
      return;
    }
    const arret = typeof resultat === "function" ? resultat : null;
    enCours.set(service, { arret, passe: false });
    // Another stop function: a second copy was made; the first one goes.
    if (avant?.arret && avant.arret !== arret) arreter(service, avant.arret);
  }

  return {
    lancer() {
      for (const service of liste) lancerUn(service);
    },
    arreterHorsPret() {
      for (const [service, etat] of [...enCours]) {
        if (!service.arretHorsPret || etat.arret === null) continue;
        enCours.delete(service);
        arreter(service, etat.arret);
      }
    },
    actifs: () => enCours.size,
  };
}
