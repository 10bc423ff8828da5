// The collection's worker as the window uses it: the real worker module run
// behind a stand-in `Worker`, its messages cloned as they would cross. The
// notes it reads and replays come in parts; put together, they must be the
// notes the reader makes in this thread from the same package.
import { createRequire } from "node:module";
import { crc32, inflateRawSync } from "node:zlib";
import { afterEach, describe, expect, it, vi } from "vitest";
import { collectionSqlJs, lireApkg, type CollectionAnki } from "../../../src/decks/anki";
import { ecrivainDansWorker, ouvrirCollectionDansWorker } from "../../../src/decks/anki/collection-worker";
import { ecrireCollection, preparerCollection, sommesDeControle } from "../../../src/decks/anki/ecriture";
import { collection, paquet, sqlJs, type CarteAnki, type NoteAnki, type RevlogAnki } from "./paquets";

// The engine's file where the worker asks for it through the bundler's address.
vi.mock("sql.js/dist/sql-wasm-browser.wasm?url", () => ({ default: createRequire(import.meta.url).resolve("sql.js/dist/sql-wasm.wasm") }));

const MAINTENANT = Date.UTC(2026, 0, 10);

/** A `Worker` that runs worker.ts in this thread; counts the parts of notes it sends. */
function installerWorker(parties: number[]): void {
  class WorkerIci {
    private ecoutes: ((e: MessageEvent) => void)[] = [];
    private readonly pret: Promise<{ onmessage?: (e: MessageEvent) => Promise<void> }>;
    constructor() {
      const soi: { onmessage?: (e: MessageEvent) => Promise<void>; postMessage: (m: unknown) => void } = {
        postMessage: (m) => {
          const copie = structuredClone(m) as { tranche?: unknown[] };
          if (copie.tranche) parties.push(copie.tranche.length);
          setTimeout(() => this.ecoutes.forEach((f) => f({ data: copie } as MessageEvent)), 0);
        },
      };
      vi.stubGlobal("self", soi);
      vi.resetModules();
      this.pret = import("../../../src/decks/anki/worker").then(() => soi);
    }
    addEventListener(type: string, f: (e: MessageEvent) => void) {
      if (type === "message") this.ecoutes.push(f);
    }
    removeEventListener(_type: string, f: (e: MessageEvent) => void) {
      this.ecoutes = this.ecoutes.filter((g) => g !== f);
    }
    postMessage(m: unknown) {
      const copie = structuredClone(m);
      void this.pret.then((soi) => soi.onmessage?.({ data: copie } as MessageEvent));
    }
    terminate() {}
  }
  vi.stubGlobal("Worker", WorkerIci);
}

afterEach(() => vi.unstubAllGlobals());

describe("the collection's worker", () => {
  it("reads and replays the notes in parts that make the notes read in this thread", async () => {
    // 1,200 notes (two parts), some cloze with two cards, each card with a few reviews of every kind.
    const notes: NoteAnki[] = [];
    const cartes: CarteAnki[] = [];
    const revlog: RevlogAnki[] = [];
    for (let i = 1; i <= 1_200; i += 1) {
      const cloze = i % 3 === 0;
      notes.push({ id: i, mid: 1, flds: cloze ? [`{{c1::a${i}}} {{c2::b}}`, "x"] : [`Q${i}`, `R${i}`], tags: i % 7 === 0 ? "t" : "" });
      for (const ord of cloze ? [0, 1] : [0]) {
        const id = cartes.length + 1;
        cartes.push({ id, nid: i, ord, type: i % 11 === 0 ? 0 : 2, queue: i % 13 === 0 ? -1 : 2, due: 300 + (i % 40), ivl: 1 + (i % 30), factor: 2500, reps: 4, lapses: i % 5 === 0 ? 1 : 0 });
        for (let k = 0; k < 4; k += 1) revlog.push({ id: Date.UTC(2025, 0, 1) + id * 1000 + k * 86_400_000 * (1 + (i % 4)), cid: id, ease: 1 + ((i + k) % 4), type: k === 0 ? 0 : (i + k) % 5 === 0 ? 2 : 1, time: 3000 });
      }
    }
    const octets = paquet({ "collection.anki21": await collection({ notes, cartes, revlog }) });
    const ici = await lireApkg(octets, "p.apkg", { ouvrir: async (o) => collectionSqlJs(await sqlJs(), o), maintenant: MAINTENANT });

    const parties: number[] = [];
    installerWorker(parties);
    let ouverte: CollectionAnki | null = null;
    const parLeWorker = await lireApkg(octets, "p.apkg", {
      ouvrir: async (o) => (ouverte = await ouvrirCollectionDansWorker(o)),
      maintenant: MAINTENANT,
    });
    expect(ouverte!.notes).toBeTypeOf("function");
    expect(parties.length).toBeGreaterThan(1);
    expect(parties.reduce((a, b) => a + b, 0)).toBe(1_200);
    expect(parLeWorker.notes.some((n) => (n.scheduling?.[0]?.reviews?.length ?? 0) > 0)).toBe(true);
    expect(parLeWorker).toEqual(ici);
  }, 60_000);

  it("writes a collection whose checksums it computed while the rows were prepared, as this thread does", async () => {
    const entree = {
      decks: [{ ligne: { id: "d", name: "D" }, chemin: [] }],
      notes: Array.from({ length: 300 }, (_, i) => ({ id: `n${i}`, deck_id: "d", type: i % 2 ? "basic" : "cloze", fields: i % 2 ? { front: `<b>Éponge</b> n°${i} &amp; cœur` } : { text: `{{c1::trou ${i}}} à ${i}` } })),
      cartes: Array.from({ length: 300 }, (_, i) => ({ id: `c${i}`, note_id: `n${i}`, template_index: 0, state: "review", due: "2026-02-01T00:00:00.000Z", stability: 10, difficulty: 5, scheduled_days: 10 })),
      logs: Array.from({ length: 600 }, (_, i) => ({ card_id: `c${i % 300}`, rating: 1 + (i % 4), state_before: "review", scheduled_days: i % 9, reviewed_at: new Date(Date.UTC(2025, 0, 1) + (i % 200) * 60_000).toISOString() })),
    };
    installerWorker([]);
    const ecrivain = ecrivainDansWorker();
    const demandes: number[] = [];
    const p = await preparerCollection(entree, MAINTENANT, () => null, (textes) => (demandes.push(textes.length), ecrivain.sommes(textes)));
    const ecrit = await ecrivain.ecrire(p);
    ecrivain.fermer();
    // Deflated in the worker: its size and CRC-32 are those of the collection's bytes.
    if (ArrayBuffer.isView(ecrit)) throw new Error("not deflated");
    const octets = new Uint8Array(inflateRawSync(ecrit.octets));
    expect([ecrit.size, ecrit.crc]).toEqual([octets.length, crc32(octets)]);
    await expect(ecrivain.ecrire(p)).rejects.toThrow("collection fermée");

    const ici = await preparerCollection(entree, MAINTENANT, () => null, sommesDeControle);
    expect(demandes).toEqual([300]);
    // Batches asked together are computed one after the other: each answered with its own.
    const lots = [0, 1, 2].map((k) => Array.from({ length: 300 + k }, (_, i) => `Lot ${k}, note ${i}`));
    installerWorker([]);
    const autre = ecrivainDansWorker();
    const recus = await Promise.all(lots.map((l) => autre.sommes(l)));
    autre.fermer();
    expect(recus).toEqual(await Promise.all(lots.map((l) => sommesDeControle(l))));
    expect(p.notes.map((n) => n.csum)).toEqual(ici.notes.map((n) => n.csum));
    expect(new Set(p.notes.map((n) => n.csum)).size).toBe(300);
    const SQL = await sqlJs();
    const lire = (o: Uint8Array) => {
      const db = new SQL.Database(o);
      try {
        return ["notes", "cards", "revlog"].map((t) => db.exec(`SELECT * FROM ${t} ORDER BY id`)[0]!.values);
      } finally {
        db.close();
      }
    };
    expect(lire(octets)).toEqual(lire(ecrireCollection(SQL, ici)));
  }, 60_000);
});
