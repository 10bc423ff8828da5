// CRC-32 (the zip entries' checksum, zlib's polynomial) of bytes, continued
// from an earlier value, and of two texts put end to end from each one's
// CRC alone (zlib's crc32_combine): a text deflated in pieces on several
// threads gets its checksum without being read again.

const TABLE = (() => {
  const t = new Int32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c;
  }
  return t;
})();

/** The CRC-32 of `octets` following bytes whose CRC-32 was `avant`. */
export function crc32(octets: Uint8Array, avant = 0): number {
  let c = ~avant;
  for (let i = 0; i < octets.length; i++) c = TABLE[(c ^ octets[i]!) & 0xff]! ^ (c >>> 8);
  return ~c >>> 0;
}

// Multiplication of a 32-bit vector by a 32×32 matrix over GF(2).
function produit(matrice: Uint32Array, vecteur: number): number {
  let somme = 0;
  for (let i = 0; vecteur !== 0; i++, vecteur >>>= 1) if (vecteur & 1) somme ^= matrice[i]!;
  return somme >>> 0;
}

function carre(carree: Uint32Array, matrice: Uint32Array): void {
  for (let n = 0; n < 32; n++) carree[n] = produit(matrice, matrice[n]!);
}

/** The CRC-32 of A then B, from A's CRC, B's CRC and B's length. */
export function crc32Combine(crcA: number, crcB: number, longueurB: number): number {
  if (longueurB <= 0) return crcA >>> 0;
  const pair = new Uint32Array(32);
  const impair = new Uint32Array(32);
  // The operator of one zero bit, then of two, then of four.
  impair[0] = 0xedb88320;
  for (let n = 1, ligne = 1; n < 32; n++, ligne <<= 1) impair[n] = ligne;
  carre(pair, impair);
  carre(impair, pair);
  let a = crcA >>> 0;
  let reste = longueurB;
  // Zero bytes applied to A, a power of two at a time.
  do {
    carre(pair, impair);
    if (reste & 1) a = produit(pair, a);
    reste = Math.floor(reste / 2);
    if (reste === 0) break;
    carre(impair, pair);
    if (reste & 1) a = produit(impair, a);
    reste = Math.floor(reste / 2);
  } while (reste !== 0);
  return (a ^ crcB) >>> 0;
}
