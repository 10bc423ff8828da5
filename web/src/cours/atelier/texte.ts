// Page text for the search and the selection: the normalised form searched
// in, the occurrences of a query, rectangles of a text range in page percent
// and their merging line by line. The string and rectangle rules are pure;
// the functions that read a Range or the window's selection are at the end.
import type { Rect } from "../annotations/modele";

export interface ResultatRecherche {
  /** 1-based. */
  page: number;
  /** 0-based index among the page's occurrences. */
  rang: number;
}

const BLANC = /\s/u;
const DIACRITIQUES = /[\u0300-\u036f]/g;

/**
 * The searched form of a text, of the same length in UTF-16 units so that its
 * offsets are offsets in the text as given: white space becomes blanks;
 * another character is decomposed, stripped of its accents and lower-cased,
 * and kept as it is when that changes its length (a ligature, "ß").
 */
export function normaliserRecherche(texte: string): string {
  let sortie = "";
  for (const c of texte) {
    if (BLANC.test(c)) {
      sortie += " ".repeat(c.length);
      continue;
    }
    const n = c.normalize("NFD").replace(DIACRITIQUES, "").toLowerCase();
    sortie += n.length === c.length ? n : c;
  }
  return sortie;
}

/** Offsets of the non-overlapping occurrences of an already normalised query. */
export function occurrences(texteNormalise: string, motif: string): number[] {
  const trouves: number[] = [];
  if (motif === "") return trouves;
  for (let i = texteNormalise.indexOf(motif); i >= 0; i = texteNormalise.indexOf(motif, i + motif.length)) trouves.push(i);
  return trouves;
}

/** The occurrences of a query in page texts (already normalised when `normalises`), page by page. */
export function chercherDansPages(pages: readonly string[], requete: string, normalises = false): ResultatRecherche[] {
  const motif = normaliserRecherche(requete).trim();
  const resultats: ResultatRecherche[] = [];
  if (motif === "") return resultats;
  pages.forEach((texte, i) => {
    const n = occurrences(normalises ? texte : normaliserRecherche(texte), motif).length;
    for (let rang = 0; rang < n; rang++) resultats.push({ page: i + 1, rang });
  });
  return resultats;
}

export const ECART_LIGNE = 1.2;

/** Rectangles merged line by line: same line when their centres are within half the taller height; joined when at most 1.2 apart. */
export function fusionnerEnLignes(rects: readonly Rect[], ecart = ECART_LIGNE): Rect[] {
  if (rects.length <= 1) return rects.map((r) => ({ ...r }));
  const tries = [...rects].sort((a, b) => a.y - b.y || a.x - b.x);
  const lignes: Rect[][] = [];
  for (const r of tries) {
    const centre = r.y + r.h / 2;
    const ligne = lignes.find((l) => Math.abs(l[0].y + l[0].h / 2 - centre) < Math.max(l[0].h, r.h) / 2);
    if (ligne) ligne.push(r);
    else lignes.push([r]);
  }
  const sortie: Rect[] = [];
  for (const ligne of lignes) {
    ligne.sort((a, b) => a.x - b.x);
    let boite = { ...ligne[0] };
    for (const r of ligne.slice(1)) {
      if (r.x <= boite.x + boite.l + ecart) {
        const droite = Math.max(boite.x + boite.l, r.x + r.l);
        const bas = Math.max(boite.y + boite.h, r.y + r.h);
        const haut = Math.min(boite.y, r.y);
        boite = { x: boite.x, y: haut, l: droite - boite.x, h: bas - haut };
      } else {
        sortie.push(boite);
        boite = { ...r };
      }
    }
    sortie.push(boite);
  }
  return sortie;
}

export interface Cadre {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Client rectangles in percent of a page box: slivers (0.5 px or less) and boxes taller than a quarter of the page dropped. */
export function rectsEnPourcent(rects: Iterable<Cadre>, page: Cadre): Rect[] {
  if (page.width <= 0 || page.height <= 0) return [];
  const sortie: Rect[] = [];
  for (const r of rects) {
    if (r.width <= 0.5 || r.height <= 0.5 || r.height > page.height / 4) continue;
    sortie.push({
      x: ((r.left - page.left) / page.width) * 100,
      y: ((r.top - page.top) / page.height) * 100,
      l: (r.width / page.width) * 100,
      h: (r.height / page.height) * 100,
    });
  }
  return sortie;
}

/** A text range's merged rectangles within a page box. */
export function rectsDePlage(plage: Range, boite: Element): Rect[] {
  return fusionnerEnLignes(rectsEnPourcent(plage.getClientRects(), boite.getBoundingClientRect()));
}

/** The part of a range inside a page's text layer, or null when it touches none of its text. */
export function plageDansLaPage(plage: Range, boite: Element): Range | null {
  const couche = boite.querySelector(".page-texte");
  if (!couche) return null;
  const marcheur = document.createTreeWalker(couche, NodeFilter.SHOW_TEXT);
  let premier: Text | null = null;
  let dernier: Text | null = null;
  for (let n = marcheur.nextNode(); n; n = marcheur.nextNode()) {
    const t = n as Text;
    if (t.data === "" || !plage.intersectsNode(t)) continue;
    premier ??= t;
    dernier = t;
  }
  if (!premier || !dernier) return null;
  const r = document.createRange();
  if (plage.startContainer === premier) r.setStart(premier, plage.startOffset);
  else r.setStart(premier, 0);
  if (plage.endContainer === dernier) r.setEnd(dernier, plage.endOffset);
  else r.setEnd(dernier, dernier.data.length);
  return r.collapsed ? null : r;
}

// ---- Word snapping ----

const CARACTERE_MOT = /[\p{L}\p{N}\p{M}'’-]/u;
export const estCaractereMot = (c: string | undefined): boolean => c !== undefined && CARACTERE_MOT.test(c);

/** The text pieces of a layer, in order (its end-of-text marker left out). */
function morceaux(couche: Element): HTMLElement[] {
  return [...couche.querySelectorAll<HTMLElement>("span")].filter((s) => !s.classList.contains("fin-texte") && s.firstChild?.nodeType === Node.TEXT_NODE);
}

function texteDe(piece: HTMLElement | undefined): Text | null {
  const n = piece?.firstChild;
  return n && n.nodeType === Node.TEXT_NODE ? (n as Text) : null;
}

/** The piece just before (−1) or after (+1) on the same line, by the boxes' centres and gap. */
export function voisinSurLaLigne(
  a: { top: number; bottom: number; left: number; right: number },
  b: { top: number; bottom: number; left: number; right: number },
  sens: -1 | 1,
): boolean {
  const ha = a.bottom - a.top;
  const hb = b.bottom - b.top;
  const haute = Math.max(ha, hb);
  if (Math.abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) > haute / 2) return false;
  const ecart = sens > 0 ? b.left - a.right : a.left - b.right;
  return ecart <= haute / 3;
}

function voisin(piece: HTMLElement, sens: -1 | 1): HTMLElement | null {
  const couche = piece.closest(".page-texte");
  if (!couche) return null;
  const liste = morceaux(couche);
  const autre = liste[liste.indexOf(piece) + sens];
  if (!autre) return null;
  return voisinSurLaLigne(piece.getBoundingClientRect(), autre.getBoundingClientRect(), sens) ? autre : null;
}

/** Snaps a range inside a text layer to whole words; a collapsed result leaves it as it was. */
export function accrocherAuxMots(plage: Range): void {
  let debut = plage.startContainer;
  let od = plage.startOffset;
  let fin = plage.endContainer;
  let of = plage.endOffset;
  if (debut.nodeType !== Node.TEXT_NODE || fin.nodeType !== Node.TEXT_NODE) return;
  const txt = (n: Node): string => (n as Text).data;
  // Leading and trailing white space, never crossing the other end.
  while (!(debut === fin && od >= of) && od < txt(debut).length && /\s/.test(txt(debut)[od])) od++;
  while (!(debut === fin && of <= od) && of > 0 && /\s/.test(txt(fin)[of - 1])) of--;
  if (estCaractereMot(txt(debut)[od])) {
    for (;;) {
      while (od > 0 && estCaractereMot(txt(debut)[od - 1])) od--;
      if (od > 0) break;
      const piece = debut.parentElement;
      const avant = piece ? voisin(piece, -1) : null;
      const t = texteDe(avant ?? undefined);
      if (!t || !estCaractereMot(t.data[t.data.length - 1])) break;
      debut = t;
      od = t.data.length - 1;
    }
  }
  if (estCaractereMot(txt(fin)[of - 1])) {
    for (;;) {
      while (of < txt(fin).length && estCaractereMot(txt(fin)[of])) of++;
      if (of < txt(fin).length) break;
      const piece = fin.parentElement;
      const apres = piece ? voisin(piece, 1) : null;
      const t = texteDe(apres ?? undefined);
      if (!t || !estCaractereMot(t.data[0])) break;
      fin = t;
      of = 1;
    }
  }
  const essai = document.createRange();
  essai.setStart(debut, od);
  essai.setEnd(fin, of);
  if (essai.collapsed) return;
  plage.setStart(debut, od);
  plage.setEnd(fin, of);
}

/** The merged rectangles of the window's selection on each page it touches, in page order. */
export function selectionParPage(zone: Element): Map<number, Rect[]> {
  const pages = new Map<number, Rect[]>();
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return pages;
  const plage = selection.getRangeAt(0);
  if (plage.intersectsNode(zone)) {
    const depart = plage.startContainer.parentElement?.closest(".page-texte");
    const arrivee = plage.endContainer.parentElement?.closest(".page-texte");
    if (depart && arrivee && zone.contains(depart)) accrocherAuxMots(plage);
  }
  for (const boite of zone.querySelectorAll<HTMLElement>("[data-page]")) {
    if (!plage.intersectsNode(boite)) continue;
    const partie = plageDansLaPage(plage, boite);
    const rects = partie ? rectsDePlage(partie, boite) : [];
    if (rects.length > 0) pages.set(Number(boite.dataset.page), rects);
  }
  return pages;
}

/** The selected text within the area: white space made one blank, trimmed; empty when nothing is selected there. */
export function texteSelectionne(zone: Element): string {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return "";
  if (!selection.getRangeAt(0).intersectsNode(zone)) return "";
  return selection.toString().replace(/\s+/g, " ").trim();
}
