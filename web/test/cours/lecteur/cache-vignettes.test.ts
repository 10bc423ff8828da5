// The thumbnail cache in IndexedDB: kept across pages, its size capped with
// the oldest pictures dropped first, and a store that cannot be opened only
// costs the thumbnails, never an error.
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import { creerCacheVignettes } from "../../../src/cours/lecteur/cache-vignettes";

/** A picture URL of exactly `taille` characters. */
const image = (n: number, taille = 100) => `data:image/jpeg;base64,${n}`.padEnd(taille, "A");

describe("thumbnail cache", () => {
  it("serves a picture written by an earlier page", async () => {
    const indexedDB = new IDBFactory();
    await creerCacheVignettes({ indexedDB }).ecrire("doc1", image(1));
    expect(await creerCacheVignettes({ indexedDB }).lire("doc1")).toBe(image(1));
    expect(await creerCacheVignettes({ indexedDB }).lire("doc2")).toBeNull();
  });

  it("drops the oldest pictures beyond its cap, keeping the newest whole", async () => {
    const indexedDB = new IDBFactory();
    const un = creerCacheVignettes({ indexedDB, maxOctets: 350 });
    for (let n = 1; n <= 5; n++) await un.ecrire(`doc${n}`, image(n));
    // Rewriting doc2 makes it the newest.
    await un.ecrire("doc2", image(2));
    await un.ecrire("doc6", image(6, 300));
    const autre = creerCacheVignettes({ indexedDB, maxOctets: 350 });
    const restes = await Promise.all([1, 2, 3, 4, 5, 6].map((n) => autre.lire(`doc${n}`)));
    expect(restes.map((r) => r !== null)).toEqual([false, false, false, false, false, true]);
    const petit = creerCacheVignettes({ indexedDB, maxOctets: 350 });
    for (const n of [7, 8, 9, 10]) await petit.ecrire(`doc${n}`, image(n));
    const lus = await Promise.all([6, 7, 8, 9, 10].map((n) => creerCacheVignettes({ indexedDB }).lire(`doc${n}`)));
    expect(lus.map((r) => r !== null)).toEqual([false, false, true, true, true]);
  });

  it("keeps serving from memory when no store can be opened", async () => {
    const cache = creerCacheVignettes({ indexedDB: null });
    await cache.ecrire("doc1", image(1));
    expect(await cache.lire("doc1")).toBe(image(1));
    expect(await creerCacheVignettes({ indexedDB: null }).lire("doc1")).toBeNull();
  });
});
