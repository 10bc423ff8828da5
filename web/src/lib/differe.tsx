// Components kept out of the main bundle: plugged in at start-up as a small
// stand-in that loads the component's module the first time it is drawn (the
// drawing waits for it under the nearest loading screen) or ahead, with the
// pages' modules (`prechargerDifferes`). Once loaded, it is drawn directly.
import { lazy, useState, type ComponentType, type JSX } from "react";

/** A deferred component, with the loading of its module ahead. */
export type ComposantDiffere<P extends object> = ComponentType<P> & { readonly precharger: () => Promise<unknown> };

const prechargements: (() => Promise<unknown>)[] = [];

export function composantDiffere<P extends object>(importer: () => Promise<ComponentType<P>>): ComposantDiffere<P> {
  let charge: ComponentType<P> | null = null;
  let chargement: Promise<ComponentType<P>> | null = null;
  const precharger = (): Promise<ComponentType<P>> =>
    (chargement ??= importer().then(
      (composant) => (charge = composant),
      (erreur: unknown) => {
        // The next drawing or preloading may try again.
        chargement = null;
        throw erreur;
      },
    ));
  const Paresseux = lazy(async () => ({ default: await precharger() }));
  const Differe = (props: P) => {
    // Keeps the way it was first drawn, so it is never mounted twice.
    const [Choisi] = useState(() => charge ?? Paresseux);
    return <Choisi {...(props as P & JSX.IntrinsicAttributes)} />;
  };
  prechargements.push(precharger);
  return Object.assign(Differe, { precharger });
}

/** Loads every deferred component's module; a failure shows when that component is drawn. */
export function prechargerDifferes(): Promise<unknown> {
  return Promise.all(prechargements.map((f) => f().catch(() => undefined)));
}
