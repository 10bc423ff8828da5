// Reading screenshots in end-to-end tests.
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';

/** RGBA pixels of a PNG (8-bit RGB or RGBA, not interlaced), enough for screenshots. */
export function decoderPng(octets) {
  let i = 8;
  let largeur = 0;
  let hauteur = 0;
  let canaux = 0;
  const donnees = [];
  while (i < octets.length) {
    const longueur = octets.readUInt32BE(i);
    const type = octets.toString('ascii', i + 4, i + 8);
    const corps = octets.subarray(i + 8, i + 8 + longueur);
    if (type === 'IHDR') {
      largeur = corps.readUInt32BE(0);
      hauteur = corps.readUInt32BE(4);
      assert.equal(corps[8], 8, 'profondeur attendue : 8 bits');
      canaux = { 2: 3, 6: 4 }[corps[9]];
      assert.ok(canaux, `type de couleur inattendu : ${corps[9]}`);
      assert.equal(corps[12], 0, 'image entrelacée inattendue');
    } else if (type === 'IDAT') {
      donnees.push(corps);
    }
    i += 12 + longueur;
  }
  const brut = inflateSync(Buffer.concat(donnees));
  const ligne = largeur * canaux;
  const pixels = Buffer.alloc(largeur * hauteur * 4);
  let precedente = Buffer.alloc(ligne);
  for (let y = 0; y < hauteur; y++) {
    const filtre = brut[y * (ligne + 1)];
    const courante = Buffer.from(brut.subarray(y * (ligne + 1) + 1, (y + 1) * (ligne + 1)));
    for (let x = 0; x < ligne; x++) {
      const a = x >= canaux ? courante[x - canaux] : 0;
      const b = precedente[x];
      const c = x >= canaux ? precedente[x - canaux] : 0;
      let p = 0;
      if (filtre === 1) p = a;
      else if (filtre === 2) p = b;
      else if (filtre === 3) p = (a + b) >> 1;
      else if (filtre === 4) {
        const e = a + b - c;
        const pa = Math.abs(e - a);
        const pb = Math.abs(e - b);
        const pc = Math.abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      courante[x] = (courante[x] + p) & 0xff;
    }
    for (let x = 0; x < largeur; x++) {
      for (let k = 0; k < 3; k++) pixels[(y * largeur + x) * 4 + k] = courante[x * canaux + k];
      pixels[(y * largeur + x) * 4 + 3] = canaux === 4 ? courante[x * canaux + 3] : 255;
    }
    precedente = courante;
  }
  return { largeur, hauteur, pixels };
}
