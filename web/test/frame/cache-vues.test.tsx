// @vitest-environment jsdom
// The views' data cache: what its persistent copy keeps, loading it under a
// time limit, writing it after a quiet time or when the page goes away, and
// every view re-reading on a change event while it keeps its data on screen.
import { afterEach, describe, expect, it, vi } from "vitest";
import useSWR, { SWRConfig, type State } from "swr";
import { act } from "react";
import {
  chargerCachePersistant,
  chargerSousDelai,
  creerCacheVues,
  enregistrerCachePersistant,
  texteDuCache,
  OPTIONS_CACHE,
  type EntreesCache,
} from "../../src/frame/cache-vues";
import { revalidationSurChangement } from "../../src/frame/App";
import { agir, attendre, dessiner, fausseIndexedDB } from "./outils";

afterEach(() => {
  vi.useRealTimers();
});

const etat = (data: unknown): State<unknown, unknown> => ({ data });

describe("the persistent copy", () => {
  it("keeps text keys with data that JSON can write, and never per-note entries", () => {
    const cycle: Record<string, unknown> = {};
    cycle.moi = cycle;
    const entrees: Array<readonly [unknown, unknown]> = [
      ["decks", { data: [{ id: "d1" }], isValidating: true, error: undefined }],
      ['@"countdown","2024-05-01",', { data: [] }],
      ['@"note","n1",', { data: { id: "n1" } }],
      ["vide", { data: null }],
      ["sans-donnees", { error: new Error("x") }],
      ["grand", { data: 10n }],
      ["cycle", { data: cycle }],
      [42, { data: "clé non textuelle" }],
      ["etat-bizarre", "pas un état"],
    ];
    expect(JSON.parse(texteDuCache(entrees))).toEqual([
      ["decks", { data: [{ id: "d1" }] }],
      ['@"countdown","2024-05-01",', { data: [] }],
      ["vide", { data: null }],
    ]);
  });

  it("is one JSON text under \"cache\" in corvith-swr / kv, read back in order", async () => {
    const idb = fausseIndexedDB();
    await enregistrerCachePersistant(
      new Map([
        ["b", etat(2)],
        ["a", etat({ x: [1] })],
      ]),
      idb.fabrique,
    );
    const base = idb.bases.get("corvith-swr");
    expect(base?.version).toBe(1);
    expect(base?.magasins.get("kv")?.get("cache")).toBe('[["b",{"data":2}],["a",{"data":{"x":[1]}}]]');
    const relu = await chargerCachePersistant(idb.fabrique);
    expect([...relu]).toEqual([
      ["b", { data: 2 }],
      ["a", { data: { x: [1] } }],
    ]);
  });

  it("reads a damaged or missing record as empty, and fails without IndexedDB", async () => {
    const idb = fausseIndexedDB();
    expect((await chargerCachePersistant(idb.fabrique)).size).toBe(0);
    idb.bases.get("corvith-swr")?.magasins.get("kv")?.set("cache", "{pas du json");
    expect((await chargerCachePersistant(idb.fabrique)).size).toBe(0);
    await expect(chargerCachePersistant(undefined)).rejects.toThrow("IndexedDB indisponible");
    const refusee = fausseIndexedDB();
    refusee.refuser = true;
    await expect(chargerCachePersistant(refusee.fabrique)).rejects.toThrow("ouverture refusée");
    // A save that cannot open is silent.
    await expect(enregistrerCachePersistant(new Map([["a", etat(1)]]), refusee.fabrique)).resolves.toBeUndefined();
  });

  it("starts empty when the load fails or takes longer than 2.5 s", async () => {
    const plein: EntreesCache = new Map([["a", etat(1)]]);
    expect((await chargerSousDelai(Promise.resolve(plein))).get("a")).toEqual({ data: 1 });
    expect((await chargerSousDelai(Promise.reject(new Error("non")))).size).toBe(0);

    vi.useFakeTimers();
    let livrer!: (e: EntreesCache) => void;
    const lent = new Promise<EntreesCache>((r) => (livrer = r));
    const resultat = chargerSousDelai(lent);
    await vi.advanceTimersByTimeAsync(2499);
    livrer(plein);
    expect((await resultat).size).toBe(1);

    const tropLent = chargerSousDelai(new Promise<EntreesCache>((r) => setTimeout(() => r(plein), 2600)));
    await vi.advanceTimersByTimeAsync(2500);
    expect((await tropLent).size).toBe(0);
  });
});

describe("the cache store", () => {
  it("writes the whole map once, 1.5 s after the last change of a burst", () => {
    vi.useFakeTimers();
    const ecrits: string[] = [];
    const cache = creerCacheVues(new Map([["ancien", etat(0)]]), (e) => ecrits.push(texteDuCache(e)), null);
    cache.set("a", etat(1));
    vi.advanceTimersByTime(1000);
    cache.set("b", etat(2));
    cache.delete("ancien");
    vi.advanceTimersByTime(1499);
    expect(ecrits).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ecrits).toEqual(['[["a",{"data":1}],["b",{"data":2}]]']);
    vi.advanceTimersByTime(5000);
    expect(ecrits).toHaveLength(1);
    cache.fermer();
  });

  it("writes at once when the document is hidden or the page goes away", () => {
    vi.useFakeTimers();
    let ecritures = 0;
    const cache = creerCacheVues(new Map(), () => (ecritures += 1), window);
    cache.set("a", etat(1));
    const visibilite = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    document.dispatchEvent(new Event("visibilitychange"));
    expect(ecritures).toBe(1);
    visibilite.mockRestore();
    window.dispatchEvent(new Event("pagehide"));
    expect(ecritures).toBe(2);
    // The pending timer was taken by the immediate write.
    vi.advanceTimersByTime(2000);
    expect(ecritures).toBe(2);
    cache.fermer();
    window.dispatchEvent(new Event("pagehide"));
    expect(ecritures).toBe(2);
  });
});

describe("views over the cache", () => {
  it("draw the previous run's data at once, then refresh it, and again on every change event", async () => {
    let version = 0;
    const lire = vi.fn(async () => {
      version += 1;
      await new Promise((r) => setTimeout(r, 20));
      return `v${version}`;
    });
    const vus: unknown[] = [];
    function Vue() {
      const { data } = useSWR("decks", lire);
      vus.push(data);
      return <p>{String(data)}</p>;
    }
    function Racine() {
      revalidationSurChangement();
      return <Vue />;
    }
    const cache = creerCacheVues(new Map([["decks", etat("d'avant")]]), () => undefined, null);
    const d = dessiner(
      <SWRConfig value={{ ...OPTIONS_CACHE, provider: () => cache }}>
        <Racine />
      </SWRConfig>,
    );
    expect(vus[0]).toBe("d'avant");
    await attendre(() => d.texte() === "v1", "première lecture");
    expect(lire).toHaveBeenCalledTimes(1);

    // Within the 2 s merge window too: a change is not merged away.
    act(() => void window.dispatchEvent(new Event("velunara:change")));
    expect(d.texte()).toBe("v1"); // kept on screen while re-reading
    await attendre(() => d.texte() === "v2", "relecture après un changement");
    expect(lire).toHaveBeenCalledTimes(2);
    expect(vus).not.toContain(undefined);
    await agir();
    d.fin();
    cache.fermer();
  });

  it("re-read in short tasks after a change, the window given back between them, every view in the end", async () => {
    // Slow readers, as after a change of a million rows: a timer set by the first fires before the last reads.
    let timerPasse = false;
    const lectures: { cle: string; apresLeTimer: boolean }[] = [];
    const lecteur = (cle: string) => () => {
      if (lectures.length === 4) setTimeout(() => (timerPasse = true), 0);
      lectures.push({ cle, apresLeTimer: timerPasse });
      const fin = performance.now() + 12;
      while (performance.now() < fin);
      return `${cle} ${lectures.length}`;
    };
    const cles = ["a", "b", "c", "d"];
    function Vue({ cle }: { cle: string }) {
      const { data } = useSWR(cle, lecteur(cle));
      return <p>{String(data)}</p>;
    }
    function Racine() {
      revalidationSurChangement();
      return (
        <>
          {cles.map((c) => (
            <Vue key={c} cle={c} />
          ))}
        </>
      );
    }
    const cache = creerCacheVues(new Map(), () => undefined, null);
    const d = dessiner(
      <SWRConfig value={{ ...OPTIONS_CACHE, provider: () => cache }}>
        <Racine />
      </SWRConfig>,
    );
    await attendre(() => lectures.length === 4, "premières lectures");
    act(() => void window.dispatchEvent(new Event("velunara:change")));
    await attendre(() => lectures.length === 8, "relectures après un changement");
    expect(lectures.slice(4).map((l) => l.cle).sort()).toEqual(cles);
    expect(lectures.slice(4).some((l) => l.apresLeTimer)).toBe(true);
    await agir();
    d.fin();
    cache.fermer();
  });
});
