// Draws the program's icons (RGBA PNG) from the brand stroke of
// src/lib/widgets/trait.ts: the stroke in white on a rounded square of the
// accent blue. Run by hand when the mark changes; the files it writes to
// public/ are committed:
//
//   node src/styles/outils/icones.mjs            (from web/)
//   node src/styles/outils/icones.mjs apercu.png 256   (one extra file, for a look)
//
// No drawing library: the stroke is flattened into short segments and every
// pixel's coverage comes from its distance to them (anti-aliased by that
// distance), which at these sizes is fast enough and exact enough.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

const ici = dirname(fileURLToPath(import.meta.url));
const web = resolve(ici, "../../..");

/** The stroke's outline, read from the one module that holds it. */
function lireTrait() {
  const source = readFileSync(join(web, "src/lib/widgets/trait.ts"), "utf8");
  const trouve = /TRAIT_MARQUE\s*=\s*"([^"]+)"/.exec(source);
  if (!trouve) throw new Error("trait.ts ne contient pas TRAIT_MARQUE");
  return trouve[1];
}

/** "M x y C …" → a polyline of points in the 465 × 300 box. */
function aplatir(d) {
  const jetons = d.trim().split(/\s+/);
  const points = [];
  let i = 0;
  let courant = null;
  while (i < jetons.length) {
    const commande = jetons[i++];
    if (commande === "M") {
      courant = [Number(jetons[i++]), Number(jetons[i++])];
      points.push(courant);
    } else if (commande === "C") {
      const c = [];
      for (let k = 0; k < 6; k++) c.push(Number(jetons[i++]));
      const [x0, y0] = courant;
      for (let s = 1; s <= 48; s++) {
        const t = s / 48;
        const u = 1 - t;
        const x = u * u * u * x0 + 3 * u * u * t * c[0] + 3 * u * t * t * c[2] + t * t * t * c[4];
        const y = u * u * u * y0 + 3 * u * u * t * c[1] + 3 * u * t * t * c[3] + t * t * t * c[5];
        points.push([x, y]);
      }
      courant = [c[4], c[5]];
    } else {
      throw new Error(`commande de tracé inattendue : ${commande}`);
    }
  }
  return points;
}

function distanceSegment(px, py, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const l2 = dx * dx + dy * dy;
  const t = l2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / l2));
  const x = ax + t * dx - px;
  const y = ay + t * dy - py;
  return Math.sqrt(x * x + y * y);
}

/** Signed distance to a rounded square of side `s` and corner radius `r` (negative inside). */
function distanceCarre(px, py, s, r) {
  const c = s / 2;
  const qx = Math.abs(px - c) - (c - r);
  const qy = Math.abs(py - c) - (c - r);
  const dehors = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  return dehors + Math.min(Math.max(qx, qy), 0) - r;
}

function melanger(a, b, t) {
  return a + (b - a) * t;
}

/** RGBA pixels of one icon of side `taille`. */
function dessiner(taille, { arrondi = true } = {}) {
  const polyligne = aplatir(lireTrait());
  // The mark fills about three quarters of the width, centred.
  const echelle = (taille * 0.78) / 465;
  const decalX = (taille - 465 * echelle) / 2;
  const decalY = (taille - 300 * echelle) / 2;
  const points = polyligne.map(([x, y]) => [decalX + x * echelle, decalY + y * echelle]);
  // Small icons get a relatively bolder stroke so that it survives the scale.
  const demiLargeur = Math.max(1.1, (taille <= 64 ? 34 : 26) * echelle) / 2;
  const rayon = arrondi ? taille * 0.225 : 0;
  const pixels = Buffer.alloc(taille * taille * 4);
  const haut = [0x29, 0x97, 0xff];
  const bas = [0x00, 0x5b, 0xc4];
  for (let y = 0; y < taille; y++) {
    for (let x = 0; x < taille; x++) {
      const px = x + 0.5;
      const py = y + 0.5;
      const fond = arrondi ? Math.max(0, Math.min(1, 0.5 - distanceCarre(px, py, taille, rayon))) : 1;
      let d = Infinity;
      for (let k = 1; k < points.length; k++) d = Math.min(d, distanceSegment(px, py, points[k - 1], points[k]));
      const trait = Math.max(0, Math.min(1, demiLargeur + 0.5 - d));
      const t = (px + py) / (2 * taille);
      const o = (y * taille + x) * 4;
      for (let c = 0; c < 3; c++) pixels[o + c] = Math.round(melanger(melanger(haut[c], bas[c], t), 255, trait));
      pixels[o + 3] = Math.round(255 * fond);
    }
  }
  return pixels;
}

const TABLE_CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(octets) {
  let c = 0xffffffff;
  for (const o of octets) c = TABLE_CRC[(c ^ o) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function morceau(type, donnees) {
  const longueur = Buffer.alloc(4);
  longueur.writeUInt32BE(donnees.length);
  const corps = Buffer.concat([Buffer.from(type, "ascii"), donnees]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(corps));
  return Buffer.concat([longueur, corps, crc]);
}

function png(taille, pixels) {
  const entete = Buffer.alloc(13);
  entete.writeUInt32BE(taille, 0);
  entete.writeUInt32BE(taille, 4);
  entete[8] = 8; // bits per channel
  entete[9] = 6; // RGBA
  const lignes = Buffer.alloc(taille * (taille * 4 + 1));
  for (let y = 0; y < taille; y++) pixels.copy(lignes, y * (taille * 4 + 1) + 1, y * taille * 4, (y + 1) * taille * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    morceau("IHDR", entete),
    morceau("IDAT", deflateSync(lignes, { level: 9 })),
    morceau("IEND", Buffer.alloc(0)),
  ]);
}

const ICONES = [
  { fichier: "favicon.png", taille: 48 },
  // iOS rounds the corners itself.
  { fichier: "apple-touch-icon.png", taille: 180, arrondi: false },
  { fichier: "pwa-192.png", taille: 192 },
  { fichier: "pwa-512.png", taille: 512 },
];

const [apercu, tailleApercu] = process.argv.slice(2);
if (apercu) {
  const taille = Number(tailleApercu) || 256;
  writeFileSync(apercu, png(taille, dessiner(taille)));
} else {
  for (const { fichier, taille, arrondi } of ICONES) {
    writeFileSync(join(web, "public", fichier), png(taille, dessiner(taille, { arrondi })));
  }
}
