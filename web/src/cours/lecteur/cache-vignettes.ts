// The thumbnail cache: first-page pictures (JPEG data URLs) by key
// ("thumb2:" and the document's id), in memory and in an IndexedDB store of
// their own.
//
// Not in page storage: a few dozen thumbnails filled it, after which the
// remembered vault folder, the language and every other preference silently
// stopped being saved. Here the store holds at most `MAX_OCTETS` of pictures;
// the oldest written are dropped first. Every failure of the store (refused,
// full, unavailable) is ignored: the memory cache still serves, and a missing
// thumbnail is only drawn again.

export const PREFIXE_VIGNETTE = "thumb2:";
const BASE = "velunara-vignettes";
const MAGASIN = "vignettes";
/** Room for several hundred thumbnails of 560 px. */
export const MAX_OCTETS = 24 * 1024 * 1024;

interface Entree {
  cle: string;
  url: string;
  quand: number;
}

export interface CacheVignettes {
  lire(cle: string): Promise<string | null>;
  ecrire(cle: string, url: string): Promise<void>;
}

function requete<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resoudre, rejeter) => {
    r.onsuccess = () => resoudre(r.result);
    r.onerror = () => rejeter(r.error ?? new Error("IndexedDB"));
  });
}

function finTransaction(t: IDBTransaction): Promise<void> {
  return new Promise((resoudre, rejeter) => {
    t.oncomplete = () => resoudre();
    t.onerror = () => rejeter(t.error ?? new Error("IndexedDB"));
    t.onabort = () => rejeter(t.error ?? new Error("IndexedDB"));
  });
}

export function creerCacheVignettes(options: { indexedDB?: IDBFactory | null; maxOctets?: number; maintenant?: () => number } = {}): CacheVignettes {
  const memoire = new Map<string, string>();
  const fabrique = options.indexedDB === undefined ? (globalThis.indexedDB ?? null) : options.indexedDB;
  const maxOctets = options.maxOctets ?? MAX_OCTETS;
  const maintenant = options.maintenant ?? Date.now;
  let ouverture: Promise<IDBDatabase | null> | null = null;
  // Within one millisecond the write order still decides which is older.
  let dernier = 0;

  function base(): Promise<IDBDatabase | null> {
    ouverture ??= new Promise<IDBDatabase | null>((resoudre) => {
      if (!fabrique) return resoudre(null);
      try {
        const r = fabrique.open(BASE, 1);
        r.onupgradeneeded = () => {
          const magasin = r.result.createObjectStore(MAGASIN, { keyPath: "cle" });
          magasin.createIndex("quand", "quand");
        };
        r.onsuccess = () => resoudre(r.result);
        r.onerror = () => resoudre(null);
        r.onblocked = () => resoudre(null);
      } catch {
        resoudre(null);
      }
    });
    return ouverture;
  }

  async function lire(cle: string): Promise<string | null> {
    const complete = PREFIXE_VIGNETTE + cle;
    const enMemoire = memoire.get(complete);
    if (enMemoire !== undefined) return enMemoire;
    try {
      const b = await base();
      if (!b) return null;
      const entree = (await requete(b.transaction(MAGASIN, "readonly").objectStore(MAGASIN).get(complete))) as Entree | undefined;
      if (!entree || typeof entree.url !== "string") return null;
      memoire.set(complete, entree.url);
      return entree.url;
    } catch {
      return null;
    }
  }

  async function ecrire(cle: string, url: string): Promise<void> {
    const complete = PREFIXE_VIGNETTE + cle;
    memoire.set(complete, url);
    try {
      const b = await base();
      if (!b) return;
      dernier = Math.max(dernier + 1e-3, maintenant());
      const t = b.transaction(MAGASIN, "readwrite");
      const magasin = t.objectStore(MAGASIN);
      magasin.put({ cle: complete, url, quand: dernier } satisfies Entree);
      // Oldest first: keep the newest pictures that fit within the cap.
      const toutes = (await requete(magasin.index("quand").getAll())) as Entree[];
      let total = toutes.reduce((s, e) => s + e.url.length, 0);
      for (const e of toutes) {
        if (total <= maxOctets || e.cle === complete) continue;
        magasin.delete(e.cle);
        total -= e.url.length;
      }
      await finTransaction(t);
    } catch {
      // A refused write is ignored: memory still serves this page.
    }
  }

  return { lire, ecrire };
}
