// Hostile Anki packages: each gives its translated text or a clean import,
// and nothing of it runs. The watchdog of the collection worker ends a query
// that never answers (a looping view) with the translated text.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { collectionSqlJs, lireApkg, type CollectionAnki } from "../../../src/decks/anki";
import { ouvrirCollectionDansWorker } from "../../../src/decks/anki/collection-worker";
import { langueDEssai } from "../../../src/lib/i18n";
import { collection, paquet, sqlJs } from "./paquets";

beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  langueDEssai(null);
  vi.unstubAllGlobals();
});

const ouvrir = async (o: Uint8Array): Promise<CollectionAnki> => collectionSqlJs(await sqlJs(), o);
const lire = (octets: Uint8Array) => lireApkg(octets, "x.apkg", { ouvrir, zstdNatif: async () => { throw new Error("natif non attendu"); } });

describe("hostile packages", () => {
  // Zip and zstd bombs are refused by the guarded readers every package goes
  // through (their own tests inflate past the caps).
  it("refuses a collection that is no database", async () => {
    await expect(lire(paquet({ "collection.anki21": "SQLite format 3 pas vraiment" }))).rejects.toThrow("archive .apkg invalide : aucune collection Anki trouvée");
  });

  it("keeps a climbing media name a lookup key, and field HTML as text for the inert writer", async () => {
    const octets = paquet({
      "collection.anki21": await collection({ notes: [{ id: 1, mid: 1, flds: ['<img src=x onerror="window.piege=1">', '<img src="../../x.png">'] }] }),
      media: JSON.stringify({ 0: "../../x.png" }),
      0: new Uint8Array([1, 2]),
      "../evil": new Uint8Array([3]),
    });
    const deck = await lire(octets);
    expect(deck.notes[0].fields.front).toBe('<img src=x onerror="window.piege=1">');
    expect([...deck.media.keys()]).toEqual(["../../x.png"]);
    expect((globalThis as { piege?: number }).piege).toBeUndefined();
  });

  it("ends a query that never answers with the translated text, and ends its worker", async () => {
    const termines: string[] = [];
    class WorkerMuet {
      private ecoutes: ((e: MessageEvent) => void)[] = [];
      addEventListener(type: string, f: (e: MessageEvent) => void) {
        if (type === "message") this.ecoutes.push(f);
      }
      removeEventListener() {}
      postMessage(m: { id: number; ouvrir?: unknown }) {
        // Opening answers; every query stays silent, as a view that loops.
        if (m.ouvrir) queueMicrotask(() => this.ecoutes.forEach((f) => f({ data: { id: m.id, lignes: [] } } as MessageEvent)));
      }
      terminate() {
        termines.push("fin");
      }
    }
    vi.stubGlobal("Worker", WorkerMuet);
    const c = await ouvrirCollectionDansWorker(new Uint8Array([1]), 50);
    await expect(lireApkg(paquet({ "collection.anki21": new Uint8Array([1]) }), "x.apkg", { ouvrir: async () => c })).rejects.toThrow("requête trop longue, arrêtée");
    expect(termines).toEqual(["fin"]);
  });
});
