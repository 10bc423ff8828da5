// Helpers of the frame tests: drawing in jsdom without a testing library
// (every update flushed through `act`), finding and clicking by text, and a
// small in-memory IndexedDB with what the view cache uses of it.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Dessin {
  readonly conteneur: HTMLElement;
  texte(): string;
  fin(): void;
}

export function dessiner(element: ReactNode): Dessin {
  const conteneur = document.createElement("div");
  document.body.append(conteneur);
  let racine: Root | null = null;
  act(() => {
    racine = createRoot(conteneur);
    racine.render(element);
  });
  return {
    conteneur,
    texte: () => conteneur.textContent ?? "",
    fin() {
      act(() => racine?.unmount());
      conteneur.remove();
    },
  };
}

/** Runs `fn` inside `act`, awaiting it and the updates it causes. */
export async function agir(fn: () => unknown = () => undefined): Promise<void> {
  await act(async () => {
    await fn();
  });
}

/** Waits (flushing React updates) until `condition` holds, or fails after `ms`. */
export async function attendre(condition: () => boolean, quoi: string, ms = 5000): Promise<void> {
  const fin = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > fin) throw new Error(`toujours pas : ${quoi}`);
    await agir(() => new Promise((r) => setTimeout(r, 10)));
  }
}

/** The button whose text is `texte` exactly. */
export function bouton(racine: ParentNode, texte: string): HTMLButtonElement {
  const trouve = [...racine.querySelectorAll("button")].find((b) => b.textContent?.trim() === texte);
  if (!trouve) throw new Error(`pas de bouton « ${texte} »`);
  return trouve;
}

export async function cliquer(element: HTMLElement): Promise<void> {
  await agir(() => element.click());
}

// ---- A small IndexedDB: open with upgrade, one object store, get and put ----

type Rappel = (() => void) | null;

class Demande<T> {
  result!: T;
  error: Error | null = null;
  onsuccess: Rappel = null;
  onerror: Rappel = null;
  onupgradeneeded: Rappel = null;
}

export interface FausseIndexedDB {
  readonly fabrique: IDBFactory;
  /** Databases by name: version and stores (store name → key → value). */
  readonly bases: Map<string, { version: number; magasins: Map<string, Map<string, unknown>> }>;
  /** Makes every `open` fail. */
  refuser: boolean;
}

export function fausseIndexedDB(): FausseIndexedDB {
  const bases: FausseIndexedDB["bases"] = new Map();
  const etat = { refuser: false };

  function baseOuverte(nom: string) {
    const donnees = bases.get(nom)!;
    return {
      objectStoreNames: { contains: (m: string) => donnees.magasins.has(m) },
      createObjectStore: (m: string) => donnees.magasins.set(m, new Map()),
      transaction(m: string) {
        const magasin = donnees.magasins.get(m);
        if (!magasin) throw new Error(`pas de magasin ${m}`);
        const transaction = { oncomplete: null as Rappel, onerror: null as Rappel, onabort: null as Rappel, error: null };
        return Object.assign(transaction, {
          objectStore: () => ({
            get(cle: string) {
              const d = new Demande<unknown>();
              setTimeout(() => {
                d.result = magasin.get(cle);
                d.onsuccess?.();
              }, 0);
              return d;
            },
            put(valeur: unknown, cle: string) {
              const d = new Demande<string>();
              setTimeout(() => {
                magasin.set(cle, valeur);
                d.result = cle;
                d.onsuccess?.();
                transaction.oncomplete?.();
              }, 0);
              return d;
            },
          }),
        });
      },
    };
  }

  const fabrique = {
    open(nom: string, version: number) {
      const d = new Demande<ReturnType<typeof baseOuverte>>();
      setTimeout(() => {
        if (etat.refuser) {
          d.error = new Error("ouverture refusée");
          d.onerror?.();
          return;
        }
        const existante = bases.get(nom);
        if (!existante || existante.version < version) {
          bases.set(nom, { version, magasins: existante?.magasins ?? new Map() });
          d.result = baseOuverte(nom);
          d.onupgradeneeded?.();
        }
        d.result = baseOuverte(nom);
        d.onsuccess?.();
      }, 0);
      return d;
    },
  } as unknown as IDBFactory;

  return {
    fabrique,
    bases,
    get refuser() {
      return etat.refuser;
    },
    set refuser(v: boolean) {
      etat.refuser = v;
    },
  };
}
