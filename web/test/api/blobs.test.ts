// The blob cache over an in-memory IndexedDB: the media-type rule on the way
// in and out, object addresses remembered per key, bytes that exist only on
// their own device, downloads and their failures.
import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BASE_BLOBS, MAGASIN_BLOBS, TYPE_NEUTRE, creerCacheBlobs, typeSur, type CacheBlobs } from "../../src/api";
import { langueDEssai } from "../../src/lib/i18n";

let idb: IDBFactory;
let fetch: ReturnType<typeof vi.fn>;
let adresses: { blob: Blob; adresse: string }[];
let revoquees: string[];
let cache: CacheBlobs;

function nouveauCache(indexedDB: IDBFactory | null = idb): CacheBlobs {
  return creerCacheBlobs({
    indexedDB,
    fetch: fetch as unknown as typeof globalThis.fetch,
    creerAdresse: (blob) => {
      const adresse = `blob:essai/${adresses.length + 1}`;
      adresses.push({ blob, adresse });
      return adresse;
    },
    revoquerAdresse: (a) => void revoquees.push(a),
  });
}

beforeEach(() => {
  idb = new IDBFactory();
  fetch = vi.fn();
  adresses = [];
  revoquees = [];
  cache = nouveauCache();
});
afterEach(() => langueDEssai(null));

/** The raw record as page storage holds it. */
function brut(cle: string): Promise<unknown> {
  return new Promise((resoudre, rejeter) => {
    const r = idb.open(BASE_BLOBS, 1);
    r.onsuccess = () => {
      const g = r.result.transaction(MAGASIN_BLOBS).objectStore(MAGASIN_BLOBS).get(cle);
      g.onsuccess = () => {
        r.result.close();
        resoudre(g.result);
      };
      g.onerror = () => rejeter(g.error);
    };
    r.onerror = () => rejeter(r.error);
  });
}

/** Writes a record as an older build may have left it. */
function ecrireBrut(cle: string, valeur: unknown): Promise<void> {
  return new Promise((resoudre, rejeter) => {
    const r = idb.open(BASE_BLOBS, 1);
    r.onupgradeneeded = () => r.result.createObjectStore(MAGASIN_BLOBS);
    r.onsuccess = () => {
      const tx = r.result.transaction(MAGASIN_BLOBS, "readwrite");
      tx.objectStore(MAGASIN_BLOBS).put(valeur, cle);
      tx.oncomplete = () => {
        r.result.close();
        resoudre();
      };
      tx.onerror = () => rejeter(tx.error);
    };
  });
}

const octets = (...n: number[]): Uint8Array<ArrayBuffer> => new Uint8Array(n);

describe("typeSur", () => {
  it.each([
    ["image/png", "image/png"],
    ["IMAGE/JPEG; charset=binary", "image/jpeg"],
    ["image/jpg", "image/jpeg"],
    ["image/webp", "image/webp"],
    ["image/gif", "image/gif"],
    ["image/avif", "image/avif"],
    ["application/pdf", "application/pdf"],
    ["image/svg+xml", TYPE_NEUTRE],
    ["text/html", TYPE_NEUTRE],
    ["application/xhtml+xml", TYPE_NEUTRE],
    ["text/javascript", TYPE_NEUTRE],
    ["application/octet-stream", TYPE_NEUTRE],
    ["", TYPE_NEUTRE],
    [undefined, TYPE_NEUTRE],
  ])("%j is kept as %j", (type, attendu) => {
    expect(typeSur(type)).toBe(attendu);
  });
});

describe("cacheBlob, hasBlob, readBlob", () => {
  it.each([
    ["image/png", "image/png"],
    ["application/pdf", "application/pdf"],
    ["text/html", TYPE_NEUTRE],
    ["image/svg+xml", TYPE_NEUTRE],
    ["", TYPE_NEUTRE],
  ])("stores a %j blob with the type %j", async (type, attendu) => {
    await cache.cacheBlob("k", new Blob([octets(1, 2, 3)], { type }));
    expect(await brut("k")).toEqual({ b: octets(1, 2, 3), t: attendu });
    expect(await cache.hasBlob("k")).toBe(true);
    expect(await cache.readBlob("k")).toEqual(octets(1, 2, 3));
  });

  it("stores bare bytes as neutral, and answers false or nothing for a missing key", async () => {
    await cache.cacheBlob("octets", octets(9));
    expect(await brut("octets")).toEqual({ b: octets(9), t: TYPE_NEUTRE });
    expect(await cache.hasBlob("absent")).toBe(false);
    expect(await cache.readBlob("absent")).toBeNull();
  });

  it("stores several entries in one go, each with its own bytes only (not the rest of a view's buffer)", async () => {
    const archive = octets(...Array.from({ length: 1000 }, (_, i) => i % 256));
    await cache.cacheBlobs([
      { key: "a", octets: archive.subarray(10, 13), type: "image/png" },
      { key: "b", octets: octets(7), type: "text/html" },
    ]);
    const a = (await brut("a")) as { b: Uint8Array; t: string };
    expect([a.b, a.b.buffer.byteLength, a.t]).toEqual([octets(10, 11, 12), 3, "image/png"]);
    expect(await brut("b")).toEqual({ b: octets(7), t: TYPE_NEUTRE });
  });

  it("answers false or nothing, and ignores writes, without page storage", async () => {
    const sans = nouveauCache(null);
    await sans.cacheBlob("k", octets(1));
    expect(await sans.hasBlob("k")).toBe(false);
    expect(await sans.readBlob("k")).toBeNull();
  });
});

describe("cachedUrl", () => {
  it("makes an address of cached bytes and remembers it, without asking anything", async () => {
    await cache.cacheBlob("k", new Blob([octets(1)], { type: "image/png" }));
    const demander = vi.fn(async () => "https://ailleurs.test/x");
    const a = await cache.cachedUrl("k", demander);
    expect(await cache.cachedUrl("k", demander)).toBe(a);
    expect(adresses).toHaveLength(1);
    expect(adresses[0]?.blob.type).toBe("image/png");
    expect(demander).not.toHaveBeenCalled();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("serves a record an older build stored as HTML with the neutral type", async () => {
    await ecrireBrut("vieux", { b: octets(60, 104), t: "text/html" });
    await cache.cachedUrl("vieux", async () => "https://x.test");
    expect(adresses[0]?.blob.type).toBe(TYPE_NEUTRE);
    expect(new Uint8Array(await (adresses[0]?.blob as Blob).arrayBuffer())).toEqual(octets(60, 104));
  });

  it.each(["img:0a1b.png", "local:capture-1"])("fails for %j bytes missing here, with no network request", async (cle) => {
    langueDEssai("fr");
    const demander = vi.fn(async () => "https://x.test");
    await expect(cache.cachedUrl(cle, demander)).rejects.toThrow(`octets absents de cette machine : ${cle}`);
    expect(demander).not.toHaveBeenCalled();
    expect(fetch).not.toHaveBeenCalled();
  });

  it("downloads, caches with the safe type, and shares one download between concurrent calls", async () => {
    fetch.mockImplementation(async () => new Response(new Blob(["<svg onload=alert(1)>"], { type: "image/svg+xml" })));
    const demander = vi.fn(async () => "https://cdn.test/a.svg");
    const [a, b] = await Promise.all([cache.cachedUrl("mistakes/a", demander), cache.cachedUrl("mistakes/a", demander)]);
    expect(a).toBe(b);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch.mock.calls[0]?.[0]).toBe("https://cdn.test/a.svg");
    expect(adresses[0]?.blob.type).toBe(TYPE_NEUTRE);
    expect(await brut("mistakes/a")).toMatchObject({ t: TYPE_NEUTRE });

    // A new window reads it from the cache.
    const autre = nouveauCache();
    await autre.cachedUrl("mistakes/a", demander);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("fails on a download's failure status and caches nothing", async () => {
    fetch.mockImplementation(async () => new Response("non", { status: 404 }));
    await expect(cache.cachedUrl("k", async () => "https://cdn.test/k")).rejects.toThrow("téléchargement blob échoué: 404");
    expect(await cache.hasBlob("k")).toBe(false);
    expect(adresses).toHaveLength(0);
  });

  it("still answers an address when caching fails", async () => {
    fetch.mockImplementation(async () => new Response(new Blob([octets(7)], { type: "image/jpeg" })));
    const sans = nouveauCache(null);
    expect(await sans.cachedUrl("k", async () => "https://cdn.test/k")).toBe("blob:essai/1");
    expect(adresses[0]?.blob.type).toBe("image/jpeg");
  });
});

describe("oublierBlob", () => {
  it("revokes the remembered address and deletes the record", async () => {
    await cache.cacheBlob("k", octets(1));
    const a = await cache.cachedUrl("k", async () => "https://x.test");
    await cache.oublierBlob("k");
    expect(revoquees).toEqual([a]);
    expect(await cache.hasBlob("k")).toBe(false);
    expect(await brut("k")).toBeUndefined();
  });

  it("without page storage, a local key still fails with the local-bytes text, translated", async () => {
    langueDEssai("en");
    await expect(nouveauCache(null).cachedUrl("img:x", async () => "")).rejects.toThrow("bytes not on this device: img:x");
  });
});
