// Drawing components in jsdom for tests, without a testing library: a root
// in a fresh container, every update flushed through `act`.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Monte {
  readonly conteneur: HTMLElement;
  redessiner(element: ReactNode): void;
  fin(): void;
}

export function monter(element: ReactNode): Monte {
  const conteneur = document.createElement("div");
  document.body.append(conteneur);
  let racine: Root | null = null;
  act(() => {
    racine = createRoot(conteneur);
    racine.render(element);
  });
  return {
    conteneur,
    redessiner(autre) {
      act(() => racine?.render(autre));
    },
    fin() {
      act(() => racine?.unmount());
      conteneur.remove();
    },
  };
}

/** Runs a hook in a component and gives its latest value. */
export function renderHook<T>(hook: () => T): { valeur(): T; fin(): void } {
  let derniere: { v: T } | null = null;
  function Sonde() {
    derniere = { v: hook() };
    return null;
  }
  const monte = monter(<Sonde />);
  return {
    valeur() {
      if (!derniere) throw new Error("le crochet n'a jamais tourné");
      return derniere.v;
    },
    fin: () => monte.fin(),
  };
}

/** Runs `fn` inside `act`, awaiting it, so that every update it causes is drawn. */
export async function agir(fn: () => unknown): Promise<void> {
  await act(async () => {
    await fn();
  });
}
