// A page cut into bands for several engines: cuts only in runs of white rows
// (a scan's specks tolerated), a page without such a run kept whole, the
// band pictures, and the bands' lines put back in page coordinates giving
// the same word table as one engine reading the whole page.
import { describe, expect, it, vi } from "vitest";
import {
  decouperEnBandes,
  imageDeBande,
  lignesDeLaPage,
  nombreDeMoteurs,
  profilDesRangs,
  transfererLesImages,
  type Bande,
} from "../../../src/cours/ocr/decoupe";
import { resultatDesLignes, type LigneMoteur } from "../../../src/cours/ocr/regles";
import { hasardSeme } from "../../hasard";

const LARGEUR = 120;

/** A white grey picture (after a 3-byte header) with dark bars over the rows [haut, bas) given. */
function page(hauteur: number, lignes: readonly [number, number][], taches: readonly [number, number][] = []): Uint8Array {
  const gris = new Uint8Array(3 + LARGEUR * hauteur).fill(255);
  for (const [haut, bas] of lignes) for (let y = haut; y < bas; y++) gris.fill(20, 3 + y * LARGEUR + 10, 3 + y * LARGEUR + 100);
  for (const [x, y] of taches) gris[3 + y * LARGEUR + x] = 0;
  return gris;
}

/** Asserts the bands cover every row in order and that no line of text is cut. */
function verifier(bandes: readonly Bande[], hauteur: number, lignes: readonly [number, number][]): void {
  expect(bandes[0].haut).toBe(0);
  expect(bandes[bandes.length - 1].bas).toBe(hauteur);
  for (let i = 1; i < bandes.length; i++) expect(bandes[i].haut).toBe(bandes[i - 1].bas);
  for (const [haut, bas] of lignes) expect(bandes.some((b) => b.haut <= haut && bas <= b.bas), `line ${haut}–${bas} cut`).toBe(true);
}

describe("cutting a page into bands", () => {
  it("cuts in the middle of white runs only, sharing the lines evenly", () => {
    // 20 lines of 14 rows every 24 rows: white runs of 10 rows between them.
    const lignes = Array.from({ length: 20 }, (_, i): [number, number] => [40 + 24 * i, 54 + 24 * i]);
    const hauteur = 560;
    const profil = profilDesRangs(page(hauteur, lignes), 3, LARGEUR, hauteur);
    const bandes = decouperEnBandes(profil, 4);
    expect(bandes).toHaveLength(4);
    verifier(bandes, hauteur, lignes);
    // Each band holds five lines, and each cut is the middle of its white run.
    for (const b of bandes) expect(lignes.filter(([h]) => h >= b.haut && h < b.bas)).toHaveLength(5);
    for (const b of bandes.slice(1)) expect(b.haut % 24).toBe((54 + 5) % 24);
  });

  it("tolerates a scan's specks in white rows but cuts no run shorter than asked", () => {
    const lignes: [number, number][] = [[20, 40], [46, 66], [90, 110], [116, 136]];
    // Specks of one or two pixels in the white run between 66 and 90; the 6-row runs are too short.
    const gris = page(160, lignes, [[5, 70], [50, 70], [60, 78], [7, 85]]);
    const bandes = decouperEnBandes(profilDesRangs(gris, 3, LARGEUR, 160), 4);
    expect(bandes.map((b) => b.haut)).toEqual([0, 78]);
    verifier(bandes, 160, lignes);
    // Without any tolerance the specks break the run into pieces too short to cut in.
    expect(decouperEnBandes(profilDesRangs(gris, 3, LARGEUR, 160), 4, { tolerance: 0 })).toEqual([{ haut: 0, bas: 160 }]);
  });

  it.each([
    ["one band asked", page(200, [[20, 60], [100, 140]]), 1],
    ["text on every row", page(200, [[0, 200]]), 4],
    ["a rule down the page's margin", page(200, [[20, 60], [100, 140]], Array.from({ length: 400 }, (_, i): [number, number] => [115 + (i % 2), i >> 1])), 4],
    ["white margins only, one line", page(200, [[90, 110]]), 4],
    ["a blank page", page(200, []), 4],
  ])("keeps the page whole: %s", (_nom, gris, n) => {
    const profil = profilDesRangs(gris, 3, LARGEUR, 200);
    expect(decouperEnBandes(profil, n, { tolerance: 1 })).toEqual([{ haut: 0, bas: 200 }]);
  });

  it("never cuts through a line on pages of random lines and gaps", () => {
    const hasard = hasardSeme(54);
    for (let essai = 0; essai < 40; essai++) {
      const lignes: [number, number][] = [];
      let y = Math.floor(hasard() * 30);
      while (true) {
        const haut = y + Math.floor(hasard() * 16);
        const bas = haut + 1 + Math.floor(hasard() * 40);
        if (bas > 400) break;
        lignes.push([haut, bas]);
        y = bas;
      }
      const profil = profilDesRangs(page(400, lignes), 3, LARGEUR, 400);
      const n = 1 + Math.floor(hasard() * 4);
      const bandes = decouperEnBandes(profil, n);
      expect(bandes.length).toBeLessThanOrEqual(n);
      verifier(bandes, 400, lignes);
      for (const b of bandes.slice(1)) {
        for (let r = b.haut - 4; r < b.haut + 4; r++) expect(profil[r], `row ${r} by the cut at ${b.haut}`).toBe(0);
      }
    }
  });
});

describe("the engines and their pictures", () => {
  it.each([
    [undefined, 1],
    [Number.NaN, 1],
    [1, 1],
    [2, 1],
    [4, 3],
    [5, 4],
    [16, 4],
  ])("%s cores give %i engines", (coeurs, n) => {
    expect(nombreDeMoteurs(coeurs)).toBe(n);
  });

  it("hands a band over as its own PGM with white margins", () => {
    const gris = page(100, [[30, 50]]);
    const { tampon, origine } = imageDeBande(gris, 3, LARGEUR, { haut: 25, bas: 55 }, 4);
    expect(origine).toBe(21);
    const octets = new Uint8Array(tampon);
    const entete = `P5\n${LARGEUR} 38\n255\n`;
    expect(new TextDecoder().decode(octets.subarray(0, entete.length))).toBe(entete);
    const rangs = octets.subarray(entete.length);
    expect(rangs).toHaveLength(38 * LARGEUR);
    // Row r of the picture is page row origine + r: white margins, then the band's own rows.
    for (let r = 0; r < 38; r++) {
      const y = origine + r;
      const attendu = r >= 4 && r < 34 && y >= 30 && y < 50 ? 20 : 255;
      expect(rangs[r * LARGEUR + 50], `row ${r}`).toBe(attendu);
    }
  });
});

describe("pictures handed to an engine's worker", () => {
  it("transfers a picture's whole buffer and copies anything else", async () => {
    const { port1, port2 } = new MessageChannel();
    const recus: unknown[] = [];
    port2.onmessage = (e) => recus.push(e.data);
    transfererLesImages(port1 as unknown as Worker);
    const image = new Uint8Array(imageDeBande(page(40, [[10, 20]]), 3, LARGEUR, { haut: 0, bas: 40 }).tampon);
    const partielle = new Uint8Array(new ArrayBuffer(64), 16, 8);
    port1.postMessage({ action: "recognize", payload: { image } });
    port1.postMessage({ action: "recognize", payload: { image: partielle } });
    port1.postMessage({ action: "setParameters", payload: { params: {} } });
    await vi.waitFor(() => expect(recus).toHaveLength(3));
    // The sender's buffer moved (it is detached); the partial view's was copied.
    expect(image.byteLength).toBe(0);
    expect(partielle.byteLength).toBe(8);
    expect((recus[0] as { payload: { image: Uint8Array } }).payload.image.byteLength).toBe(`P5\n${LARGEUR} 88\n255\n`.length + 88 * LARGEUR);
    port1.close();
  });
});

describe("putting the bands' lines back", () => {
  const mot = (texte: string, x0: number, y0: number, x1: number, y1: number): LigneMoteur["words"][number] => ({ text: texte, confidence: 90, bbox: { x0, y0, x1, y1 } });
  const ligne = (y0: number, y1: number, ...mots: string[]): LigneMoteur => ({
    bbox: { x0: 100, y0, x1: 100 + 200 * mots.length, y1 },
    words: mots.map((t, i) => mot(t, 100 + 200 * i, y0 + (i % 2), 280 + 200 * i, y1)),
  });
  const pageEntiere: LigneMoteur[] = [
    ligne(200, 240, "Le", "cœur"),
    ligne(262, 300, "assure", "un", "débit"),
    ligne(900, 944, "adapté"),
    ligne(1500, 1540, "aux", "besoins"),
    ligne(1562, 1600, "de", "l'organisme."),
  ];
  /** What an engine reading the band from `origine` on would give: the lines within it, moved up. */
  const monter = (b: LigneMoteur["bbox"], dy: number): LigneMoteur["bbox"] => ({ ...b, y0: b.y0 - dy, y1: b.y1 - dy });
  const vuePar = (origine: number, bande: Bande): LigneMoteur[] =>
    pageEntiere
      .filter((l) => l.bbox.y0 >= bande.haut && l.bbox.y1 <= bande.bas)
      .map((l) => ({ bbox: monter(l.bbox, origine), words: l.words.map((w) => ({ ...w, bbox: monter(w.bbox, origine) })) }));

  it("moves each band's words down by its origin and keeps the page's order", () => {
    const bandes: Bande[] = [{ haut: 0, bas: 600 }, { haut: 600, bas: 1200 }, { haut: 1200, bas: 3508 }];
    // Bands come back in any order (engines finish when they finish), each with its margin above.
    const lues = [2, 0, 1].map((i) => ({ origine: bandes[i].haut - 24, lignes: vuePar(bandes[i].haut - 24, bandes[i]) }));
    expect(lues[0].lignes[0].words[0].bbox.y0).toBe(1500 - 1176);
    const remises = lignesDeLaPage(lues);
    expect(remises).toEqual(pageEntiere);
    expect(resultatDesLignes(remises, 2480, 3508)).toEqual(resultatDesLignes(pageEntiere, 2480, 3508));
  });

  it("keeps an engine's order within a band", () => {
    const dans = [ligne(30, 60, "deux"), ligne(0, 20, "un")];
    const remises = lignesDeLaPage([{ origine: 100, lignes: dans }]);
    expect(remises.map((l) => [l.words[0].text, l.bbox.y0])).toEqual([["deux", 130], ["un", 100]]);
    // The band's own lines are left as they were.
    expect(dans[0].bbox.y0).toBe(30);
  });
});
