// The blob cache: bytes kept by key in the web view's page storage (IndexedDB
// "corvith-blobs", version 1, store "blobs", records {b: bytes, t: media
// type}), and object addresses made from them, remembered per key for the
// life of the window.
//
// Cached bytes come from outside (the web service, other devices): a blob is
// shown with its own media type only when that type is a raster image or PDF.
// Anything else (HTML, SVG, scripts) is stored, and served, as
// application/octet-stream, so that nothing fetched can run as a page of ours.
// The rule applies on the way in and again on the way out, for records written
// before it.
import { traduire } from "../lib/i18n";

export const BASE_BLOBS = "corvith-blobs";
export const MAGASIN_BLOBS = "blobs";
export const TYPE_NEUTRE = "application/octet-stream";

const TYPES_AFFICHABLES: ReadonlySet<string> = new Set([
  "image/png",
  "image/apng",
  "image/jpeg",
  "image/gif",
  "image/webp",
  "image/avif",
  "image/bmp",
  "image/tiff",
  "image/x-icon",
  "image/vnd.microsoft.icon",
  "application/pdf",
]);

/** The media type a cached blob may keep: raster images and PDF as they are, anything else neutral. */
export function typeSur(type: unknown): string {
  if (typeof type !== "string") return TYPE_NEUTRE;
  const t = (type.split(";")[0] ?? "").trim().toLowerCase();
  if (t === "image/jpg") return "image/jpeg";
  return TYPES_AFFICHABLES.has(t) ? t : TYPE_NEUTRE;
}

interface Enregistrement {
  b: Uint8Array;
  t: string;
}

/** Keys whose bytes exist only on the device that made them: never asked of the network. */
const PREFIXES_LOCAUX = ["local:", "img:"];

export interface OptionsCache {
  /** The page storage database factory (default: the web view's `indexedDB`). */
  indexedDB?: IDBFactory | null;
  fetch?: typeof fetch;
  creerAdresse?: (blob: Blob) => string;
  revoquerAdresse?: (adresse: string) => void;
}

function octetsDe(valeur: unknown): Uint8Array | null {
  if (valeur instanceof Uint8Array) return valeur;
  if (valeur instanceof ArrayBuffer) return new Uint8Array(valeur);
  if (ArrayBuffer.isView(valeur)) return new Uint8Array(valeur.buffer, valeur.byteOffset, valeur.byteLength);
  return null;
}

function requete<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((resoudre, rejeter) => {
    r.onsuccess = () => resoudre(r.result);
    r.onerror = () => rejeter(r.error ?? new Error("IndexedDB"));
  });
}

function finTransaction(tx: IDBTransaction): Promise<void> {
  return new Promise((resoudre, rejeter) => {
    tx.oncomplete = () => resoudre();
    tx.onerror = () => rejeter(tx.error ?? new Error("IndexedDB"));
    tx.onabort = () => rejeter(tx.error ?? new Error("IndexedDB"));
  });
}

export function creerCacheBlobs(options: OptionsCache = {}) {
  const fabrique = (): IDBFactory | null =>
    options.indexedDB !== undefined ? options.indexedDB : ((globalThis as { indexedDB?: IDBFactory }).indexedDB ?? null);
  const envoyer = options.fetch ?? ((...args: Parameters<typeof fetch>) => fetch(...args));
  const creerAdresse = options.creerAdresse ?? ((blob: Blob) => URL.createObjectURL(blob));
  const revoquerAdresse = options.revoquerAdresse ?? ((adresse: string) => URL.revokeObjectURL(adresse));

  const adresses = new Map<string, string>();
  const enCours = new Map<string, Promise<string>>();
  let ouverture: Promise<IDBDatabase> | null = null;

  function ouvrir(): Promise<IDBDatabase> {
    if (ouverture) return ouverture;
    const idb = fabrique();
    if (!idb) return Promise.reject(new Error(traduire("IndexedDB indisponible")));
    const promesse = new Promise<IDBDatabase>((resoudre, rejeter) => {
      let r: IDBOpenDBRequest;
      try {
        r = idb.open(BASE_BLOBS, 1);
      } catch {
        rejeter(new Error(traduire("ouverture IndexedDB échouée")));
        return;
      }
      r.onupgradeneeded = () => {
        if (!r.result.objectStoreNames.contains(MAGASIN_BLOBS)) r.result.createObjectStore(MAGASIN_BLOBS);
      };
      r.onsuccess = () => {
        const base = r.result;
        // Another window upgrading, or the web view closing it: open again next time.
        base.onversionchange = () => {
          base.close();
          ouverture = null;
        };
        base.onclose = () => {
          ouverture = null;
        };
        resoudre(base);
      };
      r.onerror = () => rejeter(new Error(traduire("ouverture IndexedDB échouée")));
      r.onblocked = () => rejeter(new Error(traduire("ouverture IndexedDB échouée")));
    });
    ouverture = promesse;
    promesse.catch(() => {
      if (ouverture === promesse) ouverture = null;
    });
    return promesse;
  }

  async function lire(key: string): Promise<Enregistrement | null> {
    const base = await ouvrir();
    const valeur: unknown = await requete(base.transaction(MAGASIN_BLOBS, "readonly").objectStore(MAGASIN_BLOBS).get(key));
    if (valeur === null || typeof valeur !== "object") return null;
    const b = octetsDe((valeur as { b?: unknown }).b);
    return b ? { b, t: typeSur((valeur as { t?: unknown }).t) } : null;
  }

  async function ecrire(key: string, enregistrement: Enregistrement): Promise<void> {
    const base = await ouvrir();
    const tx = base.transaction(MAGASIN_BLOBS, "readwrite");
    tx.objectStore(MAGASIN_BLOBS).put(enregistrement, key);
    await finTransaction(tx);
  }

  /** True when bytes are cached under the key (false on any failure). */
  async function hasBlob(key: string): Promise<boolean> {
    try {
      const base = await ouvrir();
      const n = await requete(base.transaction(MAGASIN_BLOBS, "readonly").objectStore(MAGASIN_BLOBS).count(key));
      return n > 0;
    } catch {
      return false;
    }
  }

  /** The cached bytes, or null (also on any failure). */
  async function readBlob(key: string): Promise<Uint8Array | null> {
    try {
      return (await lire(key))?.b ?? null;
    } catch {
      return null;
    }
  }

  async function enregistrementDe(blob: Blob | Uint8Array): Promise<Enregistrement> {
    if (blob instanceof Uint8Array) return { b: blob, t: TYPE_NEUTRE };
    return { b: new Uint8Array(await blob.arrayBuffer()), t: typeSur(blob.type) };
  }

  /** Keeps the bytes under the key; failures are ignored (the cache is only a cache). */
  async function cacheBlob(key: string, blob: Blob | Uint8Array): Promise<void> {
    try {
      await ecrire(key, await enregistrementDe(blob));
    } catch {
      // Full or refused storage: the bytes will be fetched again next time.
    }
  }

  /**
   * Keeps several entries, as `cacheBlob` keeps each, in one storage
   * transaction: two thousand transactions, each committed alone, took the
   * web view some seconds. Failures are ignored.
   */
  async function cacheBlobs(entrees: readonly { key: string; octets: Uint8Array; type: string }[]): Promise<void> {
    if (entrees.length === 0) return;
    try {
      const base = await ouvrir();
      const tx = base.transaction(MAGASIN_BLOBS, "readwrite");
      const magasin = tx.objectStore(MAGASIN_BLOBS);
      for (const e of entrees) {
        // A view keeps its whole buffer in a stored copy: a picture read from
        // an archive is a view on all of the archive's bytes.
        const entier = e.octets.byteOffset === 0 && e.octets.byteLength === e.octets.buffer.byteLength;
        magasin.put({ b: entier ? e.octets : e.octets.slice(), t: typeSur(e.type) } satisfies Enregistrement, e.key);
      }
      await finTransaction(tx);
    } catch {
      // Full or refused storage: the bytes will be fetched again next time.
    }
  }

  /** Revokes the key's object address, forgets it, and deletes the record. */
  async function oublierBlob(key: string): Promise<void> {
    const adresse = adresses.get(key);
    if (adresse !== undefined) {
      adresses.delete(key);
      revoquerAdresse(adresse);
    }
    try {
      const base = await ouvrir();
      const tx = base.transaction(MAGASIN_BLOBS, "readwrite");
      tx.objectStore(MAGASIN_BLOBS).delete(key);
      await finTransaction(tx);
    } catch {
      // Nothing cached, or no storage: nothing to forget.
    }
  }

  async function adresseNouvelle(key: string, demanderAdresse: () => Promise<string>): Promise<string> {
    let enregistrement: Enregistrement | null = null;
    try {
      enregistrement = await lire(key);
    } catch {
      enregistrement = null;
    }
    if (!enregistrement) {
      if (PREFIXES_LOCAUX.some((p) => key.startsWith(p))) {
        throw new Error(traduire("octets absents de cette machine : {cle}", { cle: key }));
      }
      const source = await demanderAdresse();
      const reponse = await envoyer(source);
      if (!reponse.ok) throw new Error(traduire("téléchargement blob échoué: {statut}", { statut: reponse.status }));
      enregistrement = await enregistrementDe(await reponse.blob());
      try {
        await ecrire(key, enregistrement);
      } catch {
        // Shown now all the same; fetched again next time.
      }
    }
    // The page may have asked for the same key meanwhile.
    const deja = adresses.get(key);
    if (deja !== undefined) return deja;
    const adresse = creerAdresse(new Blob([enregistrement.b as Uint8Array<ArrayBuffer>], { type: enregistrement.t }));
    adresses.set(key, adresse);
    return adresse;
  }

  /**
   * An object address of the key's bytes: remembered, else from the cache,
   * else fetched from the address `demanderAdresse` gives and cached. Bytes
   * that only their own device has ("local:", "img:") are never fetched.
   * Concurrent calls for one key share one fetch.
   */
  function cachedUrl(key: string, demanderAdresse: () => Promise<string>): Promise<string> {
    const connue = adresses.get(key);
    if (connue !== undefined) return Promise.resolve(connue);
    const courant = enCours.get(key);
    if (courant) return courant;
    const promesse = adresseNouvelle(key, demanderAdresse).finally(() => enCours.delete(key));
    enCours.set(key, promesse);
    return promesse;
  }

  return { hasBlob, readBlob, cachedUrl, cacheBlob, cacheBlobs, oublierBlob };
}

export type CacheBlobs = ReturnType<typeof creerCacheBlobs>;
