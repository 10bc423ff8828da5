// Course PDFs made for the tests and benchmarks, with the page's own PDF
// writer (pdf-lib): pages of French text with accents, optionally a photo per
// page (noise, so that it does not compress and the file has a real size), a
// damaged file, and a file locked by a user password. Deterministic: the same
// arguments give the same bytes.
import { createRequire } from 'node:module';
import { deflateSync } from 'node:zlib';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '../../web/package.json');
const { PDFDocument, StandardFonts, rgb } = createRequire(web)('pdf-lib');

// A small, seeded generator (mulberry32).
function hasard(graine) {
  let a = graine >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const TABLE_CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(octets) {
  let c = 0xffffffff;
  for (const o of octets) c = TABLE_CRC[(c ^ o) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function morceauPng(type, donnees) {
  const tete = Buffer.alloc(8);
  tete.writeUInt32BE(donnees.length, 0);
  tete.write(type, 4, 'latin1');
  const fin = Buffer.alloc(4);
  fin.writeUInt32BE(crc32(Buffer.concat([tete.subarray(4), donnees])), 0);
  return Buffer.concat([tete, donnees, fin]);
}

/** A PNG picture of `largeur` × `hauteur` RGB pixels: a colour gradient, with noise when `bruit`. */
export function png(largeur, hauteur, { graine = 1, bruit = false } = {}) {
  const alea = hasard(graine);
  const lignes = Buffer.alloc((largeur * 3 + 1) * hauteur);
  let i = 0;
  for (let y = 0; y < hauteur; y++) {
    lignes[i++] = 0;
    for (let x = 0; x < largeur; x++) {
      const n = bruit ? alea() * 255 : 0;
      lignes[i++] = ((x * 255) / largeur + n) & 0xff;
      lignes[i++] = ((y * 255) / hauteur + n * 0.7) & 0xff;
      lignes[i++] = (128 + n * 0.3) & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(largeur, 0);
  ihdr.writeUInt32BE(hauteur, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    morceauPng('IHDR', ihdr),
    morceauPng('IDAT', deflateSync(lignes, { level: 1 })),
    morceauPng('IEND', Buffer.alloc(0)),
  ]);
}

/**
 * A PDF of `pages` A4 portrait pages, each with its number and French text;
 * with `photo` (pixels of a side), each page also carries its own noise picture.
 */
export async function pdfDeCours({ pages, photo = 0, titre = 'Cardiologie', sansTexte = [] } = {}) {
  const doc = await PDFDocument.create();
  const police = await doc.embedFont(StandardFonts.Helvetica);
  for (let n = 1; n <= pages; n++) {
    const page = doc.addPage([595.28, 841.89]);
    // A page in `sansTexte` carries a drawing only, as a scan would.
    if (sansTexte.includes(n)) {
      page.drawRectangle({ x: 56, y: 500, width: 480, height: 200, color: rgb(0.85, 0.85, 0.8) });
      continue;
    }
    page.drawText(`${titre} — page ${n}`, { x: 56, y: 780, size: 22, font: police, color: rgb(0.1, 0.1, 0.1) });
    const lignes = [
      "L'insuffisance cardiaque se définit par une incapacité du cœur à assurer un débit adapté.",
      'Éléments à retenir : dyspnée, œdèmes, fréquence élevée ; traitement étiologique à évaluer.',
      `Paragraphe ${n} : à relire avant l'épreuve, après la séance de révision du jeudi.`,
    ];
    lignes.forEach((texte, i) => page.drawText(texte, { x: 56, y: 730 - i * 20, size: 11, font: police }));
    if (photo > 0) {
      const image = await doc.embedPng(png(photo, photo, { graine: n, bruit: true }));
      page.drawImage(image, { x: 56, y: 200, width: 480, height: 480 });
    }
  }
  return doc.save();
}

/** Bytes that are no PDF at all (a damaged download). */
export function pdfAbime() {
  return Buffer.from('%PDF-1.7\n' + 'ceci n’est plus un document lisible '.repeat(200) + '\n%%EOF\n');
}

/**
 * A PDF that asks for a user password: its standard security handler (RC4,
 * revision 2) carries a user key that the empty password does not match.
 */
export function pdfAMotDePasse() {
  const hex = (graine) => {
    const alea = hasard(graine);
    return Array.from({ length: 32 }, () => Math.floor(alea() * 256).toString(16).padStart(2, '0')).join('');
  };
  const objets = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>',
    `<< /Filter /Standard /V 1 /R 2 /O <${hex(7)}> /U <${hex(11)}> /P -44 >>`,
  ];
  let texte = '%PDF-1.4\n';
  const positions = [];
  objets.forEach((o, i) => {
    positions.push(Buffer.byteLength(texte, 'latin1'));
    texte += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = Buffer.byteLength(texte, 'latin1');
  texte += `xref\n0 ${objets.length + 1}\n0000000000 65535 f \n`;
  for (const p of positions) texte += `${String(p).padStart(10, '0')} 00000 n \n`;
  texte += `trailer\n<< /Size ${objets.length + 1} /Root 1 0 R /Encrypt 4 0 R /ID [<${hex(3).slice(0, 32)}> <${hex(3).slice(0, 32)}>] >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(texte, 'latin1');
}
