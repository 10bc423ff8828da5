// Text recognition without the engine: the contrast stretch (whole or by bands),
// the word table (from the engine's lines or its tab-separated table),
// the bounded queue, the "ocr2:" store over a real vault, a document's
// recognition state over a fake engine (queue order, stopping, forgetting,
// an engine cut short), and the window's one engine (release, retry, the
// last workshop closing, a page asked of its worker rather than drawn in the
// window).
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ajouterALaFile,
  appliquerTable,
  bornesContraste,
  creerEtatOcr,
  creerStockageOcr,
  DELAI_LIBERATION_DOCUMENT_MS,
  ecrireGris,
  etirerContraste,
  griserEtCompter,
  libererMoteurBientot,
  lignesDuTsv,
  moteurOcr,
  MoteurArrete,
  ouvrirAtelierOcr,
  prochaineDeLaFile,
  reconnaitrePage,
  remplacerDemarrageMoteur,
  resultatDesLignes,
  tableEtirement,
  type LigneMoteur,
  type ResultatOcr,
  type SourceOcr,
  type StockageOcr,
  type TravailleurOcr,
} from "../../../src/cours/ocr";
import type { DemandeOcr, PageReconnue } from "../../../src/cours/ocr/moteur";
import { noterAdresse } from "../../../src/cours/lecteur/adresses";
import type { PDFDocumentProxy } from "../../../src/cours/lecteur/pdf";
import type { AccesMeta } from "../../../src/cours/acces";
import { banc, harnessPartage } from "../rythme/outils";

const harness = harnessPartage();

/** RGBA pixels of grey levels. */
const gris = (niveaux: number[]): Uint8ClampedArray => new Uint8ClampedArray(niveaux.flatMap((g) => [g, g, g, 128]));

describe("the page picture", () => {
  it("leaves an almost white page as it is", () => {
    const px = gris([...Array(60).fill(250), ...Array(40).fill(225)]);
    const avant = px.slice();
    expect(etirerContraste(px, 10, 10)).toBe(false);
    expect(px).toEqual(avant);
  });

  it("stretches a grey-range page between its 2 % ends, halves to even, opaque grey", () => {
    // 100 pixels: the 2 darkest at 50 and the 2 lightest at 152 are the ends (255 / 102 = 2.5 per level).
    const niveaux = [50, 50, 51, 53, ...Array(92).fill(100), 120, 152, 152, 152];
    const px = gris(niveaux);
    // A coloured pixel is read by its luminance: (299·200 + 587·80 + 114·60) / 1000 = 113.7 → 114.
    px.set([200, 80, 60, 0], 4 * 4);
    expect(etirerContraste(px, 10, 10)).toBe(true);
    const sortie = (i: number) => [...px.slice(i * 4, i * 4 + 4)];
    expect(sortie(0)).toEqual([0, 0, 0, 255]);
    expect(sortie(2)[0]).toBe(2); // 2.5 → 2
    expect(sortie(3)[0]).toBe(8); // 7.5 → 8
    expect(sortie(4)).toEqual([160, 160, 160, 255]); // 64 × 2.5
    expect(sortie(5)[0]).toBe(125);
    expect(sortie(96)[0]).toBe(175);
    expect(sortie(99)[0]).toBe(255);
  });
  it("makes the same grey picture band by band as from the whole page, stretched or not", () => {
    const largeur = 7;
    const hauteur = 10;
    let graine = 7;
    const hasard = (): number => (graine = (graine * 1103515245 + 12345) % 2 ** 31) % 256;
    const colore = new Uint8ClampedArray(largeur * hauteur * 4).map(() => 40 + (hasard() % 150));
    const pale = gris(Array.from({ length: largeur * hauteur }, (_, i) => 225 + (i % 20)));
    for (const [px, etire] of [[colore, true], [pale, false]] as const) {
      const entiere = px.slice();
      expect(etirerContraste(entiere, largeur, hauteur)).toBe(etire);
      const attendue = new Uint8Array(3 + largeur * hauteur);
      ecrireGris(entiere, 0, largeur * hauteur, attendue, 3);

      // Bands of 3 rows (the last one of 1), written after a 3-byte header.
      const sortie = new Uint8Array(3 + largeur * hauteur);
      const histogramme = new Uint32Array(256);
      for (let y = 0; y < hauteur; y += 3) {
        const rangs = Math.min(3, hauteur - y);
        griserEtCompter(px.subarray(y * largeur * 4, (y + rangs) * largeur * 4), rangs * largeur, sortie, 3 + y * largeur, histogramme);
      }
      const bornes = bornesContraste(histogramme, largeur * hauteur);
      expect(bornes !== null).toBe(etire);
      if (bornes) appliquerTable(sortie, 3, sortie.length, tableEtirement(bornes.p, bornes.m));
      expect(sortie).toEqual(attendue);
    }
  });
});

describe("the word table", () => {
  const mot = (text: string, confidence: number, x0: number, y0: number, x1: number, y1: number) => ({ text, confidence, bbox: { x0, y0, x1, y1 } });
  const lignes: LigneMoteur[] = [
    // Given out of order: lines are sorted by their top.
    { bbox: { x0: 100, y0: 300, x1: 400, y1: 330 }, words: [mot("fin.", 95, 100, 300, 180, 330)] },
    {
      bbox: { x0: 100, y0: 100, x1: 900, y1: 130 },
      words: [mot("Le", 90, 100, 100, 150, 130), mot("  ", 99, 160, 100, 170, 130), mot("bruit", 44, 180, 100, 300, 130), mot("cours", 45, 310, 98, 420, 131)],
    },
    { bbox: { x0: 100, y0: 200, x1: 900, y1: 230 }, words: [mot("flou", 10, 100, 200, 200, 230)] },
    { bbox: { x0: 100, y0: 500, x1: 900, y1: 530 }, words: [] },
  ];

  it("keeps words of confidence 45 and more, in lines sorted by top, with capped heights and line ends", () => {
    const r = resultatDesLignes(lignes, 1000, 2000);
    expect(r.texte).toBe("Le cours\nfin.");
    expect(r.mots.map((m) => [m.t, m.fin ?? false])).toEqual([
      ["Le", false],
      ["cours", true],
      ["fin.", true],
    ]);
    // First line: top 98, bottom 131 (its words widen the line's box), ink 33; the next line is 202
    // below, so the height is capped at 1.9 × 33. The last line's height is its ink.
    expect(r.mots[0]).toEqual({ x: 10, y: 4.9, l: 5, h: (1.9 * 33 * 100) / 2000, t: "Le" });
    expect(r.mots[1].x).toBeCloseTo(31);
    expect(r.mots[1].l).toBeCloseTo(11);
    expect(r.mots[2]).toMatchObject({ y: 15, h: 1.5 });
  });

  it("reads the same lines from the engine's tab-separated table", () => {
    const rang = (niveau: number, ligne: number, mot: number, b: { x0: number; y0: number; x1: number; y1: number }, confiance: number, texte: string) =>
      [niveau, 1, 1, 1, ligne, mot, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0, confiance.toFixed(6), texte].join("\t");
    const tsv = [
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext",
      rang(1, 0, 0, { x0: 0, y0: 0, x1: 1000, y1: 2000 }, -1, ""),
      rang(2, 0, 0, { x0: 100, y0: 98, x1: 900, y1: 530 }, -1, ""),
      rang(3, 0, 0, { x0: 100, y0: 98, x1: 900, y1: 530 }, -1, ""),
      ...lignes.flatMap((l, i) => [rang(4, i + 1, 0, l.bbox, -1, ""), ...l.words.map((w, j) => rang(5, i + 1, j + 1, w.bbox, w.confidence, w.text))]),
      "5\t1\tcassé",
      "",
    ].join("\r\n");
    expect(lignesDuTsv(tsv)).toEqual(lignes);
    expect(resultatDesLignes(lignesDuTsv(tsv), 1000, 2000)).toEqual(resultatDesLignes(lignes, 1000, 2000));
    expect(lignesDuTsv("")).toEqual([]);
  });

  it("answers no word and no text when nothing passes", () => {
    expect(resultatDesLignes([lignes[2], lignes[3]], 1000, 2000)).toEqual({ mots: [], texte: "" });
  });
});

describe("the automatic queue", () => {
  it("keeps the 24 pages nearest to the current one out of 50 reports", () => {
    let file: number[] = [];
    for (let p = 1; p <= 50; p++) file = ajouterALaFile(file, p, 25);
    expect(file).toHaveLength(24);
    expect(Math.max(...file.map((p) => Math.abs(p - 25)))).toBe(12);
    expect(file.filter((p) => Math.abs(p - 25) === 12)).toHaveLength(1);
  });

  it("serves the nearest page, the first queued among equals", () => {
    expect(prochaineDeLaFile([13, 7, 11, 9], 10)).toBe(11);
    expect(prochaineDeLaFile([9, 11], 10)).toBe(9);
    expect(prochaineDeLaFile([], 10)).toBeNull();
  });
});

function accesDe(b: Awaited<ReturnType<typeof banc>>): AccesMeta {
  return {
    getMeta: (k) => b.f.base.localDB.getMeta(k),
    setMeta: (k, v) => b.f.base.localDB.setMeta(k, v),
    modifierMeta: (k, c) => b.f.base.modifierMeta(k, c),
  };
}

describe("the store", () => {
  it("keeps the page list sorted, nulls older formats on the first read, forgets everything", async () => {
    const b = await banc(harness());
    const acces = accesDe(b);
    await acces.setMeta("ocr3:d1", [2, 5]);
    await acces.setMeta("ocr3:d1:2", { mots: [], texte: "vieux" });
    await acces.setMeta("ocr3:d1:5", { mots: [], texte: "vieux" });
    await acces.setMeta("ocr:d1", [1]);
    await acces.setMeta("ocr3:autre", [1]);
    const s = creerStockageOcr(acces);
    const r: ResultatOcr = { mots: [{ x: 1, y: 2, l: 3, h: 4, t: "élève", fin: true }], texte: "élève" };
    await s.enregistrerOcr("d1", 7, r);
    await s.enregistrerOcr("d1", 3, { mots: [], texte: "" });
    await s.enregistrerOcr("d1", 7, r);
    expect(await acces.getMeta("ocr2:d1")).toEqual([3, 7]);
    const lus = await s.lireOcr("d1");
    expect([...lus]).toEqual([
      [3, { mots: [], texte: "" }],
      [7, r],
    ]);
    for (const k of ["ocr3:d1", "ocr3:d1:2", "ocr3:d1:5", "ocr:d1"]) expect(await acces.getMeta(k)).toBeNull();
    expect(await acces.getMeta("ocr3:autre")).toEqual([1]);
    await s.oublierOcr("d1");
    expect(await acces.getMeta("ocr2:d1")).toEqual([]);
    expect(await acces.getMeta("ocr2:d1:7")).toBeNull();
    expect((await s.lireOcr("d1")).size).toBe(0);
  });
});

// ---- A document's state over a fake engine ----

interface Appel {
  page: number;
  garder: () => boolean;
  finir(r?: ResultatOcr | Error): void;
}

function sourceEssai(pages: number, textes: Record<number, string> = {}) {
  const appels: Appel[] = [];
  const stockes: number[] = [];
  let attendre = false;
  const source: SourceOcr = {
    pages,
    reconnaitre(page, garder) {
      return new Promise<ResultatOcr>((resolve, reject) => {
        const finir = (r: ResultatOcr | Error = { mots: [{ x: 0, y: 0, l: 1, h: 1, t: `p${page}`, fin: true }], texte: `p${page}` }) => {
          if (r instanceof Error) return reject(r);
          if (garder()) stockes.push(page);
          resolve(r);
        };
        appels.push({ page, garder, finir });
        if (!attendre) queueMicrotask(() => finir());
      });
    },
    texteDePage: async (page) => textes[page] ?? "",
  };
  return { source, appels, stockes, bloquer: () => void (attendre = true) };
}

const tour = () => new Promise((r) => setTimeout(r, 0));
async function jusqua(ok: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !ok(); i++) await tour();
  expect(ok()).toBe(true);
}

function etatEssai(stockes: Map<number, ResultatOcr> = new Map()) {
  const oublis: string[] = [];
  const etat = creerEtatOcr({ lire: async () => new Map(stockes), oublier: async (id) => void oublis.push(id) });
  return { etat, oublis };
}

describe("a document's recognition", () => {
  it("opens a 40-page scan at page 10 and goes outward, in the order pages were reported", async () => {
    const { etat } = etatEssai(new Map([[12, { mots: [], texte: "" }]]));
    const s = sourceEssai(40);
    etat.changerDocument("d");
    etat.changerPageCourante(10);
    etat.changerSource(s.source);
    for (const p of [11, 9, 12, 10, 8]) etat.signalerPageVide(p);
    await jusqua(() => etat.instantane().faites.size === 5);
    expect(s.appels.map((a) => a.page)).toEqual([10, 11, 9, 8]);
    expect(etat.instantane().pages.get(9)?.texte).toBe("p9");
  });

  it("keeps at most 24 waiting pages while a run goes on, and queues nothing while stopped", async () => {
    const { etat } = etatEssai();
    const s = sourceEssai(80);
    s.bloquer();
    etat.changerDocument("d");
    etat.changerPageCourante(40);
    etat.changerSource(s.source);
    await jusqua(() => etat.instantane().pret);
    for (let p = 15; p <= 64; p++) etat.signalerPageVide(p);
    // Page 15 left the queue at once for the first run.
    expect(s.appels.map((a) => a.page)).toEqual([15]);
    const file = etat.instantane().file;
    expect(file).toHaveLength(24);
    expect(Math.max(...file.map((p) => Math.abs(p - 40)))).toBeLessThanOrEqual(12);
    etat.arreter();
    etat.signalerPageVide(41);
    s.appels[0].finir();
    await jusqua(() => etat.instantane().faites.has(15));
    await tour();
    expect(etat.instantane()).toMatchObject({ suspendu: true, file: [], avance: null });
    expect(s.appels).toHaveLength(1);
  });

  it("stops the whole document after the page under way, which is kept", async () => {
    const { etat } = etatEssai();
    const s = sourceEssai(5, { 2: "une page qui a bien assez de texte à elle" });
    s.bloquer();
    etat.changerDocument("d");
    etat.changerSource(s.source);
    await jusqua(() => etat.instantane().pret);
    etat.reconnaitreTout();
    await jusqua(() => s.appels.length === 1);
    expect(etat.instantane().avance).toEqual({ faites: 0, total: 4 });
    etat.arreter();
    s.appels[0].finir();
    await jusqua(() => etat.instantane().faites.has(1));
    await tour();
    expect(s.appels.map((a) => a.page)).toEqual([1]);
    expect(s.stockes).toEqual([1]);
    expect(etat.instantane()).toMatchObject({ suspendu: true, avance: null });
    // Resuming on a page clears the suspension.
    etat.reconnaitreUne(3);
    await jusqua(() => s.appels.length === 2);
    expect(etat.instantane().suspendu).toBe(false);
  });

  it("lets the engine go once the whole document is done, not after a stopped run nor a page of the queue", async () => {
    const { etat } = etatEssai();
    const s = sourceEssai(4, { 2: "une page qui a bien assez de texte à elle" });
    const liberer = vi.fn();
    s.source.liberer = liberer;
    etat.changerDocument("d");
    etat.changerSource(s.source);
    await jusqua(() => etat.instantane().pret);
    etat.signalerPageVide(1);
    await jusqua(() => etat.instantane().faites.has(1));
    await tour();
    expect(liberer).not.toHaveBeenCalled();

    s.bloquer();
    etat.reconnaitreTout();
    await jusqua(() => s.appels.length === 2);
    etat.arreter();
    s.appels[1].finir();
    await jusqua(() => etat.instantane().faites.has(3));
    await tour();
    expect(liberer).not.toHaveBeenCalled();

    etat.reconnaitreTout();
    await jusqua(() => s.appels.length === 3);
    s.appels[2].finir();
    await jusqua(() => etat.instantane().avance === null && etat.instantane().faites.has(4));
    expect(s.appels.map((a) => a.page)).toEqual([1, 3, 4]);
    expect(liberer).toHaveBeenCalledTimes(1);
  });

  it("keeps a whole-document request made while a stopped run finishes its page, and does it after", async () => {
    const { etat } = etatEssai();
    const s = sourceEssai(4);
    s.bloquer();
    etat.changerDocument("d");
    etat.changerSource(s.source);
    await jusqua(() => etat.instantane().pret);
    etat.signalerPageVide(1);
    await jusqua(() => s.appels.length === 1);
    etat.arreter();
    etat.reconnaitreTout();
    s.appels[0].finir();
    await jusqua(() => s.appels.length === 2);
    expect(etat.instantane().suspendu).toBe(false);
    for (let i = 1; i < 4; i++) {
      await jusqua(() => s.appels.length === i + 1);
      s.appels[i].finir();
    }
    await jusqua(() => etat.instantane().faites.size === 4);
    expect(s.appels.map((a) => a.page)).toEqual([1, 2, 3, 4]);
    // Stopping again forgets such a request.
    const autre = etatEssai();
    const s2 = sourceEssai(3);
    s2.bloquer();
    autre.etat.changerDocument("d");
    autre.etat.changerSource(s2.source);
    await jusqua(() => autre.etat.instantane().pret);
    autre.etat.signalerPageVide(1);
    await jusqua(() => s2.appels.length === 1);
    autre.etat.arreter();
    autre.etat.reconnaitreTout();
    autre.etat.arreter();
    s2.appels[0].finir();
    await tour();
    await tour();
    expect(s2.appels).toHaveLength(1);
  });

  it("drops a result that ends after the results were forgotten", async () => {
    const { etat, oublis } = etatEssai();
    const s = sourceEssai(3);
    s.bloquer();
    etat.changerDocument("d");
    etat.changerSource(s.source);
    await jusqua(() => etat.instantane().pret);
    etat.signalerPageVide(2);
    await jusqua(() => s.appels.length === 1);
    etat.oublier();
    s.appels[0].finir();
    await tour();
    await tour();
    expect(s.stockes).toEqual([]);
    expect(oublis).toEqual(["d"]);
    expect(etat.instantane()).toMatchObject({ suspendu: true, avance: null });
    expect(etat.instantane().pages.size).toBe(0);
    expect(etat.instantane().faites.size).toBe(0);
  });

  it("does not mark done a page cut short by the engine stopping; another failure counts it done, without words", async () => {
    const { etat } = etatEssai();
    const s = sourceEssai(3);
    s.bloquer();
    const erreur = vi.spyOn(console, "error").mockImplementation(() => undefined);
    etat.changerDocument("d");
    etat.changerSource(s.source);
    await jusqua(() => etat.instantane().pret);
    etat.reconnaitreUne(1);
    await jusqua(() => s.appels.length === 1);
    s.appels[0].finir(new MoteurArrete());
    await jusqua(() => etat.instantane().avance === null);
    expect(etat.instantane().faites.has(1)).toBe(false);
    etat.reconnaitreUne(1);
    await jusqua(() => s.appels.length === 2);
    s.appels[1].finir(new Error("image illisible"));
    await jusqua(() => etat.instantane().faites.has(1));
    expect(etat.instantane().pages.get(1)).toEqual({ mots: [], texte: "" });
    expect(erreur).toHaveBeenCalledWith("[ocr] page 1 :", expect.any(Error));
    erreur.mockRestore();
  });
});

// ---- The window's one engine ----

const DEMANDE = { adresse: "velunara-asset://localhost/a.pdf", empreinte: "e", page: 1 };
const LUE = { resultat: { mots: [], texte: "" }, dessinMs: 1, moteurMs: 2 };

function moteurEssai() {
  const demarrages: number[] = [];
  const terminaisons: number[] = [];
  const enAttente: (() => void)[] = [];
  const demandes: DemandeOcr[] = [];
  const reponses: PageReconnue[] = [];
  let echouer = false;
  remplacerDemarrageMoteur(async () => {
    const n = demarrages.push(demarrages.length + 1);
    if (echouer) throw new Error("cœur introuvable");
    const t: TravailleurOcr = {
      recognize: (demande) => {
        demandes.push(demande);
        return new Promise((resolve) => enAttente.push(() => resolve(reponses.shift() ?? LUE)));
      },
      terminate: async () => void terminaisons.push(n),
    };
    return t;
  });
  return { demarrages, terminaisons, enAttente, demandes, reponses, echouer: (oui: boolean) => void (echouer = oui) };
}

describe("the engine", () => {
  afterEach(() => {
    vi.useRealTimers();
    remplacerDemarrageMoteur(null);
  });

  it("is released 60 s after the last recognition, a use before then keeps it; a failed start is tried again", async () => {
    vi.useFakeTimers();
    const m = moteurEssai();
    m.echouer(true);
    await expect(moteurOcr()).rejects.toThrow("cœur introuvable");
    m.echouer(false);
    const moteur = await moteurOcr();
    expect(m.demarrages).toHaveLength(2);
    const r = moteur.reconnaitre(DEMANDE);
    m.enAttente.shift()?.();
    await r;
    await vi.advanceTimersByTimeAsync(59_000);
    await moteurOcr();
    await vi.advanceTimersByTimeAsync(59_000);
    expect(m.terminaisons).toEqual([]);
    const r2 = (await moteurOcr()).reconnaitre(DEMANDE);
    m.enAttente.shift()?.();
    await r2;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(m.terminaisons).toEqual([2]);
    await moteurOcr();
    expect(m.demarrages).toHaveLength(3);
  });

  it("goes 2 s after a whole document is done, unless used meanwhile", async () => {
    vi.useFakeTimers();
    const m = moteurEssai();
    const moteur = await moteurOcr();
    const r = moteur.reconnaitre(DEMANDE);
    m.enAttente.shift()?.();
    await r;
    libererMoteurBientot();
    await vi.advanceTimersByTimeAsync(DELAI_LIBERATION_DOCUMENT_MS - 100);
    // Another workshop's page comes in: the engine stays, for the usual delay.
    const r2 = (await moteurOcr()).reconnaitre(DEMANDE);
    m.enAttente.shift()?.();
    await r2;
    await vi.advanceTimersByTimeAsync(DELAI_LIBERATION_DOCUMENT_MS);
    expect(m.terminaisons).toEqual([]);
    libererMoteurBientot();
    await vi.advanceTimersByTimeAsync(DELAI_LIBERATION_DOCUMENT_MS);
    expect(m.terminaisons).toEqual([1]);
  });

  it("reads a page without drawing the window's document: the worker gets its address, fingerprint and page", async () => {
    const m = moteurEssai();
    const dessinee = vi.fn();
    const pdf = { fingerprints: ["f1", null], getPage: dessinee } as unknown as PDFDocumentProxy;
    noterAdresse(pdf, DEMANDE.adresse);
    const stockes: [string, number, ResultatOcr][] = [];
    const stockage = { enregistrerOcr: async (d: string, p: number, r: ResultatOcr) => void stockes.push([d, p, r]) } as StockageOcr;
    const lue = { resultat: { mots: [{ x: 1, y: 2, l: 3, h: 4, t: "cœur", fin: true as const }], texte: "cœur" }, dessinMs: 5, moteurMs: 6 };
    m.reponses.push(lue);
    const r = reconnaitrePage(stockage, pdf, "d1", 4);
    await jusqua(() => m.demandes.length === 1);
    m.enAttente.shift()?.();
    await expect(r).resolves.toEqual(lue.resultat);
    expect(m.demandes).toEqual([{ adresse: DEMANDE.adresse, empreinte: "f1", page: 4 }]);
    expect(stockes).toEqual([["d1", 4, lue.resultat]]);
    expect(dessinee).not.toHaveBeenCalled();
    // A document opened elsewhere than the one reader module has no address: refused, nothing asked.
    await expect(reconnaitrePage(stockage, { fingerprints: ["f2"], getPage: dessinee } as unknown as PDFDocumentProxy, "d2", 1)).rejects.toThrow("adresse");
    expect(m.demandes).toHaveLength(1);
  });

  it("closing one of two workshops keeps the other's recognition; the last one ends it, cut short", async () => {
    const m = moteurEssai();
    const fermerA = ouvrirAtelierOcr();
    const fermerB = ouvrirAtelierOcr();
    const moteur = await moteurOcr();
    const premiere = moteur.reconnaitre(DEMANDE);
    fermerA();
    fermerA();
    m.enAttente.shift()?.();
    await expect(premiere).resolves.toEqual(LUE);
    const seconde = moteur.reconnaitre(DEMANDE);
    fermerB();
    await expect(seconde).rejects.toBeInstanceOf(MoteurArrete);
    await tour();
    expect(m.terminaisons).toEqual([1]);
  });
});
