// The views' data cache (SWR), kept on the device between runs so that the
// first screen can draw from the previous run's data at once and refresh it.
//
// The cache store is a map of SWR states by key. It is restored before the
// root draws (start-up waits for it at most 2.5 s, then starts empty), and
// every change restarts a 1.5 s timer after which the whole map is written;
// it is also written at once when the document is hidden or the page unloads.
//
// Persistent copy: IndexedDB "corvith-swr" version 1, object store "kv", one
// record under "cache" holding a JSON text, an array of [key, {"data": value}]
// pairs. Only text keys with data that can be written as JSON are kept, and
// never the per-note entries (keys holding "note" in double quotes, which is
// how SWR writes an array key such as ["note", id]). Failures of the copy
// never stop anything: the views then start empty and fetch their data.
import type { Cache, State } from "swr";

export const BASE_CACHE = "corvith-swr";
export const MAGASIN_CACHE = "kv";
export const CLE_CACHE = "cache";
/** Longest wait for the persistent copy at start-up. */
export const ATTENTE_CHARGEMENT_MS = 2500;
/** Quiet time after the last change before the copy is written. */
export const DELAI_ECRITURE_MS = 1500;

/** Options of the data cache. */
export const OPTIONS_CACHE = Object.freeze({
  revalidateOnFocus: false,
  keepPreviousData: true,
  dedupingInterval: 2000,
});

export type EntreesCache = Map<string, State<unknown, unknown>>;

// ---- IndexedDB ----

function fabriqueDeLaPage(): IDBFactory | undefined {
  try {
    return typeof indexedDB === "undefined" ? undefined : indexedDB;
  } catch {
    return undefined;
  }
}

// One opening per factory, reused by every later load and save of the page.
const ouvertures = new WeakMap<IDBFactory, Promise<IDBDatabase>>();

function ouvrir(fabrique: IDBFactory | undefined): Promise<IDBDatabase> {
  if (!fabrique) return Promise.reject(new Error("IndexedDB indisponible"));
  let ouverture = ouvertures.get(fabrique);
  if (!ouverture) {
    ouverture = new Promise<IDBDatabase>((resoudre, rejeter) => {
      const demande = fabrique.open(BASE_CACHE, 1);
      demande.onupgradeneeded = () => {
        const base = demande.result;
        if (!base.objectStoreNames.contains(MAGASIN_CACHE)) base.createObjectStore(MAGASIN_CACHE);
      };
      demande.onsuccess = () => resoudre(demande.result);
      demande.onerror = () => rejeter(demande.error ?? new Error("ouverture IndexedDB échouée"));
    });
    ouvertures.set(fabrique, ouverture);
  }
  return ouverture;
}

/** Reads the JSON text of the record, or undefined. */
function lireEnregistrement(base: IDBDatabase): Promise<unknown> {
  return new Promise((resoudre, rejeter) => {
    const demande = base.transaction(MAGASIN_CACHE, "readonly").objectStore(MAGASIN_CACHE).get(CLE_CACHE);
    demande.onsuccess = () => resoudre(demande.result);
    demande.onerror = () => rejeter(demande.error);
  });
}

/** The map stored in a record's text; anything unreadable gives an empty map. */
export function entreesDuTexte(texte: unknown): EntreesCache {
  const entrees: EntreesCache = new Map();
  if (typeof texte !== "string") return entrees;
  let paires: unknown;
  try {
    paires = JSON.parse(texte);
  } catch {
    return entrees;
  }
  if (!Array.isArray(paires)) return entrees;
  for (const paire of paires) {
    if (!Array.isArray(paire) || typeof paire[0] !== "string") continue;
    const valeur: unknown = paire[1];
    if (valeur === null || typeof valeur !== "object") continue;
    entrees.set(paire[0], valeur as State<unknown, unknown>);
  }
  return entrees;
}

/**
 * Loads the persistent copy. Rejects when IndexedDB cannot be opened; a
 * missing or unreadable record gives an empty map.
 */
export async function chargerCachePersistant(fabrique: IDBFactory | undefined = fabriqueDeLaPage()): Promise<EntreesCache> {
  const base = await ouvrir(fabrique);
  try {
    return entreesDuTexte(await lireEnregistrement(base));
  } catch {
    return new Map();
  }
}

/** The JSON text of the record for these entries: only what may be kept. */
export function texteDuCache(entrees: Iterable<readonly [unknown, unknown]>): string {
  const morceaux: string[] = [];
  for (const [cle, etat] of entrees) {
    if (typeof cle !== "string" || cle.includes('"note"')) continue;
    if (etat === null || typeof etat !== "object") continue;
    const data: unknown = (etat as { data?: unknown }).data;
    if (data === undefined) continue;
    let texte: string | undefined;
    try {
      texte = JSON.stringify([cle, { data }]);
    } catch {
      continue; // cycles, big integers: not kept
    }
    if (texte !== undefined) morceaux.push(texte);
  }
  return `[${morceaux.join(",")}]`;
}

/** Writes the record; failures are ignored. */
export async function enregistrerCachePersistant(
  entrees: Iterable<readonly [unknown, unknown]>,
  fabrique: IDBFactory | undefined = fabriqueDeLaPage(),
): Promise<void> {
  try {
    const texte = texteDuCache(entrees);
    const base = await ouvrir(fabrique);
    await new Promise<void>((resoudre, rejeter) => {
      const transaction = base.transaction(MAGASIN_CACHE, "readwrite");
      transaction.objectStore(MAGASIN_CACHE).put(texte, CLE_CACHE);
      transaction.oncomplete = () => resoudre();
      transaction.onerror = () => rejeter(transaction.error);
      transaction.onabort = () => rejeter(transaction.error);
    });
  } catch {
    // The next save tries again; the views do not depend on it.
  }
}

/**
 * The first of the load and a timer of `ms`: a failed load counts as an
 * empty cache, and a timer win starts empty (the late load is ignored).
 */
export function chargerSousDelai(chargement: Promise<EntreesCache>, ms: number = ATTENTE_CHARGEMENT_MS): Promise<EntreesCache> {
  return new Promise((resoudre) => {
    const minuteur = setTimeout(() => resoudre(new Map()), ms);
    chargement.then(
      (entrees) => {
        clearTimeout(minuteur);
        resoudre(entrees);
      },
      () => {
        clearTimeout(minuteur);
        resoudre(new Map());
      },
    );
  });
}

// ---- The cache store ----

export interface CacheVues extends Cache<unknown> {
  /** Writes now whatever is pending. */
  ecrireMaintenant(): void;
  /** Stops the timer and the page listeners. */
  fermer(): void;
}

/**
 * The cache store handed to SWR, over `initiales`: each change restarts the
 * write timer; `ecrire` receives the whole map. Also written when the
 * document becomes hidden and before the page unloads.
 */
export function creerCacheVues(
  initiales: EntreesCache,
  ecrire: (entrees: EntreesCache) => void = (e) => void enregistrerCachePersistant(e),
  cible: Window | null = typeof window === "undefined" ? null : window,
  delaiMs: number = DELAI_ECRITURE_MS,
): CacheVues {
  const entrees: EntreesCache = new Map(initiales);
  let minuteur: ReturnType<typeof setTimeout> | null = null;

  const planifier = (): void => {
    if (minuteur !== null) clearTimeout(minuteur);
    minuteur = setTimeout(() => {
      minuteur = null;
      ecrire(entrees);
    }, delaiMs);
  };
  const ecrireMaintenant = (): void => {
    if (minuteur !== null) clearTimeout(minuteur);
    minuteur = null;
    ecrire(entrees);
  };
  const surVisibilite = (): void => {
    if (cible?.document.visibilityState === "hidden") ecrireMaintenant();
  };
  cible?.document.addEventListener("visibilitychange", surVisibilite);
  cible?.addEventListener("pagehide", ecrireMaintenant);
  cible?.addEventListener("beforeunload", ecrireMaintenant);

  return {
    keys: () => entrees.keys(),
    get: (cle) => entrees.get(cle),
    set(cle, valeur) {
      entrees.set(cle, valeur);
      planifier();
    },
    delete(cle) {
      entrees.delete(cle);
      planifier();
    },
    ecrireMaintenant,
    fermer() {
      if (minuteur !== null) clearTimeout(minuteur);
      minuteur = null;
      cible?.document.removeEventListener("visibilitychange", surVisibilite);
      cible?.removeEventListener("pagehide", ecrireMaintenant);
      cible?.removeEventListener("beforeunload", ecrireMaintenant);
    },
  };
}
