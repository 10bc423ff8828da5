// Recognised pages kept in the meta store of this device (never journaled:
// the "ocr2:" keys are not among the synchronised meta values, and each
// device recognises its own copy of a document):
//   "ocr2:" + document id              → sorted list of pages with a result
//   "ocr2:" + document id + ":" + page → {mots, texte}
// Older formats ("ocr", "ocr3", "ocr4", same shapes) are nulled the first
// time a document's results are read.
import type { AccesMeta } from "../acces";
import { lireResultat, type ResultatOcr } from "./regles";

export const PREFIXE_OCR = "ocr2:";
const ANCIENS_PREFIXES = ["ocr:", "ocr3:", "ocr4:"] as const;

function pagesListees(valeur: unknown): number[] {
  return Array.isArray(valeur) ? valeur.filter((p): p is number => Number.isInteger(p) && p > 0) : [];
}

export interface StockageOcr {
  lireOcr(documentId: string): Promise<Map<number, ResultatOcr>>;
  enregistrerOcr(documentId: string, page: number, resultat: ResultatOcr): Promise<void>;
  oublierOcr(documentId: string): Promise<void>;
}

export function creerStockageOcr(acces: AccesMeta): StockageOcr {
  const nettoyes = new Set<string>();
  // One document's store operations run one after another, so a result
  // stored while its document is being forgotten lands before the forgetting.
  const files = new Map<string, Promise<unknown>>();
  function enFile<T>(documentId: string, f: () => Promise<T>): Promise<T> {
    const suite = (files.get(documentId) ?? Promise.resolve()).then(f, f);
    const fin = suite.catch(() => undefined);
    files.set(documentId, fin);
    void fin.then(() => {
      if (files.get(documentId) === fin) files.delete(documentId);
    });
    return suite;
  }

  async function effacerAnciens(documentId: string): Promise<void> {
    for (const prefixe of ANCIENS_PREFIXES) {
      const cle = prefixe + documentId;
      const liste = await acces.getMeta(cle);
      if (liste === undefined || liste === null) continue;
      for (const page of pagesListees(liste)) await acces.setMeta(`${cle}:${page}`, null);
      await acces.setMeta(cle, null);
    }
  }

  /** Changes the page list in one step of the store when it can, so two windows never undo each other. */
  async function changerListe(documentId: string, calcul: (pages: number[]) => number[]): Promise<void> {
    const cle = PREFIXE_OCR + documentId;
    if (acces.modifierMeta) {
      await acces.modifierMeta(cle, (ancien) => ({ valeur: calcul(pagesListees(ancien)) }));
      return;
    }
    await acces.setMeta(cle, calcul(pagesListees(await acces.getMeta(cle))));
  }

  return {
    lireOcr: (documentId) => enFile(documentId, async () => {
      if (!nettoyes.has(documentId)) {
        await effacerAnciens(documentId);
        nettoyes.add(documentId);
      }
      const resultats = new Map<number, ResultatOcr>();
      for (const page of pagesListees(await acces.getMeta(PREFIXE_OCR + documentId))) {
        const r = lireResultat(await acces.getMeta(`${PREFIXE_OCR}${documentId}:${page}`));
        if (r) resultats.set(page, r);
      }
      return resultats;
    }),
    enregistrerOcr: (documentId, page, resultat) => enFile(documentId, async () => {
      await acces.setMeta(`${PREFIXE_OCR}${documentId}:${page}`, { mots: resultat.mots, texte: resultat.texte });
      await changerListe(documentId, (pages) => (pages.includes(page) ? pages : [...pages, page].sort((a, b) => a - b)));
    }),
    oublierOcr: (documentId) => enFile(documentId, async () => {
      const pages = pagesListees(await acces.getMeta(PREFIXE_OCR + documentId));
      for (const page of pages) await acces.setMeta(`${PREFIXE_OCR}${documentId}:${page}`, null);
      await changerListe(documentId, () => []);
    }),
  };
}
