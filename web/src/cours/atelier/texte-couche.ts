// Page text layers as the search and the selection see them: the text of a
// page read from the renderer, the document's index, the rectangles of each
// search hit in a layer, and the snapping of a selection to whole words.
import type { Rect } from "../annotations/modele";
import { fusionnerEnLignes, normaliserRecherche, occurrences, rectsEnPourcent } from "./texte";

/** What the renderer gives of a page's text: runs, some ending a line. */
export interface PageTexteSource {
  streamTextContent(): ReadableStream<{ items: readonly unknown[] }>;
  cleanup(): unknown;
}

/**
 * The renderer's text runs, read from its stream with a reader: its own
 * `getTextContent` iterates the stream with `for await`, which the web view
 * does not offer on a ReadableStream.
 */
async function lireRuns(page: PageTexteSource): Promise<unknown[]> {
  const lecteur = page.streamTextContent().getReader();
  const items: unknown[] = [];
  for (;;) {
    const { done, value } = await lecteur.read();
    if (done) return items;
    items.push(...value.items);
  }
}
export interface DocumentTexteSource {
  numPages: number;
  getPage(n: number): Promise<PageTexteSource>;
}

/** A page's text: the runs concatenated, a line break after each run that ends a line; the page's resources released. */
export async function texteDePage(pdf: DocumentTexteSource, numero: number): Promise<string> {
  const page = await pdf.getPage(numero);
  try {
    let texte = "";
    for (const item of await lireRuns(page)) {
      if (!item || typeof item !== "object" || !("str" in item)) continue;
      const { str, hasEOL } = item as { str: unknown; hasEOL?: unknown };
      texte += String(str ?? "") + (hasEOL ? "\n" : "");
    }
    return texte;
  } finally {
    page.cleanup();
  }
}

/** Pages read at once while indexing: the renderer's worker answers the next while the page handles one. */
export const LECTURES_EN_PARALLELE = 6;

/**
 * Every page's text in order, or null when `continuer` fails before a page;
 * `progres` after each page. A few pages are read at once; the first failure
 * fails the whole.
 */
export async function indexerDocument(
  lire: (page: number) => Promise<string>,
  total: number,
  progres: (faites: number, total: number) => void,
  continuer: () => boolean,
  enParallele = LECTURES_EN_PARALLELE,
): Promise<string[] | null> {
  const textes: string[] = new Array<string>(total);
  let suivante = 1;
  let faites = 0;
  let arrete = false;
  const lecteur = async (): Promise<void> => {
    while (!arrete && suivante <= total) {
      if (!continuer()) {
        arrete = true;
        return;
      }
      const n = suivante++;
      textes[n - 1] = await lire(n);
      if (arrete) return;
      progres(++faites, total);
    }
  };
  try {
    await Promise.all(Array.from({ length: Math.max(1, Math.min(enParallele, total)) }, lecteur));
  } catch (erreur) {
    arrete = true;
    throw erreur;
  }
  return !arrete && continuer() ? textes : null;
}

// ---- Search hits ----

/** Each occurrence of a query in a text layer, as its merged rectangles in percent of the page box. */
export function rectsDesOccurrences(couche: Element, boite: Element, requete: string): Rect[][] {
  const motif = normaliserRecherche(requete).trim();
  if (motif === "") return [];
  // The layer's linear text: its text nodes in order, a line break as "\n".
  const noeuds: { noeud: Text; debut: number }[] = [];
  let lineaire = "";
  const marcheur = document.createTreeWalker(couche, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let n = marcheur.nextNode(); n; n = marcheur.nextNode()) {
    if (n.nodeType === Node.TEXT_NODE) {
      noeuds.push({ noeud: n as Text, debut: lineaire.length });
      lineaire += (n as Text).data;
    } else if ((n as Element).tagName === "BR") lineaire += "\n";
  }
  const position = (offset: number, fin: boolean): [Text, number] | null => {
    for (let i = 0; i < noeuds.length; i++) {
      const { noeud, debut } = noeuds[i];
      const finNoeud = debut + noeud.data.length;
      if (fin ? offset > debut && offset <= finNoeud : offset >= debut && offset < finNoeud) return [noeud, offset - debut];
    }
    return null;
  };
  const cadre = boite.getBoundingClientRect();
  const resultats: Rect[][] = [];
  const normalise = normaliserRecherche(lineaire);
  for (const o of occurrences(normalise, motif)) {
    let a = o;
    let b = o + motif.length;
    while (a < b && lineaire[a] === "\n") a++;
    while (b > a && lineaire[b - 1] === "\n") b--;
    const p = position(a, false);
    const q = position(b, true);
    if (!p || !q) {
      resultats.push([]);
      continue;
    }
    const r = document.createRange();
    r.setStart(p[0], p[1]);
    r.setEnd(q[0], q[1]);
    resultats.push(fusionnerEnLignes(rectsEnPourcent(r.getClientRects(), cadre)));
  }
  return resultats;
}
