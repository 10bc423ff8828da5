// Background services of the main window (projections of the database into
// the vault, repairs, watches). The root starts them each time the local
// database becomes ready, in the order of the list, and only in the main
// window: secondary windows start none.
//
// Starting is idempotent: a service still running is not started again, so a
// second "ready" (a retry, a change of folder) never makes a second copy.
// - A service that keeps running (a projection, a watch) answers its stop
//   function, or nothing when it has none; it counts as running from then on.
//   With `arretHorsPret` it is stopped when the database leaves "ready" or the
//   root goes away, and the next "ready" starts it again.
// - A one-off pass answers a promise; it counts as running until it settles,
//   and the next "ready" runs it again.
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
}

export interface ServicesDeFond {
  /** Starts, in order, every service not already running. */
  lancer(): void;
  /** Stops the services marked `arretHorsPret`. */
  arreterHorsPret(): void;
  /** How many services are running now. */
  actifs(): number;
}

export function creerServicesDeFond(liste: readonly ServiceDeFond[]): ServicesDeFond {
  const enCours = new Map<ServiceDeFond, EnCours>();

  function lancerUn(service: ServiceDeFond): void {
    if (enCours.has(service)) return;
    let resultat: ReturnType<ServiceDeFond["demarrer"]>;
    try {
      resultat = service.demarrer();
    } catch (erreur) {
      console.error(service.echec, erreur);
      return;
    }
    if (resultat instanceof Promise) {
      const passe: EnCours = { arret: null };
      enCours.set(service, passe);
      resultat
        .catch((erreur: unknown) => console.error(service.echec, erreur))
        .finally(() => {
          if (enCours.get(service) === passe) enCours.delete(service);
        });
      return;
    }
    enCours.set(service, { arret: typeof resultat === "function" ? resultat : null });
  }

  return {
    lancer() {
      for (const service of liste) lancerUn(service);
    },
    arreterHorsPret() {
      for (const [service, etat] of [...enCours]) {
        if (!service.arretHorsPret || etat.arret === null) continue;
        enCours.delete(service);
        try {
          etat.arret();
        } catch (erreur) {
          console.error(service.echec, erreur);
        }
      }
    },
    actifs: () => enCours.size,
  };
}
