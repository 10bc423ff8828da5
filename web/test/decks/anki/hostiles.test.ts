// Hostile Anki packages: each gives its translated text or a clean import,
// and nothing of it runs. The watchdog of the collection worker ends a query
// that never answers (a looping view) with the translated text.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { collectionSqlJs, lireApkg, type CollectionAnki } from "../../../src/decks/anki";
import { ouvrirCollectionDansWorker } from "../../../src/decks/anki/collection-worker";
import { langueDEssai } from "../../../src/lib/i18n";
import { decompresserZstd } from "../../../src/decks/anki";
import { collection, paquet, sqlJs, zstd } from "./paquets";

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

  it("ends the notes' reading when no part of them comes in time, with the translated text", async () => {
    class WorkerSansNotes {
      private ecoutes: ((e: MessageEvent) => void)[] = [];
      addEventListener(type: string, f: (e: MessageEvent) => void) {
        if (type === "message") this.ecoutes.push(f);
      }
      removeEventListener() {}
      postMessage(m: { id: number; notes?: unknown }) {
        // Every query answers no rows; the notes never come, as a replay stuck on a hostile collection.
        if (!m.notes) queueMicrotask(() => this.ecoutes.forEach((f) => f({ data: { id: m.id, lignes: [] } } as MessageEvent)));
      }
      terminate() {}
    }
    vi.stubGlobal("Worker", WorkerSansNotes);
    langueDEssai("en");
    const c = await ouvrirCollectionDansWorker(new Uint8Array([1]), 50);
    await expect(lireApkg(paquet({ "collection.anki21": new Uint8Array([1]) }), "x.apkg", { ouvrir: async () => c })).rejects.toThrow("query took too long and was stopped");
  });

  describe("decompressed parts", () => {
    const MIO = 1 << 20;
    const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

    it("count against one total for the package: many media each under the zstd cap are refused together", async () => {
      const huit = zstd(new Uint8Array(8 * MIO));
      const noms = ["a.png", "b.png", "c.png", "d.png", "e.png", "f.png"];
      const octets = paquet({
        "collection.anki21": await collection({ notes: [{ id: 1, mid: 1, flds: [noms.map((n) => `<img src="${n}">`).join(""), "R"] }] }),
        media: JSON.stringify(Object.fromEntries(noms.map((n, i) => [i, n]))),
        ...Object.fromEntries(noms.map((_n, i) => [i, huit])),
      });
      expect(octets.length).toBeLessThan(30_000);
      await expect(lire(octets)).rejects.toThrow("décompression zstd échouée : taille maximale dépassée");
    });

    it("decode only the media the notes name", async () => {
      const octets = paquet({
        "collection.anki21": await collection({ notes: [{ id: 1, mid: 1, flds: ["<img src='coeur%20droit.png'>", "R"] }] }),
        media: JSON.stringify({ 0: "coeur droit.png", 1: "inutile.png", 2: "son.mp3" }),
        0: PNG,
        // Unnamed: a frame only the native decoder would try, and a bomb.
        1: new Uint8Array([0x28, 0xb5, 0x2f, 0xfd, 9, 9, 9]),
        2: zstd(new Uint8Array(64 * MIO)),
      });
      const deck = await lire(octets);
      expect([...deck.media.keys()]).toEqual(["coeur droit.png"]);
      expect(deck.media.get("coeur droit.png")?.bytes).toEqual(PNG);
    });

    it("are unpacked by the package worker, whose refusal crosses as its key and whose frames for the native decoder come back compressed", async () => {
      const envoyes: unknown[] = [];
      const soi: { onmessage?: (e: MessageEvent) => Promise<void>; postMessage: (m: unknown) => void } = { postMessage: (m) => envoyes.push(m) };
      vi.stubGlobal("self", soi);
      vi.resetModules();
      await import("../../../src/decks/anki/paquet.worker");
      const natif = new Uint8Array([0x28, 0xb5, 0x2f, 0xfd, 0x00, 0xa8, 0, 0, 0]); // asks for a 2 GiB window
      const octets = paquet({ "collection.anki21b": natif, media: "{}" });
      await soi.onmessage?.({ data: { etape: "collection", octets } } as MessageEvent);
      await soi.onmessage?.({ data: { etape: "collection", octets: paquet({ "collection.anki21b": zstd(new Uint8Array(64 * MIO)) }) } } as MessageEvent);
      expect(envoyes).toEqual([
        { ok: { nom: "collection.anki21b", collection: { natif }, carte: { octets: new TextEncoder().encode("{}") }, consomme: natif.length + 2 } },
        { cle: "décompression zstd échouée : taille maximale dépassée", params: undefined },
      ]);
    });

    it("leave a frame only the native decoder reads to the window, under the same total", async () => {
      const base = await collection({ notes: [{ id: 1, mid: 1, flds: ["Recto", "Verso"] }] });
      const cadre = new Uint8Array([0x28, 0xb5, 0x2f, 0xfd, 0x00, 0xa8, 0, 0, 0]); // asks for a 2 GiB window
      const appels: number[] = [];
      const options = (sortie: Uint8Array) => ({ ouvrir, zstdNatif: async (o: Uint8Array) => (appels.push(o.length), sortie) });
      const deck = await lireApkg(paquet({ "collection.anki21b": cadre }), "n.apkg", options(base));
      expect([deck.notes[0]?.fields.front, appels]).toEqual(["Recto", [9]]);
      await expect(lireApkg(paquet({ "collection.anki21b": cadre }), "n.apkg", options(new Uint8Array(32 * MIO)))).rejects.toThrow("taille maximale dépassée");
    });

    it("stop a single zstd bomb at the first block past the total", async () => {
      const bombe = zstd(new Uint8Array(64 * MIO));
      await expect(lire(paquet({ "collection.anki21b": bombe }))).rejects.toThrow("décompression zstd échouée : taille maximale dépassée");
      let sortis = 0;
      const compte = { ajouter: (n: number) => (sortis += n) <= MIO };
      await expect(decompresserZstd(bombe, { compte, natif: async () => new Uint8Array(0) })).rejects.toThrow("taille maximale dépassée");
      expect(sortis).toBeGreaterThan(MIO);
      expect(sortis).toBeLessThan(2 * MIO);
    });
  });
});
