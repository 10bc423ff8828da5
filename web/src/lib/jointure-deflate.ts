// Several raw deflate streams made apart (one per worker, each of a segment
// of one large entry) put end to end as one stream, and the CRC-32 of the
// whole from each segment's own.
//
// The engine's zlib (CompressionStream) can only end a stream by marking its
// last block final. Walking the stream's blocks finds that block: its final
// bit is cleared and an empty stored block written after its end, as a sync
// flush would have ended it on a byte boundary. A segment never refers back
// before its own start, so the concatenation inflates to the whole text.
// Walking decodes every symbol (no output is written), which also checks the
// stream: a segment that does not decode to its own size is refused.

/** Where a raw deflate stream's final block lies, in bits, and the bytes it inflates to. */
export interface ParcoursDeflate {
  /** Bit where the final block's header begins (its first bit is BFINAL). */
  debutFinal: number;
  /** Bit just past the final block (its end-of-block code or its stored bytes). */
  fin: number;
  /** Bytes the whole stream inflates to. */
  taille: number;
}

/** A raw deflate stream that cannot be walked to its end. */
export class DeflateIllisible extends Error {
  constructor(raison: string) {
    super(`flux deflate illisible : ${raison}`);
  }
}

const LONGUEUR_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
const LONGUEUR_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
const DISTANCE_BASE = [
  1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
];
const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
/** The order the code-length code's lengths come in. */
const ORDRE_LONGUEURS = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

/** Bits looked up at once; longer codes (rare) are decoded bit by bit. */
const BITS_RAPIDES = 12;
const MASQUE_RAPIDE = (1 << BITS_RAPIDES) - 1;

/** A canonical Huffman code: a table for codes of up to `BITS_RAPIDES`, counts and symbols for the rest. */
interface Code {
  /** By the next bits as they come: (symbol << 4) | length, 0 for a longer code. */
  rapide: Int32Array;
  /** Codes of each length, 0–15. */
  compte: Uint16Array;
  /** Symbols sorted by code length, then by value. */
  symboles: Uint16Array;
}

/** How complete a code must be: the fixed codes as they are; the others as zlib's inflate asks. */
const enum Exigence {
  Fixe,
  /** Complete, or one symbol of one bit, or none. */
  Symboles,
  /** Complete, or none. */
  Longueurs,
}

function construireCode(longueurs: ArrayLike<number>, n: number, exigence: Exigence): Code {
  const compte = new Uint16Array(16);
  for (let s = 0; s < n; s++) compte[longueurs[s]!]! += 1;
  compte[0] = 0;
  let libres = 1;
  let plusLong = 0;
  for (let l = 1; l < 16; l++) {
    libres = libres * 2 - compte[l]!;
    if (libres < 0) throw new DeflateIllisible("code de Huffman sursouscrit");
    if (compte[l]) plusLong = l;
  }
  if (exigence !== Exigence.Fixe && libres > 0 && plusLong > 0 && (exigence === Exigence.Longueurs || plusLong > 1)) throw new DeflateIllisible("code de Huffman incomplet");
  const decalage = new Uint16Array(16);
  for (let l = 1; l < 15; l++) decalage[l + 1] = decalage[l]! + compte[l]!;
  const symboles = new Uint16Array(n);
  for (let s = 0; s < n; s++) if (longueurs[s]) symboles[decalage[longueurs[s]!]!++] = s;
  const rapide = new Int32Array(1 << BITS_RAPIDES);
  // Canonical codes in order of length then symbol, each written reversed
  // (the stream gives a code's first bit first) into every slot it prefixes.
  let code = 0;
  let i = 0;
  for (let l = 1; l <= BITS_RAPIDES; l++) {
    for (let k = 0; k < compte[l]!; k++, i++) {
      let inverse = 0;
      for (let b = 0; b < l; b++) inverse |= ((code >>> b) & 1) << (l - 1 - b);
      const entree = (symboles[i]! << 4) | l;
      for (let j = inverse; j <= MASQUE_RAPIDE; j += 1 << l) rapide[j] = entree;
      code += 1;
    }
    code <<= 1;
  }
  return { rapide, compte, symboles };
}

let codesFixes: { litteraux: Code; distances: Code } | null = null;

function fixes(): { litteraux: Code; distances: Code } {
  if (!codesFixes) {
    const l = new Uint8Array(288);
    l.fill(8, 0, 144);
    l.fill(9, 144, 256);
    l.fill(7, 256, 280);
    l.fill(8, 280, 288);
    codesFixes = { litteraux: construireCode(l, 288, Exigence.Fixe), distances: construireCode(new Uint8Array(30).fill(5), 30, Exigence.Fixe) };
  }
  return codesFixes;
}

/** The bits of a stream being read, first bit first; past its end, zero bytes (see `verifierBorne`). */
class Bits {
  pos = 0;
  tampon = 0;
  nbBits = 0;
  constructor(readonly d: Uint8Array) {}

  lire(k: number): number {
    while (this.nbBits < k) {
      if (this.pos > this.d.length + 4) throw new DeflateIllisible("flux tronqué");
      this.tampon |= (this.pos < this.d.length ? this.d[this.pos]! : 0) << this.nbBits;
      this.pos += 1;
      this.nbBits += 8;
    }
    const v = this.tampon & ((1 << k) - 1);
    this.tampon >>>= k;
    this.nbBits -= k;
    return v;
  }

  consommes(): number {
    return this.pos * 8 - this.nbBits;
  }

  /** Bits past the end were zeros read ahead, never part of a code. */
  verifierBorne(): void {
    if (this.consommes() > this.d.length * 8) throw new DeflateIllisible("flux tronqué");
  }

  /** A symbol of `c`, bit by bit (the code-length code, where speed does not matter). */
  symbole(c: Code): number {
    let code = 0;
    let premier = 0;
    let index = 0;
    for (let l = 1; l < 16; l++) {
      code |= this.lire(1);
      const compte = c.compte[l]!;
      if (code - compte < premier) return c.symboles[index + code - premier]!;
      index += compte;
      premier = (premier + compte) << 1;
      code <<= 1;
    }
    throw new DeflateIllisible("code de Huffman invalide");
  }
}

/** The literal/length and distance codes of a dynamic block, from its header. */
function codesDynamiques(b: Bits): { litteraux: Code; distances: Code } {
  const nLitteraux = b.lire(5) + 257;
  const nDistances = b.lire(5) + 1;
  const nLongueurs = b.lire(4) + 4;
  if (nLitteraux > 286 || nDistances > 30) throw new DeflateIllisible("trop de codes");
  const l = new Uint8Array(19);
  for (let i = 0; i < nLongueurs; i++) l[ORDRE_LONGUEURS[i]!] = b.lire(3);
  const codeLongueurs = construireCode(l, 19, Exigence.Longueurs);
  const total = nLitteraux + nDistances;
  const longueurs = new Uint8Array(total);
  for (let i = 0; i < total; ) {
    const s = b.symbole(codeLongueurs);
    if (s < 16) longueurs[i++] = s;
    else {
      let valeur = 0;
      let fois: number;
      if (s === 16) {
        if (i === 0) throw new DeflateIllisible("répétition sans longueur précédente");
        valeur = longueurs[i - 1]!;
        fois = 3 + b.lire(2);
      } else if (s === 17) fois = 3 + b.lire(3);
      else fois = 11 + b.lire(7);
      if (i + fois > total) throw new DeflateIllisible("trop de longueurs de code");
      longueurs.fill(valeur, i, i + fois);
      i += fois;
    }
  }
  if (longueurs[256] === 0) throw new DeflateIllisible("pas de code de fin de bloc");
  return {
    litteraux: construireCode(longueurs.subarray(0, nLitteraux), nLitteraux, Exigence.Symboles),
    distances: construireCode(longueurs.subarray(nLitteraux), nDistances, Exigence.Symboles),
  };
}

/**
 * The symbols of one Huffman-coded block read from `b` up to its end-of-block
 * code; answers the bytes they stand for. `deja` bytes came before it, for
 * the check that no distance reaches before the stream's start. The hot
 * loop of the walk: the bit buffer is held in locals, each code looked up
 * in the table by its next bits, a longer one decoded bit by bit.
 */
function symbolesDuBloc(b: Bits, litteraux: Code, distances: Code, deja: number): number {
  const d = b.d;
  const n = d.length;
  const lRapide = litteraux.rapide;
  const dRapide = distances.rapide;
  let pos = b.pos;
  let tampon = b.tampon;
  let nbBits = b.nbBits;
  let taille = deja;
  for (;;) {
    // At least 16 bits held (at most 31, so the buffer stays a positive
    // 32-bit integer): a code and its extra bits.
    if (nbBits < 16) {
      if (pos + 1 < n) {
        tampon |= (d[pos]! | (d[pos + 1]! << 8)) << nbBits;
        pos += 2;
      } else {
        if (pos > n + 4) throw new DeflateIllisible("flux tronqué");
        tampon |= ((pos < n ? d[pos]! : 0) | ((pos + 1 < n ? d[pos + 1]! : 0) << 8)) << nbBits;
        pos += 2;
      }
      nbBits += 16;
    }
    let e = lRapide[tampon & MASQUE_RAPIDE]!;
    let s: number;
    if (e !== 0) {
      s = e >>> 4;
      e &= 15;
      tampon >>>= e;
      nbBits -= e;
    } else {
      s = lent(litteraux, tampon);
      e = s & 15;
      s >>>= 4;
      tampon >>>= e;
      nbBits -= e;
    }
    if (s < 256) {
      taille += 1;
      continue;
    }
    if (s === 256) break;
    s -= 257;
    if (s >= 29) throw new DeflateIllisible("longueur invalide");
    let x = LONGUEUR_EXTRA[s]!;
    const longueur = LONGUEUR_BASE[s]! + (tampon & ((1 << x) - 1));
    tampon >>>= x;
    nbBits -= x;
    if (nbBits < 16) {
      tampon |= ((pos < n ? d[pos]! : 0) | ((pos + 1 < n ? d[pos + 1]! : 0) << 8)) << nbBits;
      pos += 2;
      nbBits += 16;
    }
    e = dRapide[tampon & MASQUE_RAPIDE]!;
    if (e !== 0) {
      s = e >>> 4;
      e &= 15;
    } else {
      s = lent(distances, tampon);
      e = s & 15;
      s >>>= 4;
    }
    tampon >>>= e;
    nbBits -= e;
    if (s >= 30) throw new DeflateIllisible("distance invalide");
    if (nbBits < 16) {
      tampon |= ((pos < n ? d[pos]! : 0) | ((pos + 1 < n ? d[pos + 1]! : 0) << 8)) << nbBits;
      pos += 2;
      nbBits += 16;
    }
    x = DISTANCE_EXTRA[s]!;
    const distance = DISTANCE_BASE[s]! + (tampon & ((1 << x) - 1));
    tampon >>>= x;
    nbBits -= x;
    if (distance > taille) throw new DeflateIllisible("distance avant le début du flux");
    taille += longueur;
  }
  b.pos = pos;
  b.tampon = tampon;
  b.nbBits = nbBits;
  return taille;
}

/** A code longer than the table's, from the next 15 bits held in `tampon`: (symbol << 4) | length. */
function lent(c: Code, tampon: number): number {
  let code = 0;
  let premier = 0;
  let index = 0;
  for (let l = 1; l < 16; l++) {
    code |= tampon & 1;
    tampon >>>= 1;
    const compte = c.compte[l]!;
    if (code - compte < premier) return (c.symboles[index + code - premier]! << 4) | l;
    index += compte;
    premier = (premier + compte) << 1;
    code <<= 1;
  }
  throw new DeflateIllisible("code de Huffman invalide");
}

/**
 * Walks the raw deflate stream `d` to its final block without writing its
 * output. Refuses (`DeflateIllisible`) a stream that is cut short, has a
 * malformed block or code, refers back before its start, or has bytes past
 * its final block.
 */
export function parcourirDeflate(d: Uint8Array): ParcoursDeflate {
  const n = d.length;
  const b = new Bits(d);
  let taille = 0;
  for (;;) {
    const debut = b.consommes();
    const final = b.lire(1);
    const type = b.lire(2);
    if (type === 0) {
      // Stored: the rest of this byte skipped, then LEN, NLEN and LEN bytes.
      const octet = (b.consommes() + 7) >> 3;
      if (octet + 4 > n) throw new DeflateIllisible("flux tronqué");
      const longueur = d[octet]! | (d[octet + 1]! << 8);
      if ((longueur ^ (d[octet + 2]! | (d[octet + 3]! << 8))) !== 0xffff) throw new DeflateIllisible("longueur d'un bloc stocké incohérente");
      if (octet + 4 + longueur > n) throw new DeflateIllisible("flux tronqué");
      b.pos = octet + 4 + longueur;
      b.tampon = 0;
      b.nbBits = 0;
      taille += longueur;
    } else if (type === 3) throw new DeflateIllisible("type de bloc réservé");
    else {
      const { litteraux, distances } = type === 1 ? fixes() : codesDynamiques(b);
      taille = symbolesDuBloc(b, litteraux, distances, taille);
    }
    b.verifierBorne();
    if (final) {
      const fin = b.consommes();
      if ((fin + 7) >> 3 !== n) throw new DeflateIllisible("octets après le dernier bloc");
      return { debutFinal: debut, fin, taille };
    }
  }
}

/**
 * `d` (a raw deflate stream walked as `p`) made to go on: its final bit
 * cleared and, after its last block, an empty stored block (3 zero bits, the
 * byte padded with zeros, 00 00 FF FF), as a sync flush ends a stream's part.
 */
export function ouvrirFin(d: Uint8Array, p: ParcoursDeflate): Uint8Array {
  const octet = p.fin >> 3;
  const reste = p.fin & 7;
  const entete = octet + (reste > 5 ? 2 : 1);
  const sortie = new Uint8Array(entete + 4);
  sortie.set(d.subarray(0, octet));
  if (reste) sortie[octet] = d[octet]! & ((1 << reste) - 1);
  sortie[entete + 2] = 0xff;
  sortie[entete + 3] = 0xff;
  sortie[p.debutFinal >> 3]! &= ~(1 << (p.debutFinal & 7));
  return sortie;
}

// ---- CRC-32 of bytes put end to end ----
//
// The CRC is the remainder of a polynomial over GF(2): the CRC of A then B
// is A's CRC times x^(8·|B|), modulo the CRC's polynomial, plus B's CRC (the
// initial and final inversions cancel). Polynomials are held reflected, as
// the CRC is: bit 31 is x^0, bit 0 is x^31.

const POLYNOME = 0xedb88320;

/** a·b modulo the polynomial. */
function produit(a: number, b: number): number {
  let p = 0;
  for (let m = 0x80000000; m !== 0 && a !== 0; m >>>= 1) {
    if (a & m) {
      p ^= b;
      a &= ~m;
    }
    b = b & 1 ? (b >>> 1) ^ POLYNOME : b >>> 1;
  }
  return p >>> 0;
}

/** x^(8·octets) modulo the polynomial, by squaring. */
function puissanceX8(octets: number): number {
  let resultat = 0x80000000;
  let carre = 0x00800000; // x^8
  for (let k = octets; k > 0; k = Math.floor(k / 2)) {
    if (k % 2) resultat = produit(carre, resultat);
    carre = produit(carre, carre);
  }
  return resultat;
}

/** The CRC-32 of A then B, from A's CRC, B's CRC and B's length in bytes. */
export function combinerCrc(crcA: number, crcB: number, longueurB: number): number {
  return (produit(puissanceX8(longueurB), crcA >>> 0) ^ crcB) >>> 0;
}
