// A transport answered by a function, for tests of page logic whose native
// side is not the point (or cannot be produced by the harness, such as a file
// still arriving from iCloud Drive). The function returns the reply, or throws
// a string to fail the call as the native side would. Every request is kept.
import type { Args, Reponse, Requete, Transport } from "../src/lib/shell";

export type Repondeur = (cmd: string, args: Args) => unknown;

export interface TransportEssai extends Transport {
  /** Every request that reached the transport, in order. */
  readonly envois: Requete[];
  /** Delivers a shell event to the page, as another window's `emettre` would. */
  evenement(nom: string, charge: unknown): void;
}

export function transportEssai(repondre: Repondeur): TransportEssai {
  const envois: Requete[] = [];
  let recevoir: ((reponse: Reponse) => void) | null = null;
  let surEvenement: ((nom: string, charge: unknown) => void) | null = null;
  return {
    envois,
    envoyer(requete) {
      envois.push(requete);
      // Answer later, as a real transport does: never inside `invoke` itself.
      void Promise.resolve()
        .then(() => repondre(requete.cmd, requete.args))
        .then(
          (valeur) => recevoir?.({ id: requete.id, ok: true, valeur: valeur ?? null }),
          (erreur: unknown) =>
            recevoir?.({ id: requete.id, ok: false, erreur: typeof erreur === "string" ? erreur : String(erreur) }),
        );
    },
    ouvrir(r, e) {
      recevoir = r;
      surEvenement = e;
      return () => {
        recevoir = null;
        surEvenement = null;
      };
    },
    evenement(nom, charge) {
      surEvenement?.(nom, charge);
    },
  };
}
