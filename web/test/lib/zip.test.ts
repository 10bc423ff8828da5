// The page's zip module: archives it writes read back by our reader and by
// the system's unzip, deflated entries kept between archives, and a crafted
// archive whose headers lie about its sizes refused while inflating.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { crc32 } from "node:zlib";
import { inflateSync, zipSync } from "fflate";
import { describe, expect, it, vi } from "vitest";
import { deflateurDeSegments, type MessageDeflate } from "../../src/lib/deflate-segments";
import { CacheDeflate, deflater, deflaterAParte, ecrireZip, ecrireZipEnPieces, inflerEntreeZip, joindre, lireRepertoireZip, lireZipGarde, lireZipParRepertoire, sourceZip } from "../../src/lib/zip";

// Tens of MiB deflated and inflated per case: on a machine busy with other
// work these take several times their usual seconds.
vi.setConfig({ testTimeout: 60_000 });

const MIO = 1024 * 1024;
const decoder = new TextDecoder();

async function unzipTeste(octets: Uint8Array): Promise<{ statut: number | null; liste: string }> {
  const dossier = await mkdtemp(join(tmpdir(), "velunara-zip-"));
  try {
    const chemin = join(dossier, "a.zip");
    await writeFile(chemin, octets);
    return { statut: spawnSync("unzip", ["-tq", chemin]).status, liste: spawnSync("unzip", ["-v", chemin], { encoding: "utf8" }).stdout };
  } finally {
    await rm(dossier, { recursive: true, force: true });
  }
}

describe("ecrireZip", () => {
  it.each([
    ["the engine's own deflate", true],
    ["fflate, where the engine has none", false],
  ])("deflates with %s, an entry given in pieces included, into an archive unzip reads", async (_cas, natif) => {
    const texte = Array.from({ length: 20_000 }, (_, i) => `{"id":"n${i}","champ":"valeur ${i % 977}"}`).join(",");
    const morceaux = () => Array.from({ length: 10 }, (_, i) => new TextEncoder().encode(texte.slice(i * 80_000, (i + 1) * 80_000)));
    const entier = new TextEncoder().encode(texte);
    const avant = globalThis.CompressionStream;
    if (!natif) vi.stubGlobal("CompressionStream", undefined);
    let octets: Uint8Array;
    try {
      octets = await ecrireZip([
        { nom: "progression.json", octets: morceaux },
        { nom: "vide.txt", octets: new Uint8Array(0) },
        { nom: "entier.json", octets: entier.slice() },
        { nom: "image.png", octets: entier.slice(0, 1000), niveau: 0 },
      ]);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(globalThis.CompressionStream).toBe(avant);
    const { statut, liste } = await unzipTeste(octets);
    expect(statut).toBe(0);
    expect(liste).toMatch(/Defl:N\s+\d+\s+[1-8]\d%.*progression\.json/);
    expect(liste).toMatch(/Stored.*image\.png/);
    const lu = await lireZipGarde(octets);
    expect(decoder.decode(lu.get("progression.json"))).toBe(texte);
    expect(lu.get("entier.json")).toEqual(entier);
    expect(lu.get("vide.txt")).toEqual(new Uint8Array(0));
  });

  it("lists entries in the given order, deflated, a name given twice keeping its first bytes", async () => {
    // Past fflate's threshold: there deflated off the thread, its buffer handed over.
    const grand = new Uint8Array(400_000).map((_, i) => (i * 7) % 13);
    const attendu = grand.slice();
    const octets = await ecrireZip([
      { nom: "donnees.json", octets: new TextEncoder().encode("{}") },
      { nom: "10", octets: new Uint8Array([1]) },
      { nom: "pieces/corrigé.pdf", octets: grand },
      { nom: "10", octets: new Uint8Array([2]) },
    ]);
    const dossier = await mkdtemp(join(tmpdir(), "velunara-zip-"));
    try {
      const chemin = join(dossier, "a.zip");
      await writeFile(chemin, octets);
      expect(spawnSync("unzip", ["-tq", chemin]).status).toBe(0);
      expect(spawnSync("unzip", ["-Z1", chemin], { encoding: "utf8" }).stdout.trim().split("\n")).toEqual([
        "donnees.json",
        "10",
        "pieces/corrigé.pdf",
      ]);
      expect(spawnSync("unzip", ["-v", chemin], { encoding: "utf8" }).stdout).toMatch(/Defl:N\s+\d+\s+\d+%.*pieces\/corrigé\.pdf/);
    } finally {
      await rm(dossier, { recursive: true, force: true });
    }
    const lu = await lireZipGarde(octets);
    expect([...(lu.get("10") ?? [])]).toEqual([1]);
    expect(lu.get("pieces/corrigé.pdf")).toEqual(attendu);
  });
});

describe("ecrireZip and an entry deflated beforehand", () => {
  it("writes it as it was deflated, among others, into an archive unzip reads whole", async () => {
    const texte = new TextEncoder().encode(Array.from({ length: 30_000 }, (_, i) => `carte ${i % 311} à réviser`).join("\n"));
    const d = await deflater(texte.slice());
    if (!d) throw new Error("no deflate in this engine");
    expect([d.size, d.crc]).toEqual([texte.length, crc32(texte)]);
    expect(d.octets.length).toBeLessThan(texte.length / 4);
    const octets = await ecrireZip([
      { nom: "collection.anki21", deflatee: d },
      { nom: "0", octets: new Uint8Array([7, 8, 9]), niveau: 0 },
      { nom: "media", octets: new TextEncoder().encode('{"0":"a.png"}') },
    ]);
    const { statut, liste } = await unzipTeste(octets);
    expect(statut).toBe(0);
    expect(liste).toMatch(/Defl:N.*collection\.anki21/);
    const lu = await lireZipParRepertoire(octets);
    expect(Buffer.from(lu.get("collection.anki21") ?? []).equals(Buffer.from(texte))).toBe(true);
    expect([...(lu.get("0") ?? [])]).toEqual([7, 8, 9]);
  });
});

describe("ecrireZip and entries compressed already", () => {
  it("stores a large entry whose first bytes do not deflate, deflates one that does, and both read back whole", async () => {
    const hasard = new Uint8Array(200_000);
    for (let i = 0; i < hasard.length; i += 65_536) crypto.getRandomValues(hasard.subarray(i, i + 65_536));
    // Compressible past the sample only: judged by its first bytes, it is stored.
    const melange = new Uint8Array(200_000);
    crypto.getRandomValues(melange.subarray(0, 65_536));
    const texte = new TextEncoder().encode("ligne de cours, ".repeat(15_000));
    const octets = await ecrireZip([
      { nom: "pieces/scan.pdf", octets: hasard.slice() },
      { nom: "pieces/melange.bin", octets: melange.slice() },
      { nom: "pieces/cours.txt", octets: texte.slice() },
    ]);
    const { statut, liste } = await unzipTeste(octets);
    expect(statut).toBe(0);
    expect(liste).toMatch(/Stored.*pieces\/scan\.pdf/);
    expect(liste).toMatch(/Stored.*pieces\/melange\.bin/);
    expect(liste).toMatch(/Defl:N.*pieces\/cours\.txt/);
    const lu = await lireZipGarde(octets);
    // Compared as buffers: an element-wise comparison of such arrays is slow.
    for (const [nom, attendu] of [["pieces/scan.pdf", hasard], ["pieces/melange.bin", melange], ["pieces/cours.txt", texte]] as const) {
      expect(Buffer.from(lu.get(nom) ?? []).equals(Buffer.from(attendu)), nom).toBe(true);
    }
  });
});

describe("lireZipGarde and a crafted bomb", () => {
  it("counts what inflates, not what the headers declare", async () => {
    const bombe = zipSync({ "b.bin": [new Uint8Array(40 * MIO), { level: 9 }] });
    // Both headers claim 10 inflated bytes.
    const vue = new DataView(bombe.buffer, bombe.byteOffset, bombe.byteLength);
    for (let i = 0; i + 4 <= bombe.length; i++) {
      const signature = vue.getUint32(i, true);
      if (signature === 0x04034b50) vue.setUint32(i + 22, 10, true);
      if (signature === 0x02014b50) vue.setUint32(i + 24, 10, true);
    }
    await expect(lireZipGarde(bombe)).rejects.toThrow("archive refusée : contenu décompressé trop grand");
    await expect(lireZipGarde(bombe, { ratio: 1e9, total: 8 * MIO })).rejects.toThrow("archive refusée : contenu décompressé trop grand");
  });
});

describe("both readers and an archive shared among many small entries", () => {
  // Six entries of 4 MiB of zeros: none passes the floor of the old rule on
  // one entry, their sum (24 MiB from some 25 KB) passes the ratio.
  const eclatee = zipSync(Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`e${i}.bin`, [new Uint8Array(4 * MIO), { level: 9 }]])));
  const legitime = zipSync({ "a.json": new TextEncoder().encode(JSON.stringify(Array.from({ length: 20_000 }, (_, i) => ({ i, t: `ligne ${i}` })))) });

  it("refuses it by the same rule on the total, from the directory before anything inflates", async () => {
    expect(eclatee.length).toBeLessThan(100_000);
    const refus = "archive refusée : contenu décompressé trop grand";
    await expect(lireZipGarde(eclatee)).rejects.toThrow(refus);
    await expect(lireRepertoireZip(sourceZip(eclatee))).rejects.toThrow(refus);
    await expect(lireZipParRepertoire(eclatee)).rejects.toThrow(refus);
    // Under a higher ratio both readers take it whole.
    expect((await lireZipParRepertoire(eclatee, { ratio: 2000 })).size).toBe(6);
    expect((await lireZipGarde(eclatee, { ratio: 2000 })).size).toBe(6);
    expect((await lireZipParRepertoire(legitime)).get("a.json")?.length).toBeGreaterThan(400_000);
  });
});

describe("CacheDeflate", () => {
  it("reuses a keyed entry's deflated bytes while they are the same, and deflates changed bytes anew", async () => {
    const cache = new CacheDeflate(10 * MIO);
    // Below the worker threshold: deflated here, as most captures are.
    const piece = new Uint8Array(100_000).map((_, i) => (i * 31) % 251);
    const json = (n: number) => ({ nom: "donnees.json", octets: new TextEncoder().encode(`{"n":${n}}`) });
    const premiere = await ecrireZip([json(1), { nom: "pieces/a.pdf", octets: piece.slice(), cle: "att:a" }], 6, cache);
    const garde = cache.taille;
    expect(garde).toBeGreaterThan(0);
    expect(garde).toBeLessThan(piece.length);
    const seconde = await ecrireZip([json(2), { nom: "pieces/a.pdf", octets: piece.slice(), cle: "att:a" }], 6, cache);
    expect(cache.taille).toBe(garde);
    expect((await lireZipGarde(seconde)).get("pieces/a.pdf")).toEqual(piece);
    expect(decoder.decode((await lireZipGarde(seconde)).get("donnees.json"))).toBe('{"n":2}');
    expect(seconde.length).toBe(premiere.length);

    // Same key, same length, one byte changed: not taken from the cache.
    const changee = piece.slice();
    changee[54_321] ^= 0xff;
    const troisieme = await ecrireZip([json(3), { nom: "pieces/a.pdf", octets: changee.slice(), cle: "att:a" }], 6, cache);
    expect((await lireZipGarde(troisieme)).get("pieces/a.pdf")).toEqual(changee);
    const dossier = await mkdtemp(join(tmpdir(), "velunara-zip-"));
    try {
      await writeFile(join(dossier, "a.zip"), seconde);
      expect(spawnSync("unzip", ["-tq", join(dossier, "a.zip")]).status).toBe(0);
    } finally {
      await rm(dossier, { recursive: true, force: true });
    }
  });

  it("drops the least recently used entries past its cap", async () => {
    const cache = new CacheDeflate(1000);
    const hasard = (n: number, graine: number) => new Uint8Array(n).map((_, i) => (Math.imul(i + graine, 2654435761) >>> 24) & 0xff);
    await ecrireZip([{ nom: "a", octets: hasard(600, 1), cle: "a" }], 6, cache);
    await ecrireZip([{ nom: "b", octets: hasard(600, 2), cle: "b" }], 6, cache);
    expect(cache.taille).toBeLessThanOrEqual(1000);
    expect(cache.taille).toBeGreaterThan(500);
    await ecrireZip([{ nom: "c", octets: hasard(5000, 3), cle: "c" }], 6, cache);
    expect(cache.taille).toBeLessThanOrEqual(1000);
  });
});

describe("an entry given in pieces, deflated in its workers", () => {
  /** The workers' handler run in this thread: its answers reach the caller as a worker's would, in order, after a turn. */
  function workerDuModule(): () => Worker {
    return () => {
      const w = {
        onmessage: null as ((e: MessageEvent) => void) | null,
        onerror: null,
        postMessage(m: MessageDeflate) {
          void traiter(m);
        },
        terminate() {},
      };
      const traiter = deflateurDeSegments((r) => queueMicrotask(() => w.onmessage?.({ data: r } as MessageEvent)));
      return w as unknown as Worker;
    };
  }

  it("gives the deflated bytes, size and CRC of every piece in order, many pieces ahead of the worker", async () => {
    const pieces = Array.from({ length: 40 }, (_, i) => new TextEncoder().encode(`{"id":"r${i}","texte":"${"é".repeat(i * 50)}"},`));
    const tout = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
    let position = 0;
    for (const p of pieces) {
      tout.set(p, position);
      position += p.length;
    }
    // A piece that is a view on a larger buffer goes as a copy of its own bytes.
    const vue = new Uint8Array(64).fill(0x61).subarray(8, 40);
    const d = await deflaterAParte(() => [...pieces.map((p) => p.slice()), vue], { creer: workerDuModule(), workers: 1 });
    const attendu = new Uint8Array([...tout, ...vue]);
    expect(inflateSync(joindre(d.pieces))).toEqual(attendu);
    expect([d.size, d.crc]).toEqual([attendu.length, crc32(attendu)]);
  });

  it("takes pieces that come later, awaited one by one (another worker's answers), in their order", async () => {
    const pieces = Array.from({ length: 12 }, (_, i) => new TextEncoder().encode(`[${i},"${"ü".repeat(i * 300)}"]`));
    async function* plusTard(): AsyncGenerator<Uint8Array> {
      for (const p of pieces) {
        await new Promise((r) => setTimeout(r, p.length % 3));
        yield p.slice();
      }
    }
    const d = await deflaterAParte(plusTard, { creer: workerDuModule(), workers: 1 });
    const attendu = new Uint8Array(pieces.flatMap((p) => [...p]));
    expect(inflateSync(joindre(d.pieces))).toEqual(attendu);
    expect([d.size, d.crc]).toEqual([attendu.length, crc32(attendu)]);
  });

  /** `tout` cut into pieces of varied sizes, some empty, one larger than a segment. */
  function enPieces(tout: Uint8Array): Uint8Array[] {
    const pieces: Uint8Array[] = [];
    for (let p = 0, k = 0; p < tout.length; k++) {
      const n = k === 5 ? 300_000 : (k * 7919) % 40_000;
      pieces.push(tout.slice(p, p + n));
      p += n;
    }
    return pieces;
  }

  const texte = new TextEncoder().encode(
    Array.from({ length: 30_000 }, (_, i) => `{"id":"log${i}","carte":"c${i % 997}","note":${i % 4},"texte":"révisé ${"é".repeat(i % 13)}"},`).join(""),
  );

  it("joins the segments of several workers into one stream that outside readers check", async () => {
    async function* plusTard(): AsyncGenerator<Uint8Array> {
      for (const p of enPieces(texte)) {
        if (p.length % 3 === 0) await new Promise((r) => setTimeout(r, 0));
        yield p;
      }
    }
    const tot: Uint8Array[] = [];
    const d = await deflaterAParte(plusTard, { creer: workerDuModule(), workers: 3, segment: 64 * 1024, surSegment: (o) => tot.push(o) });
    expect(Buffer.from(inflateSync(joindre(d.pieces))).equals(Buffer.from(texte))).toBe(true);
    expect([d.size, d.crc]).toEqual([texte.length, crc32(texte)]);
    // The segments stay apart up to the archive's pieces, never copied into one,
    // and each was handed on as soon as made: the very bytes the archive holds.
    const pieces = await ecrireZipEnPieces([{ nom: "progression.json", deflatee: d }]);
    expect(d.pieces.length).toBeGreaterThan(2);
    for (const segment of d.pieces) {
      expect(pieces).toContain(segment);
      expect(tot).toContain(segment);
    }
    expect(tot).toHaveLength(d.pieces.length);
    const zip = joindre(pieces);
    expect((await unzipTeste(zip)).statut).toBe(0);
    const dossier = await mkdtemp(join(tmpdir(), "velunara-zip-"));
    try {
      await writeFile(join(dossier, "a.zip"), zip);
      const lu = spawnSync("python3", ["-c", "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); print(z.testzip(), len(z.read('progression.json')))", join(dossier, "a.zip")], { encoding: "utf8" });
      expect(lu.stdout.trim()).toBe(`None ${texte.length}`);
    } finally {
      await rm(dossier, { recursive: true, force: true });
    }
  });

  it("ends an entry that stops on a segment's boundary, and an empty one", async () => {
    const pieces = [texte.slice(0, 50_000), texte.slice(50_000, 100_000)];
    const d = await deflaterAParte(() => pieces.map((p) => p.slice()), { creer: workerDuModule(), workers: 2, segment: 50_000 });
    expect(Buffer.from(inflateSync(joindre(d.pieces))).equals(Buffer.from(texte.subarray(0, 100_000)))).toBe(true);
    expect(d.crc).toBe(crc32(texte.subarray(0, 100_000)));
    const vide = await deflaterAParte(() => [], { creer: workerDuModule(), workers: 2, segment: 50_000 });
    expect([inflateSync(joindre(vide.pieces)).length, vide.size, vide.crc]).toEqual([0, 0, 0]);
  });

  it("refuses a segment whose deflate stream is corrupt, rather than writing a broken archive", async () => {
    const Vrai = CompressionStream;
    // The engine's gzip member with bytes of its deflate stream lost.
    class Abimee {
      readonly writable: WritableStream<BufferSource>;
      readonly readable: ReadableStream<Uint8Array>;
      constructor() {
        const vrai = new Vrai("gzip");
        this.writable = vrai.writable;
        const tout: number[] = [];
        this.readable = vrai.readable.pipeThrough(
          new TransformStream<Uint8Array, Uint8Array>({
            transform: (m) => void tout.push(...m),
            flush: (c) => c.enqueue(new Uint8Array([...tout.slice(0, tout.length - 20), ...tout.slice(tout.length - 8)])),
          }),
        );
      }
    }
    vi.stubGlobal("CompressionStream", Abimee);
    const pieces = enPieces(texte.subarray(0, 400_000));
    await expect(
      deflaterAParte(() => pieces.map((p) => p.slice()), { creer: workerDuModule(), workers: 3, segment: 64 * 1024 }).finally(() => vi.unstubAllGlobals()),
    ).rejects.toThrow(/flux deflate illisible/);
  });
});

describe("inflerEntreeZip and a picked file", () => {
  /** Bytes that do not deflate: their compressed entry is as large as they are. */
  const auHasard = (n: number): Uint8Array => {
    const octets = new Uint8Array(n);
    for (let i = 0; i < n; i += 65_536) crypto.getRandomValues(octets.subarray(i, i + 65_536));
    return octets;
  };
  const GRAND = auHasard(9 * MIO);
  const PETIT = auHasard(300_000);
  const archive = zipSync({ "grand.bin": [GRAND, { level: 1 }], "petit.bin": [PETIT, { level: 1 }], "stocke.bin": [GRAND, { level: 0 }] });

  it("reads an entry by slices of a few megabytes, never its compressed bytes whole, and inflates it the same", async () => {
    const lectures: number[] = [];
    const fichier = sourceZip(new Blob([archive]));
    const source = { taille: fichier.taille, lire: (debut: number, fin: number) => (lectures.push(fin - debut), fichier.lire(debut, fin)) };
    for (const [nom, attendu] of [["grand.bin", GRAND], ["petit.bin", PETIT], ["stocke.bin", GRAND]] as const) {
      const entree = (await lireRepertoireZip(source)).find((e) => e.nom === nom)!;
      lectures.length = 0;
      const morceaux: Uint8Array[] = [];
      await inflerEntreeZip(source, entree, (m) => void morceaux.push(m.slice()));
      expect(Buffer.concat(morceaux).equals(attendu)).toBe(true);
      expect(Math.max(...lectures)).toBeLessThanOrEqual(Math.min(entree.tailleCompressee, 4 * MIO));
    }
  });

  it.each([
    ["the engine's inflate", "grand.bin"],
    ["fflate", "petit.bin"],
  ])("stops %s on a read of the file that fails, with that failure", async (_cas, nom) => {
    const fichier = sourceZip(archive);
    const entree = (await lireRepertoireZip(fichier)).find((e) => e.nom === nom)!;
    let lectures = 0;
    // The local header reads, the first slice reads, the next fails (the file changed on disk).
    const source = { taille: fichier.taille, lire: async (debut: number, fin: number) => (++lectures > (nom === "grand.bin" ? 2 : 1) ? Promise.reject(new Error("fichier illisible")) : fichier.lire(debut, fin)) };
    await expect(inflerEntreeZip(source, entree, () => undefined)).rejects.toThrow("fichier illisible");
  });
});
