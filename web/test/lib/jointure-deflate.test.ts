// Raw deflate streams made apart, walked to their final block and joined
// into one stream, and the CRC-32 of the whole from the parts' CRCs.
import { constants, crc32, deflateRawSync, inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { combinerCrc, DeflateIllisible, ouvrirFin, parcourirDeflate } from "../../src/lib/jointure-deflate";

/** Bytes from a fixed seed, so a failure can be run again. */
function hasard(n: number, graine: number): Uint8Array {
  const o = new Uint8Array(n);
  let x = graine >>> 0 || 1;
  for (let i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    o[i] = x & 0xff;
  }
  return o;
}

/** A progression-like JSON text of about `n` bytes, with accents. */
function texte(n: number, graine: number): Uint8Array {
  const h = hasard(Math.ceil(n / 40) + 1, graine);
  let s = "";
  for (let i = 0; s.length < n; i++) s += `{"id":"r${h[i % h.length]! * 31 + i}","note":${h[i % h.length]! % 5},"texte":"révision é${i % 97}"},`;
  return new TextEncoder().encode(s.slice(0, n));
}

/** Large byte arrays compared at once (a deep equality walks them element by element, slowly). */
function memes(a: Uint8Array, b: Uint8Array): boolean {
  return Buffer.from(a.buffer, a.byteOffset, a.length).equals(Buffer.from(b.buffer, b.byteOffset, b.length));
}

function concat(...parts: Uint8Array[]): Uint8Array {
  return new Uint8Array(Buffer.concat(parts));
}

const SOURCES: [string, Uint8Array][] = [
  ["empty", new Uint8Array(0)],
  ["one byte", new Uint8Array([0x7b])],
  ["random, 300 KB", hasard(300_000, 7)],
  ["text, 1 MB", texte(1_000_000, 3)],
  ["text, 70 KB", texte(70_000, 11)],
];

const NIVEAUX: [string, object][] = [
  ["level 0 (stored)", { level: 0 }],
  ["level 1", { level: 1 }],
  ["level 6", { level: 6 }],
  ["level 9", { level: 9 }],
  ["fixed codes", { level: 6, strategy: constants.Z_FIXED }],
];

describe("the deflate walker", () => {
  for (const [nomSource, source] of SOURCES) {
    for (const [nomNiveau, options] of NIVEAUX) {
      it(`finds the final block and the size of ${nomSource} at ${nomNiveau}`, () => {
        const d = deflateRawSync(source, options);
        const p = parcourirDeflate(d);
        expect(p.taille).toBe(source.length);
        expect((p.fin + 7) >> 3).toBe(d.length);
        // The final block's first bit is set; the stream made to go on and
        // ended by a final empty block inflates to the same bytes.
        expect((d[p.debutFinal >> 3]! >> (p.debutFinal & 7)) & 1).toBe(1);
        const suite = ouvrirFin(d, p);
        expect(suite.subarray(-4)).toEqual(new Uint8Array([0, 0, 0xff, 0xff]));
        expect(memes(inflateRawSync(concat(suite, new Uint8Array([0x03, 0x00]))), source)).toBe(true);
      });
    }
  }

  it("walks the stored, fixed and dynamic blocks of one stream", () => {
    // Three streams, one of each block type, joined and then walked whole.
    const morceaux: Buffer[] = [];
    const parts = [hasard(20_000, 5), texte(30, 2), texte(200_000, 9)];
    const flux = [deflateRawSync(parts[0]!, { level: 0 }), deflateRawSync(parts[1]!, { strategy: constants.Z_FIXED }), deflateRawSync(parts[2]!, { level: 9 })];
    for (const [i, f] of flux.entries()) morceaux.push(Buffer.from(i < flux.length - 1 ? ouvrirFin(f, parcourirDeflate(f)) : f));
    const joint = Buffer.concat(morceaux);
    const p = parcourirDeflate(joint);
    expect(p.taille).toBe(parts.reduce((n, x) => n + x.length, 0));
    expect(p.debutFinal).toBe((joint.length - flux[2]!.length) * 8);
    expect(memes(inflateRawSync(joint), concat(...parts))).toBe(true);
  });
});

/** A deflate stream written bit by bit, first bit first; Huffman codes most significant bit first. */
class Ecrivain {
  octets: number[] = [];
  private bits = 0;
  ecrire(valeur: number, n: number): void {
    for (let i = 0; i < n; i++, this.bits++) {
      if ((this.bits & 7) === 0) this.octets.push(0);
      this.octets[this.octets.length - 1]! |= ((valeur >>> i) & 1) << (this.bits & 7);
    }
  }
  code(c: [number, number]): void {
    for (let i = c[1] - 1; i >= 0; i--) this.ecrire((c[0] >>> i) & 1, 1);
  }
}

/** The canonical code (value, length) of every symbol of `longueurs`. */
function canoniques(longueurs: number[]): [number, number][] {
  const prochain = new Array(17).fill(0);
  const compte = new Array(16).fill(0);
  for (const l of longueurs) if (l) compte[l]++;
  let code = 0;
  for (let l = 1; l < 16; l++) {
    prochain[l] = code;
    code = (code + compte[l]) << 1;
  }
  return longueurs.map((l) => [l ? prochain[l]++ : 0, l]);
}

/** Lengths 1, 2, …, 14, 15, 15 for `symboles` in order: a complete code reaching 15 bits. */
function enEscalier(n: number, symboles: number[]): number[] {
  const l = new Array(n).fill(0);
  symboles.forEach((s, i) => (l[s] = Math.min(i + 1, 15)));
  return l;
}

/**
 * One final dynamic block whose codes reach 15 bits: literal/length codes of
 * 1–15 bits (length 284 and the end of block 15 bits long), distance codes of
 * 1–15 bits (code 29, 13 extra bits, 15 bits long). `decalage` literals first
 * move every later code to another bit alignment.
 */
function blocLong(decalage: number): Uint8Array {
  const lit = enEscalier(286, [97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 266, 273, 284, 256]);
  const dist = enEscalier(30, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 29, 28]);
  const cl = Array.from({ length: 19 }, (_, s) => (s < 13 ? 4 : 5));
  const [cLit, cDist, cCl] = [canoniques(lit), canoniques(dist), canoniques(cl)];
  const w = new Ecrivain();
  w.ecrire(1, 1);
  w.ecrire(2, 2);
  w.ecrire(29, 5);
  w.ecrire(29, 5);
  w.ecrire(15, 4);
  for (const s of [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]) w.ecrire(cl[s]!, 3);
  for (const l of [...lit, ...dist]) w.code(cCl[l]!);
  for (let i = 0; i <= decalage; i++) w.code(cLit[97 + (i % 12)]!);
  // Lengths of 257 at distance 1, each 15-bit code followed by its 5 extra bits.
  for (let i = 0; i < 130; i++) {
    w.code(cLit[284]!);
    w.ecrire(30, 5);
    w.code(cDist[0]!);
  }
  // Distance codes 13 (14 bits, 5 extra), 29 (15 bits, 13 extra: 24,577 + 8,000) and 28.
  const suite: [number, number, number, number, number, number][] = [
    [266, 1, 1, 13, 31, 5],
    [273, 7, 3, 29, 8000, 13],
    [284, 0, 5, 28, 4000, 13],
  ];
  for (const [lc, extra, nExtra, dc, dExtra, nDExtra] of suite) {
    w.code(cLit[lc]!);
    w.ecrire(extra, nExtra);
    w.code(cDist[dc]!);
    w.ecrire(dExtra, nDExtra);
  }
  w.code(cLit[256]!);
  return new Uint8Array(w.octets);
}

describe("a block of codes up to 15 bits long", () => {
  it("walks to zlib's size at every bit alignment, ending right after a 15-bit code", () => {
    for (let decalage = 0; decalage < 32; decalage++) {
      const d = blocLong(decalage);
      const taille = inflateRawSync(d).length;
      const p = parcourirDeflate(d);
      expect([p.taille, p.debutFinal, (p.fin + 7) >> 3]).toEqual([taille, 0, d.length]);
    }
  });

  it("refuses the fixed code's length symbol 286 and distance symbol 30, outside the alphabets", () => {
    // A literal "a", then a length of 3 whose distance is `distance`, or length symbol 286.
    const fixe = (longueur: number, distance: number): Uint8Array => {
      const w = new Ecrivain();
      w.ecrire(1, 1);
      w.ecrire(1, 2);
      w.code([0x30 + 0x61, 8]);
      w.code(longueur === 257 ? [1, 7] : [0xc0 + longueur - 280, 8]);
      w.code([distance, 5]);
      w.code([0, 7]);
      return new Uint8Array(w.octets);
    };
    expect(parcourirDeflate(fixe(257, 0)).taille).toBe(4);
    expect(() => parcourirDeflate(fixe(286, 0))).toThrow("flux deflate illisible : longueur invalide");
    expect(() => parcourirDeflate(fixe(257, 30))).toThrow("flux deflate illisible : code de Huffman invalide");
  });
});

describe("segments deflated apart and joined", () => {
  it("inflates to the whole text, byte for byte, and its CRC is the parts' CRCs combined", () => {
    const tout = concat(texte(900_000, 4), hasard(50_000, 8), texte(333_333, 6));
    for (const coupes of [[0, tout.length], [0, 1, 2, 100_000, 100_000, 500_001, tout.length], [0, 262_144, 524_288, 786_432, tout.length]]) {
      const morceaux: Uint8Array[] = [];
      let crc = 0;
      for (let i = 0; i + 1 < coupes.length; i++) {
        const segment = tout.subarray(coupes[i], coupes[i + 1]);
        const d = deflateRawSync(segment, { level: 6 });
        const dernier = i + 2 === coupes.length;
        morceaux.push(dernier ? d : ouvrirFin(d, parcourirDeflate(d)));
        crc = combinerCrc(crc, crc32(segment), segment.length);
      }
      expect(memes(inflateRawSync(Buffer.concat(morceaux)), tout)).toBe(true);
      expect(crc).toBe(crc32(tout));
    }
  });

  it("combines CRCs of empty and one-byte parts, and of lengths past 2^32 bytes", () => {
    expect(combinerCrc(crc32("abc"), crc32(""), 0)).toBe(crc32("abc"));
    expect(combinerCrc(crc32(""), crc32("x"), 1)).toBe(crc32("x"));
    // Runs of zeros doubled by combining, checked against zlib while it is
    // cheap, then taken past 2^32 bytes: the same run reached two ways.
    const mio = new Uint8Array(1 << 20);
    let z = crc32(mio);
    let longueur = mio.length;
    let parZlib = crc32(mio);
    for (let i = 0; i < 3; i++) {
      z = combinerCrc(z, z, longueur);
      longueur *= 2;
      for (let k = 0; k < longueur / 2 / mio.length; k++) parZlib = crc32(mio, parZlib);
      expect(z).toBe(parZlib);
    }
    while (longueur < 2 ** 32) {
      z = combinerCrc(z, z, longueur);
      longueur *= 2;
    }
    const tete = crc32("tête");
    const double = combinerCrc(combinerCrc(tete, z, longueur), z, longueur);
    expect(combinerCrc(tete, combinerCrc(z, z, longueur), 2 * longueur)).toBe(double);
    expect(double).not.toBe(combinerCrc(tete, z, longueur));
  });
});

describe("a stream that cannot be walked", () => {
  const bon = deflateRawSync(texte(100_000, 1), { level: 6 });
  const stocke = deflateRawSync(hasard(1000, 1), { level: 0 });
  const casses: [string, Uint8Array][] = [
    ["cut short", bon.subarray(0, bon.length - 7)],
    ["cut in a stored block", stocke.subarray(0, 500)],
    ["empty", new Uint8Array(0)],
    ["a reserved block type", new Uint8Array([0x07, 0x00])],
    ["a stored block whose length is not its complement's", new Uint8Array([0x01, 0x02, 0x00, 0xfd, 0xfe, 0x61, 0x62])],
    ["bytes after its final block", concat(bon, new Uint8Array(1))],
    ["a reference before its start", new Uint8Array([0x03, 0x02, 0x00, 0x00])],
    ["a dynamic header with too many codes", new Uint8Array([0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff])],
  ];
  for (const [nom, d] of casses) {
    it(`is refused: ${nom}`, () => {
      expect(() => parcourirDeflate(d)).toThrow(DeflateIllisible);
    });
  }

  it("is refused when corrupted anywhere in the middle, or walks to the size zlib inflates", () => {
    const source = texte(200_000, 12);
    const d = deflateRawSync(source, { level: 6 });
    for (let k = 0; k < 60; k++) {
      const abime = new Uint8Array(d);
      const i = 3 + ((k * 7919) % (d.length - 6));
      abime[i] ^= 1 << (k % 8);
      let inflate: Buffer | null = null;
      try {
        inflate = inflateRawSync(abime);
      } catch {
        /* zlib refuses it too */
      }
      let taille: number | null = null;
      try {
        taille = parcourirDeflate(abime).taille;
      } catch (e) {
        expect(e).toBeInstanceOf(DeflateIllisible);
      }
      // Whatever the walker accepts, zlib reads as a whole stream of that size.
      if (taille !== null) expect(inflate?.length).toBe(taille);
    }
  });
});
