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

/** Bits looked up at once for a literal/length code, and for a distance code; longer codes (rare) are decoded bit by bit. */
const BITS_LITTERAUX = 12;
const MASQUE_LITTERAUX = (1 << BITS_LITTERAUX) - 1;
const BITS_DISTANCES = 10;
const MASQUE_DISTANCES = (1 << BITS_DISTANCES) - 1;

/** A canonical Huffman code: counts and symbols, for the codes longer than the walk's tables. */
interface Code {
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
  return { compte, symboles };
}

// ---- The walk's tables ----
//
// One lookup of the next bits answers what the walk does next, packed in an
// integer: the bits to consume (bits 0–4), a kind (bits 5–7) and a value
// (bits 8 and up). A length's extra bits, and a distance's, are folded into
// the entry where code and extra bits fit the lookup; two short literals in
// a row are one entry. 0: a code longer than the table's.

/** Literals (the value is how many: 1 or 2). */
const LITTERAUX = 1 << 5;
/** A length with its extra bits (the value is the length). */
const LONGUEUR = 2 << 5;
/** A length code whose extra bits follow (the value is base | extra bits << 9). */
const LONGUEUR_EXTRA_SUIT = 3 << 5;
const FIN_DE_BLOC = 4 << 5;
/** Length symbols 286 and 287, which only the fixed code has. */
const LONGUEUR_INVALIDE = 5 << 5;
/** A distance with its extra bits (the value is the distance). */
const DISTANCE = 1 << 5;
/** A distance code whose extra bits follow (the value is base | extra bits << 16). */
const DISTANCE_EXTRA_SUIT = 2 << 5;
/** Distance symbols 30 and 31, which only the fixed code has. */
const DISTANCE_INVALIDE = 3 << 5;

/** What the walk does for literal/length symbol `s` of an `l`-bit code, its extra bits not folded. */
function entreeLitteral(s: number, l: number): number {
  if (s < 256) return (1 << 8) | LITTERAUX | l;
  if (s === 256) return FIN_DE_BLOC | l;
  if (s > 285) return LONGUEUR_INVALIDE | l;
  const x = LONGUEUR_EXTRA[s - 257]!;
  return x === 0 ? (LONGUEUR_BASE[s - 257]! << 8) | LONGUEUR | l : ((LONGUEUR_BASE[s - 257]! | (x << 9)) << 8) | LONGUEUR_EXTRA_SUIT | l;
}

/** What the walk does for distance symbol `s` of an `l`-bit code, its extra bits not folded. */
function entreeDistance(s: number, l: number): number {
  if (s >= 30) return DISTANCE_INVALIDE | l;
  const x = DISTANCE_EXTRA[s]!;
  return x === 0 ? (DISTANCE_BASE[s]! << 8) | DISTANCE | l : ((DISTANCE_BASE[s]! | (x << 16)) << 8) | DISTANCE_EXTRA_SUIT | l;
}

/**
 * Fills `t` (2^`bits` entries) for the code `c`: each code of up to `bits`
 * bits written reversed (the stream gives a code's first bit first) into
 * every slot it prefixes, with each value of its extra bits where they fit.
 */
function remplirTable(c: Code, t: Int32Array, bits: number, distances: boolean): void {
  t.fill(0);
  const masque = (1 << bits) - 1;
  let code = 0;
  let i = 0;
  for (let l = 1; l <= bits; l++) {
    for (let k = 0; k < c.compte[l]!; k++, i++) {
      let inverse = 0;
      for (let b = 0; b < l; b++) inverse |= ((code >>> b) & 1) << (l - 1 - b);
      code += 1;
      const s = c.symboles[i]!;
      let base = -1;
      let x = 0;
      if (distances) {
        if (s < 30) {
          base = DISTANCE_BASE[s]!;
          x = DISTANCE_EXTRA[s]!;
        }
      } else if (s > 256 && s < 286) {
        base = LONGUEUR_BASE[s - 257]!;
        x = LONGUEUR_EXTRA[s - 257]!;
      }
      if (base >= 0 && l + x <= bits) {
        const genre = distances ? DISTANCE : LONGUEUR;
        const pas = 1 << (l + x);
        for (let v = 0; v < 1 << x; v++) {
          const entree = ((base + v) << 8) | genre | (l + x);
          for (let j = inverse | (v << l); j <= masque; j += pas) t[j] = entree;
        }
      } else {
        const entree = distances ? entreeDistance(s, l) : entreeLitteral(s, l);
        for (let j = inverse; j <= masque; j += 1 << l) t[j] = entree;
      }
    }
    code <<= 1;
  }
  if (distances) return;
  // A literal followed by a second whose code lies whole in the bits left:
  // both in one entry. From the top down, so `j` (below `i`) still holds one.
  for (let i = masque; i >= 0; i--) {
    const e = t[i]!;
    if ((e & 0xe0) !== LITTERAUX) continue;
    const l = e & 31;
    const e2 = t[i >>> l]!;
    if ((e2 & 0xe0) === LITTERAUX && e2 >>> 8 === 1 && l + (e2 & 31) <= bits) t[i] = (2 << 8) | LITTERAUX | (l + (e2 & 31));
  }
}

interface Codes {
  litteraux: Code;
  distances: Code;
  tLitteraux: Int32Array;
  tDistances: Int32Array;
}

function codes(litteraux: Code, distances: Code, tLitteraux: Int32Array, tDistances: Int32Array): Codes {
  remplirTable(litteraux, tLitteraux, BITS_LITTERAUX, false);
  remplirTable(distances, tDistances, BITS_DISTANCES, true);
  return { litteraux, distances, tLitteraux, tDistances };
}

/** A dynamic block's tables, made again for each (the walk is synchronous). */
const tablesDynamiques = { litteraux: new Int32Array(1 << BITS_LITTERAUX), distances: new Int32Array(1 << BITS_DISTANCES) };

let codesFixes: Codes | null = null;

function fixes(): Codes {
  if (!codesFixes) {
    const l = new Uint8Array(288);
    l.fill(8, 0, 144);
    l.fill(9, 144, 256);
    l.fill(7, 256, 280);
    l.fill(8, 280, 288);
    codesFixes = codes(
      construireCode(l, 288, Exigence.Fixe),
      construireCode(new Uint8Array(30).fill(5), 30, Exigence.Fixe),
      new Int32Array(1 << BITS_LITTERAUX),
      new Int32Array(1 << BITS_DISTANCES),
    );
  }
  return codesFixes;
}

/** Zero bytes after a stream's copy: reads of 32 bits a little past its end stay inside. */
const MARGE = 16;

/**
 * The bits of a stream being read, first bit first, by position: each read
 * takes the 32 bits from the position's byte (at least 25 of them past the
 * position), signed and shifted arithmetically: only the low bits are used,
 * and a value kept within 32-bit signed integers stays an integer in every
 * engine's optimized code (an unsigned one past 2^31 becomes a double in
 * some). Past its end, zero bytes (see `verifierBorne`).
 */
class Bits {
  /** Bits consumed. */
  p = 0;
  /** The stream followed by `MARGE` zero bytes. */
  readonly v: DataView;
  /** The stream's length in bits. */
  readonly limite: number;
  constructor(readonly d: Uint8Array) {
    const copie = new Uint8Array(d.length + MARGE);
    copie.set(d);
    this.v = new DataView(copie.buffer);
    this.limite = d.length * 8;
  }

  lire(k: number): number {
    if (this.p > this.limite + 32) throw new DeflateIllisible("flux tronqué");
    const v = (this.v.getInt32(this.p >> 3, true) >> (this.p & 7)) & ((1 << k) - 1);
    this.p += k;
    return v;
  }

  consommes(): number {
    return this.p;
  }

  /** Bits past the end were zeros read ahead, never part of a code. */
  verifierBorne(): void {
    if (this.p > this.limite) throw new DeflateIllisible("flux tronqué");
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
function codesDynamiques(b: Bits): Codes {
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
  return codes(
    construireCode(longueurs.subarray(0, nLitteraux), nLitteraux, Exigence.Symboles),
    construireCode(longueurs.subarray(nLitteraux), nDistances, Exigence.Symboles),
    tablesDynamiques.litteraux,
    tablesDynamiques.distances,
  );
}

/**
 * The symbols of one Huffman-coded block read from `b` up to its end-of-block
 * code; answers the bytes they stand for. `deja` bytes came before it, for
 * the check that no distance reaches before the stream's start. The hot
 * loop of the walk: one 32-bit read and one table lookup for a literal (or
 * two), or for a length and its extra bits; the same for a distance.
 */
function symbolesDuBloc(b: Bits, c: Codes, deja: number): number {
  const v = b.v;
  const limite = b.limite;
  const tL = c.tLitteraux;
  const tD = c.tDistances;
  let p = b.p;
  let taille = deja;
  for (;;) {
    // Within the stream at each symbol: a run of zeros past its end (which
    // may decode as literals) ends here.
    if (p > limite) throw new DeflateIllisible("flux tronqué");
    let w = v.getInt32(p >> 3, true) >> (p & 7);
    let e = tL[w & MASQUE_LITTERAUX]!;
    if (e === 0) {
      const s = lent(c.litteraux, w);
      e = entreeLitteral(s >>> 4, s & 15);
    }
    let genre = e & 0xe0;
    let n = e & 31;
    p += n;
    if (genre === LITTERAUX) {
      taille += e >>> 8;
      continue;
    }
    let longueur: number;
    if (genre === LONGUEUR) longueur = e >>> 8;
    else if (genre === LONGUEUR_EXTRA_SUIT) {
      // Code of at most 15 bits, at most 5 extra: within the 25 read.
      const x = e >>> 17;
      longueur = ((e >>> 8) & 511) + ((w >> n) & ((1 << x) - 1));
      p += x;
    } else if (genre === FIN_DE_BLOC) break;
    else throw new DeflateIllisible("longueur invalide");
    w = v.getInt32(p >> 3, true) >> (p & 7);
    e = tD[w & MASQUE_DISTANCES]!;
    if (e === 0) {
      const s = lent(c.distances, w);
      e = entreeDistance(s >>> 4, s & 15);
    }
    genre = e & 0xe0;
    n = e & 31;
    p += n;
    let distance: number;
    if (genre === DISTANCE) distance = e >>> 8;
    else if (genre === DISTANCE_EXTRA_SUIT) {
      const x = e >>> 24;
      // Code and extra bits past the 25 read (up to 15 and 13): read again.
      const bits = n + x <= 25 ? w >> n : v.getInt32(p >> 3, true) >> (p & 7);
      distance = ((e >>> 8) & 0xffff) + (bits & ((1 << x) - 1));
      p += x;
    } else throw new DeflateIllisible("distance invalide");
    if (distance > taille) throw new DeflateIllisible("distance avant le début du flux");
    taille += longueur;
  }
  b.p = p;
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
      b.p = (octet + 4 + longueur) * 8;
      taille += longueur;
    } else if (type === 3) throw new DeflateIllisible("type de bloc réservé");
    else taille = symbolesDuBloc(b, type === 1 ? fixes() : codesDynamiques(b), taille);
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
