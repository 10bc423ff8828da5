// First-page thumbnails and page counts for the library. Each opens the PDF
// with the renderer's locked options and destroys it whatever happens;
// thumbnails are drawn two at a time (a library page asks for dozens at once)
// and cached by key (see cache-vignettes.ts).
import { creerCacheVignettes, type CacheVignettes } from "./cache-vignettes";
import { arrondiHaut, fermerPdf, ouvrirPdf, tailleDePage, type PDFDocumentProxy } from "./pdf";

const EN_MEME_TEMPS = 2;
let enCours = 0;
const enAttente: Array<() => void> = [];

async function aTonTour<T>(travail: () => Promise<T>): Promise<T> {
  if (enCours >= EN_MEME_TEMPS) await new Promise<void>((r) => enAttente.push(r));
  enCours += 1;
  try {
    return await travail();
  } finally {
    enCours -= 1;
    enAttente.shift()?.();
  }
}

let cache: CacheVignettes | null = null;
const cacheDeLaPage = (): CacheVignettes => (cache ??= creerCacheVignettes());

async function dessinerVignette(adresse: string, largeur: number): Promise<string | null> {
  let pdf: PDFDocumentProxy | null = null;
  try {
    pdf = await ouvrirPdf(adresse);
    const page = await pdf.getPage(1);
    const { largeur: l } = tailleDePage(page);
    // A page of zero width has no picture to give.
    if (!(l > 0)) return null;
    const echelle = largeur / l;
    const viewport = page.getViewport({ scale: echelle });
    const canvas = document.createElement("canvas");
    canvas.width = arrondiHaut(viewport.width);
    canvas.height = arrondiHaut(viewport.height);
    if (canvas.width === 0 || canvas.height === 0) return null;
    await page.render({ canvas, viewport }).promise;
    const url = canvas.toDataURL("image/jpeg", 0.85);
    canvas.width = canvas.height = 0;
    return url;
  } finally {
    fermerPdf(pdf);
  }
}

/**
 * A JPEG data URL of page 1 drawn `largeur` pixels wide; with a key, taken
 * from the cache when there and kept in it otherwise. Null when the PDF
 * cannot be drawn (the library then shows its default).
 */
export async function renderFirstPage(adresse: string, cle?: string | null, largeur = 560): Promise<string | null> {
  if (cle) {
    const garde = await cacheDeLaPage().lire(cle);
    if (garde !== null) return garde;
  }
  let url: string | null;
  try {
    url = await aTonTour(() => dessinerVignette(adresse, largeur));
  } catch (erreur) {
    console.error("[docs] vignette impossible", erreur);
    return null;
  }
  if (url !== null && cle) await cacheDeLaPage().ecrire(cle, url);
  return url;
}

/** The PDF's page count, or null when it cannot be opened. */
export async function compterPages(adresse: string): Promise<number | null> {
  let pdf: PDFDocumentProxy | null = null;
  try {
    pdf = await ouvrirPdf(adresse);
    return pdf.numPages;
  } catch {
    return null;
  } finally {
    fermerPdf(pdf);
  }
}
