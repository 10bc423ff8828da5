// The little of protobuf that newer Anki packages need: the media map, a
// message whose repeated field 1 holds entries whose field 1 is a file name.

interface Lecteur {
  o: Uint8Array;
  p: number;
}

function varint(l: Lecteur): number | null {
  let v = 0;
  let facteur = 1;
  for (let i = 0; i < 10; i++) {
    if (l.p >= l.o.length) return null;
    const b = l.o[l.p++];
    v += (b & 0x7f) * facteur;
    if ((b & 0x80) === 0) return v;
    facteur *= 128;
  }
  return null;
}

/** The length-delimited values of field `champ` of a message, in order. */
export function champsDelimites(o: Uint8Array, champ: number): Uint8Array[] {
  const l: Lecteur = { o, p: 0 };
  const trouves: Uint8Array[] = [];
  while (l.p < o.length) {
    const debut = l.p;
    const cle = varint(l);
    if (cle === null) break;
    const numero = Math.floor(cle / 8);
    const type = cle % 8;
    if (type === 0) {
      if (varint(l) === null) break;
    } else if (type === 1) l.p += 8;
    else if (type === 5) l.p += 4;
    else if (type === 2) {
      const n = varint(l);
      if (n === null || l.p + n > o.length) break;
      if (numero === champ) trouves.push(o.subarray(l.p, l.p + n));
      l.p += n;
    } else break;
    if (l.p <= debut || l.p > o.length) break;
  }
  return trouves;
}

/** The file names of a protobuf media map, by entry position from 0. */
export function nomsDeMediasProtobuf(o: Uint8Array): string[] {
  const decodeur = new TextDecoder();
  return champsDelimites(o, 1).map((entree) => {
    const [nom] = champsDelimites(entree, 1);
    return nom ? decodeur.decode(nom) : "";
  });
}
