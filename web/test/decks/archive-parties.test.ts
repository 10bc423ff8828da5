// A large archive read in its worker comes back to the window in parts (its
// long tables a message per slice of rows) and reads exactly as the reader
// read it: same tables, same rows in the same order, same other entries.
import { zipSync } from "fflate";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lireArchive, LIGNES_PAR_PARTIE } from "../../src/decks/echange/archive-lue";
import { lireArchiveAParte, ouvrirArchiveEnFlux, type EvenementArchive } from "../../src/decks/echange/archive-travail";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const texte = (s: string) => new TextEncoder().encode(s);

/** The worker module run in this thread; every message it posts reaches the window as a copy, in order. */
function workerDuModule(messages: unknown[]) {
  return () => {
    const w = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null,
      async postMessage(m: unknown) {
        const soi = {
          onmessage: undefined as ((e: MessageEvent) => Promise<void>) | undefined,
          postMessage: (r: unknown) => {
            messages.push(r);
            const copie = structuredClone(r);
            queueMicrotask(() => w.onmessage?.({ data: copie } as MessageEvent));
          },
        };
        vi.stubGlobal("self", soi);
        vi.resetModules();
        await import("../../src/decks/echange/archive.worker");
        await soi.onmessage?.({ data: m } as MessageEvent);
      },
      terminate() {},
    };
    return w as unknown as Worker;
  };
}

/**
 * The same, each message crossing as the engine moves it: buffers in the
 * transfer list change hands (the sender's view is left empty).
 */
function workerQuiTransfere(recus: unknown[] = []) {
  return () => {
    let soi: { onmessage?: (e: MessageEvent) => Promise<void>; postMessage: (r: unknown, options?: { transfer?: Transferable[] }) => void } | null = null;
    const w = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null,
      async postMessage(m: unknown, transfert?: Transferable[]) {
        const recu = structuredClone(m, { transfer: transfert ?? [] });
        recus.push(recu);
        if (soi === null) {
          soi = {
            postMessage: (r, options) => {
              const copie = structuredClone(r, { transfer: options?.transfer ?? [] });
              queueMicrotask(() => w.onmessage?.({ data: copie } as MessageEvent));
            },
          };
          vi.stubGlobal("self", soi);
          vi.resetModules();
          await import("../../src/decks/echange/archive.worker");
        }
        await soi.onmessage?.({ data: recu } as MessageEvent);
      },
      terminate() {},
    };
    return w as unknown as Worker;
  };
}

describe("an archive's bytes handed to the reader", () => {
  it("leave the window while it reads and come back whole with its end, the pictures views on them", async () => {
    const octets = zipSync({
      "progression.json": texte(JSON.stringify({ format: "velunara-progression", cards: Array.from({ length: 30 }, (_, i) => ({ id: `c${i}` })) })),
      "media/img.png": [new Uint8Array([137, 80, 78, 71]), { level: 0 }],
    });
    const avant = octets.slice();
    const flux = ouvrirArchiveEnFlux(octets, { creer: workerQuiTransfere(), pas: 3, ceder: true, exiger: "progression.json" });
    // Handed over, not copied.
    expect(octets.length).toBe(0);
    const evenements: EvenementArchive[] = [];
    for (let e = await flux.suivant(); ; e = await flux.suivant()) {
      evenements.push(e);
      if ("fin" in e) break;
    }
    const fin = evenements.at(-1) as { fin: { entrees: Map<string, Uint8Array> }; octets?: Uint8Array };
    expect(fin.octets).toEqual(avant);
    expect(fin.fin.entrees.get("media/img.png")!.buffer).toBe(fin.octets!.buffer);
    // Ten parts of three rows, more than the reader sends unanswered: the window's answers reached it.
    expect(evenements.filter((e) => "partie" in e)).toHaveLength(10);
  });

  it("come back with the names alone when the entry asked for is not there, nothing read", async () => {
    const octets = zipSync({ "Deck/deck.json": texte('{"notes":[]}'), "Deck/progression.json.bak": texte("{}") });
    const avant = octets.slice();
    const flux = ouvrirArchiveEnFlux(octets, { creer: workerQuiTransfere(), ceder: true, exiger: "progression.json" });
    expect(octets.length).toBe(0);
    const premier = await flux.suivant();
    expect(premier).toEqual({ noms: ["Deck/deck.json", "Deck/progression.json.bak"], octets: avant });
  });
});

describe("a picked file handed to the reader", () => {
  it("crosses as itself, never its bytes, and is read by slices, its large entry too", async () => {
    const cartes = Array.from({ length: 20_000 }, (_, i) => ({ id: `c${i}`, texte: "x".repeat(1_000) }));
    const octets = zipSync({
      "progression.json": [texte(JSON.stringify({ format: "velunara-progression", cards: cartes })), { level: 0 }],
      "media/img.png": [new Uint8Array([137, 80, 78, 71]), { level: 0 }],
    });
    const lectures: number[] = [];
    const couper = Blob.prototype.slice;
    vi.spyOn(Blob.prototype, "slice").mockImplementation(function (this: Blob, debut?: number, fin?: number) {
      lectures.push((fin ?? this.size) - (debut ?? 0));
      return couper.call(this, debut, fin);
    });
    const recus: { octets?: unknown }[] = [];
    const flux = ouvrirArchiveEnFlux(new Blob([octets]), { creer: workerQuiTransfere(recus), exiger: "progression.json" });
    const lues: unknown[] = [];
    let e = await flux.suivant();
    for (; !("fin" in e); e = await flux.suivant()) if ("partie" in e) lues.push(...(JSON.parse(new TextDecoder().decode(e.partie.octets)) as unknown[]));
    expect(recus[0]!.octets).toBeInstanceOf(Blob);
    expect(lues).toEqual(cartes);
    expect(e.fin.entrees.get("media/img.png")).toEqual(new Uint8Array([137, 80, 78, 71]));
    expect(Math.max(...lectures)).toBeLessThanOrEqual(octets.length / 2);
  });

  it.each([
    ["at its first read", 0],
    ["partway through its large entry", 3],
  ])("gone or changed %s, is refused with the translated text", async (_, lecturesBonnes) => {
    const cartes = Array.from({ length: 20_000 }, (_, i) => ({ id: `c${i}`, texte: "x".repeat(1_000) }));
    const octets = zipSync({ "progression.json": [texte(JSON.stringify({ format: "velunara-progression", cards: cartes })), { level: 0 }] });
    let lectures = 0;
    const couper = Blob.prototype.slice;
    vi.spyOn(Blob.prototype, "slice").mockImplementation(function (this: Blob, debut?: number, fin?: number) {
      if (lectures++ < lecturesBonnes) return couper.call(this, debut, fin);
      const tranche = couper.call(this, debut, fin);
      tranche.arrayBuffer = () => Promise.reject(new DOMException("The I/O read operation failed.", "NotReadableError"));
      return tranche;
    });
    await expect(lireArchive(new Blob([octets]), undefined, () => undefined)).rejects.toThrow(
      "le fichier choisi n'a pas pu être relu : il a peut-être été déplacé, supprimé ou modifié depuis",
    );
    expect(lectures).toBeGreaterThan(lecturesBonnes);
  });
});

describe("an archive's tables back from the worker in parts", () => {
  it("reads the same as the reader in one go, long tables split in slices", async () => {
    const n = 2 * LIGNES_PAR_PARTIE + 7;
    const progression = {
      format: "velunara-progression",
      version: 1,
      decks: [{ id: "d1", name: "Cardio" }],
      notes: Array.from({ length: LIGNES_PAR_PARTIE + 1 }, (_, i) => ({ id: `n${i}`, fields: { front: `Q${i}` } })),
      cards: Array.from({ length: n }, (_, i) => ({ id: `c${i}`, note_id: `n${i % 100}`, due: i })),
      review_logs: Array.from({ length: n }, (_, i) => ({ id: `r${i}`, card_id: `c${i}`, rating: (i % 4) + 1 })),
      study_config: [],
      media: { a: "img.png" },
    };
    const octets = zipSync({
      "progression.json": texte(
        JSON.stringify(progression).replace('"study_config":[]', `"study_config":[],"__proto__":[${Array.from({ length: LIGNES_PAR_PARTIE + 1 }, () => "1").join(",")}]`),
      ),
      "liste.json": texte(JSON.stringify(Array.from({ length: LIGNES_PAR_PARTIE + 3 }, (_, i) => i))),
      "casse.json": texte("{pas du json"),
      "media/img.png": new Uint8Array([137, 80, 78, 71]),
    });
    const attendu = await lireArchive(octets);
    const messages: unknown[] = [];
    const lue = await lireArchiveAParte(octets, workerDuModule(messages));
    expect(lue).toEqual(attendu);
    const valeur = (lue.json.get("progression.json") as { valeur: Record<string, unknown> }).valeur;
    expect((valeur.review_logs as unknown[]).length).toBe(n);
    expect(Object.getPrototypeOf(valeur)).toBe(Object.prototype);
    // cards and review_logs in 3 parts each, notes in 2, as texts; nothing else is split.
    const parties = messages.filter((m): m is { partie: { cle: string; octets: Uint8Array } } => typeof m === "object" && m !== null && "partie" in m);
    expect(parties.map((p) => p.partie.cle)).toEqual(["notes", "notes", "cards", "cards", "cards", "review_logs", "review_logs", "review_logs"]);
    const longueurs = parties.map((p) => (JSON.parse(new TextDecoder().decode(p.partie.octets)) as unknown[]).length);
    expect(Math.max(...longueurs)).toBe(LIGNES_PAR_PARTIE);
    expect(longueurs.slice(-3)).toEqual([LIGNES_PAR_PARTIE, LIGNES_PAR_PARTIE, 7]);
    expect(messages).toHaveLength(parties.length + 1);
  });

  it("a table given twice, a broken row or bad UTF-8 inside a long table read as the reader reads them", async () => {
    const n = LIGNES_PAR_PARTIE + 5;
    const lignes = (p: string) => Array.from({ length: n }, (_, i) => `{"id":"${p}${i}"}`);
    const casse = lignes("r");
    casse[LIGNES_PAR_PARTIE + 2] = '{"id":}';
    const cas: Record<string, Uint8Array> = {
      // The second table wins, as in JSON.parse.
      "deux/progression.json": texte(`{"format":"velunara-progression","review_logs":[${lignes("a").join(",")}],"review_logs":[${lignes("b").join(",")}]}`),
      "casse/progression.json": texte(`{"format":"velunara-progression","review_logs":[${casse.join(",")}],"cards":[]}`),
      "ouverte/progression.json": texte(`{"format":"velunara-progression","review_logs":[${lignes("o").join(",")}}`),
    };
    // A byte that is no UTF-8 inside the long table's second part.
    const avant = texte(`{"cards":[${lignes("c").join(",")},{"id":"`);
    cas["utf8/progression.json"] = new Uint8Array([...avant, 0xff, ...texte(`"}]}`)]);
    const octets = zipSync(cas);
    const attendu = await lireArchive(octets);
    const messages: { partie?: { nom: string } }[] = [];
    const lue = await lireArchiveAParte(octets, workerDuModule(messages));
    // The broken row and the bad byte came in parts, the unclosed table did not.
    const coupes = new Set(messages.map((m) => m.partie?.nom));
    expect([coupes.has("casse/progression.json"), coupes.has("utf8/progression.json"), coupes.has("ouverte/progression.json")]).toEqual([true, true, false]);
    for (const nom of Object.keys(cas)) {
      const a = attendu.json.get(nom)!;
      const l = lue.json.get(nom)!;
      if ("erreur" in a) expect("erreur" in l, nom).toBe(true);
      else expect(l, nom).toEqual(a);
    }
    expect("erreur" in attendu.json.get("casse/progression.json")!).toBe(true);
    expect("erreur" in attendu.json.get("utf8/progression.json")!).toBe(true);
    const deux = (lue.json.get("deux/progression.json") as { valeur: { review_logs: { id: string }[] } }).valeur.review_logs;
    expect([deux.length, deux[0]!.id]).toEqual([n, "b0"]);
  });
});
