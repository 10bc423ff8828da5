// Text layers made ready for word-snapped selection, and the text layer of a
// scanned page built from its recognised words.
//
// A prepared layer paints no selection of its own (its selection colour is
// transparent): a band layer just under it holds the selection's merged,
// word-snapped rectangles on that page, redrawn at most once per display
// frame. An end-of-text marker after the last piece is moved next to the
// selection's moving end while it is extended, so that the platform's
// selection does not jump across the page over the gaps between pieces; it
// goes back to the end of its layer when the button is released, the window
// loses the focus or a key is released. A double click selects the word
// under it; a triple click selects nothing more.
//
// OCR words reach the layer as text nodes only.
import { accrocherAuxMots, estCaractereMot, plageDansLaPage, rectsDePlage } from "./texte";

export const CLASSE_FIN = "fin-texte";
export const CLASSE_BANDES = "page-selection";
export const CLASSE_PREPAREE = "page-texte-preparee";
const CLASSE_EN_COURS = "page-texte-selection";

interface Preparee {
  couche: HTMLElement;
  fin: HTMLElement;
  bandes: HTMLElement;
  /** The bands drawn, as text. */
  signature: string;
}

const preparees = new Set<Preparee>();
let image = 0;
let bouton = false;

const deQuelle = (n: Node | null): Preparee | undefined => {
  const el = n instanceof Element ? n : n?.parentElement;
  const couche = el?.closest(`.${CLASSE_PREPAREE}`);
  return couche ? [...preparees].find((p) => p.couche === couche) : undefined;
};

function remettreFin(p: Preparee): void {
  if (p.couche.lastChild !== p.fin) p.couche.append(p.fin);
}

/** Fills each prepared layer's band layer with the selection's part on its page. */
function peindre(): void {
  image = 0;
  const selection = document.getSelection();
  let plage: Range | null = null;
  if (selection && !selection.isCollapsed && selection.rangeCount > 0) {
    plage = selection.getRangeAt(0).cloneRange();
    if (deQuelle(plage.startContainer) && deQuelle(plage.endContainer)) accrocherAuxMots(plage);
  }
  for (const p of preparees) {
    const boite = p.couche.closest("[data-page]");
    const partie = plage && boite && plage.intersectsNode(p.couche) ? plageDansLaPage(plage, boite) : null;
    const rects = partie && boite ? rectsDePlage(partie, boite) : [];
    // Bands already drawn are left as they are.
    const signature = rects.map((r) => `${r.x} ${r.y} ${r.l} ${r.h}`).join(";");
    if (signature === p.signature) continue;
    p.signature = signature;
    p.bandes.replaceChildren(
      ...rects.map((r) => {
        const b = document.createElement("div");
        b.style.left = `${r.x}%`;
        b.style.top = `${r.y}%`;
        b.style.width = `${r.l}%`;
        b.style.height = `${r.h}%`;
        return b;
      }),
    );
  }
}

function surSelection(): void {
  const selection = document.getSelection();
  // While a button is held, the marker follows the moving end.
  if (bouton && selection && selection.focusNode) {
    const p = deQuelle(selection.focusNode);
    const piece = selection.focusNode instanceof Element ? selection.focusNode : selection.focusNode.parentElement;
    if (p && piece && piece !== p.couche && piece !== p.fin && p.couche.contains(piece)) {
      const arriere =
        selection.anchorNode !== null &&
        (selection.anchorNode.compareDocumentPosition(selection.focusNode) & Node.DOCUMENT_POSITION_PRECEDING) !== 0;
      const haut = [...p.couche.children].find((c) => c.contains(piece));
      if (haut && haut !== p.fin) {
        if (arriere) haut.before(p.fin);
        else haut.after(p.fin);
      }
    }
  }
  if (image === 0) image = requestAnimationFrame(peindre);
}

function relacher(): void {
  bouton = false;
  for (const p of preparees) {
    p.couche.classList.remove(CLASSE_EN_COURS);
    remettreFin(p);
  }
}

function ecouter(on: boolean): void {
  const f = on ? "addEventListener" : "removeEventListener";
  document[f]("selectionchange", surSelection);
  document[f]("pointerup", relacher, true);
  document[f]("keyup", relacher, true);
  window[f]("blur", relacher);
}

/** The caret under a point: WebKit's call, else the standard one. */
export function caretAuPoint(x: number, y: number): { noeud: Node; offset: number } | null {
  const d = document as Document & {
    caretRangeFromPoint?(x: number, y: number): Range | null;
    caretPositionFromPoint?(x: number, y: number): { offsetNode: Node; offset: number } | null;
  };
  if (typeof d.caretRangeFromPoint === "function") {
    const r = d.caretRangeFromPoint(x, y);
    return r ? { noeud: r.startContainer, offset: r.startOffset } : null;
  }
  const p = typeof d.caretPositionFromPoint === "function" ? d.caretPositionFromPoint(x, y) : null;
  return p ? { noeud: p.offsetNode, offset: p.offset } : null;
}

/** Selects the word at a point of a layer, snapped; answers whether a word was selected. */
export function selectionnerMot(couche: Element, x: number, y: number): boolean {
  const caret = caretAuPoint(x, y);
  if (!caret || caret.noeud.nodeType !== Node.TEXT_NODE || !couche.contains(caret.noeud)) return false;
  const texte = caret.noeud as Text;
  const plage = document.createRange();
  if (texte.data.length === 1) plage.selectNodeContents(texte);
  else {
    let i = Math.min(caret.offset, texte.data.length - 1);
    if (!estCaractereMot(texte.data[i]) && i > 0 && estCaractereMot(texte.data[i - 1])) i--;
    plage.setStart(texte, i);
    plage.setEnd(texte, i + 1);
  }
  accrocherAuxMots(plage);
  const selection = document.getSelection();
  if (!selection) return false;
  selection.removeAllRanges();
  selection.addRange(plage);
  return true;
}

/** Prepares a text layer for word-snapped selection painting; answers its undo. */
export function preparerCoucheTexte(couche: HTMLElement): () => void {
  const fin = document.createElement("span");
  fin.className = CLASSE_FIN;
  fin.setAttribute("aria-hidden", "true");
  const bandes = document.createElement("div");
  bandes.className = CLASSE_BANDES;
  bandes.setAttribute("aria-hidden", "true");
  couche.append(fin);
  couche.before(bandes);
  couche.classList.add(CLASSE_PREPAREE);
  const p: Preparee = { couche, fin, bandes, signature: "" };

  const presse = (e: MouseEvent): void => {
    if (e.button !== 0) return;
    // No line or paragraph selection; the word of a double click is ours.
    if (e.detail >= 2) e.preventDefault();
    if (e.detail >= 3) return;
    bouton = true;
    couche.classList.add(CLASSE_EN_COURS);
  };
  const double = (e: MouseEvent): void => {
    if (selectionnerMot(couche, e.clientX, e.clientY)) e.preventDefault();
  };
  couche.addEventListener("mousedown", presse);
  couche.addEventListener("dblclick", double);
  if (preparees.size === 0) ecouter(true);
  preparees.add(p);
  return () => {
    if (!preparees.delete(p)) return;
    couche.removeEventListener("mousedown", presse);
    couche.removeEventListener("dblclick", double);
    couche.classList.remove(CLASSE_PREPAREE, CLASSE_EN_COURS);
    fin.remove();
    bandes.remove();
    if (preparees.size === 0) {
      ecouter(false);
      if (image !== 0) cancelAnimationFrame(image);
      image = 0;
      bouton = false;
    }
  };
}

/** The number of layers prepared now (their listeners are shared). */
export const couchesPreparees = (): number => preparees.size;

/** A recognised word: its box in page percent, its text, and whether it ends its line. */
export interface MotOcr {
  x: number;
  y: number;
  l: number;
  h: number;
  t: string;
  fin?: boolean;
}

const deux = (v: number): number => Math.round(v * 100) / 100;

/**
 * Time a task of word layout may take. A dense page has about 900 words,
 * and laying them out and measuring them in one task held the window
 * 50–350 ms on a busy machine; 150 words a task still took up to 55 ms at a
 * load of 4. The words go by slices sized from the cost per word seen so far
 * (it moves 2–4× with the machine's load), every layer waiting in one queue,
 * so that several pages coming into view at once do not add up in a task.
 */
export const BUDGET_COUCHE_MS = 8;
/** Words of a slice while no cost per word is known yet, and the bounds of any slice. */
export const PREMIERE_TRANCHE = 40;
const TRANCHE_MIN = 8;
// The former fixed slice: a cost per word measured on a cheap slice never makes one larger.
const TRANCHE_MAX = 150;

interface CoucheEnCours {
  couche: HTMLElement;
  mots: readonly MotOcr[];
  hauteurPage: number;
  suivant: number;
  premiere: HTMLSpanElement | null;
}

const enAttente: CoucheEnCours[] = [];
let tourProgramme = false;
// Words laid out per millisecond, from the last slices; 0 while unknown.
let motsParMs = 0;

/** Lays out one slice of a layer, sized to fit `budget` ms; answers whether the layer is done. */
function trancheDe(c: CoucheEnCours, budget: number): boolean {
  if (c.premiere && c.premiere.parentNode !== c.couche) return true;
  const voulus = motsParMs > 0 ? Math.floor(motsParMs * budget) : PREMIERE_TRANCHE;
  const fin = Math.min(c.mots.length, c.suivant + Math.min(TRANCHE_MAX, Math.max(TRANCHE_MIN, voulus)));
  const t0 = performance.now();
  const pieces = poserMots(c.couche, c.mots, c.suivant, fin, c.hauteurPage);
  const t1 = performance.now();
  // A measure the recognition benchmark reads.
  performance.measure("velunara:ocr:couche", { start: t0, end: t1 });
  const vitesse = (fin - c.suivant) / Math.max(0.05, t1 - t0);
  motsParMs = motsParMs > 0 ? (motsParMs + vitesse) / 2 : vitesse;
  c.premiere ??= pieces[0] ?? null;
  c.suivant = fin;
  return fin >= c.mots.length;
}

function tourDesCouches(): void {
  tourProgramme = false;
  const debut = performance.now();
  while (enAttente.length > 0) {
    const reste = BUDGET_COUCHE_MS - (performance.now() - debut);
    // A slice is worth starting only with some of the budget left.
    if (reste < BUDGET_COUCHE_MS / 4) break;
    if (trancheDe(enAttente[0], reste)) enAttente.shift();
  }
  programmerTour();
}

function programmerTour(): void {
  if (tourProgramme || enAttente.length === 0) return;
  tourProgramme = true;
  setTimeout(tourDesCouches, 0);
}

/** Layers whose words are still being laid out (for tests). */
export const couchesEnAttente = (): number => enAttente.length;

/**
 * Fills an empty text layer with recognised words: one piece per word at its
 * place, followed by a blank except at a line's end (followed by a line
 * break), sized from the word's height and stretched to reach the next
 * word of its line. Answers the number of pieces (0 when the layer already
 * had text or there is no word). A first slice is there on return, the
 * others follow in later tasks, in order, within `BUDGET_COUCHE_MS` each; a
 * layer emptied meanwhile gets no more of them.
 */
export function coucheTexteOcr(couche: HTMLElement, mots: readonly MotOcr[], hauteurPage: number): number {
  const dejaDuTexte = [...couche.querySelectorAll("span")].some((s) => !s.classList.contains(CLASSE_FIN));
  if (dejaDuTexte || mots.length === 0) return 0;
  const c: CoucheEnCours = { couche, mots, hauteurPage, suivant: 0, premiere: null };
  if (!trancheDe(c, BUDGET_COUCHE_MS)) {
    enAttente.push(c);
    programmerTour();
  }
  return mots.length;
}

/** Adds the pieces of words [debut, fin) to the layer, before its end marker, and stretches them. */
function poserMots(couche: HTMLElement, mots: readonly MotOcr[], debut: number, fin: number, hauteurPage: number): HTMLSpanElement[] {
  const pieces: HTMLSpanElement[] = [];
  const fragment = document.createDocumentFragment();
  for (let i = debut; i < fin; i++) {
    const m = mots[i];
    const finDeLigne = m.fin === true || i === mots.length - 1;
    const s = document.createElement("span");
    s.textContent = finDeLigne ? m.t : `${m.t} `;
    s.style.left = `${m.x}%`;
    s.style.top = `${m.y}%`;
    // The layer's stylesheet multiplies the height by its scale factor.
    s.style.setProperty("--font-height", `${deux((m.h / 100) * hauteurPage)}px`);
    pieces.push(s);
    fragment.append(s);
    if (finDeLigne) fragment.append(document.createElement("br"));
  }
  const marqueur = couche.querySelector(`:scope > .${CLASSE_FIN}`);
  if (marqueur) marqueur.before(fragment);
  else couche.append(fragment);
  // Widths read once, after every piece of the slice is laid out.
  const largeurCouche = couche.getBoundingClientRect().width;
  const largeurs = pieces.map((s) => s.getBoundingClientRect().width);
  for (let i = debut; i < fin; i++) {
    const m = mots[i];
    const suivant = mots[i + 1];
    const finDeLigne = m.fin === true || !suivant;
    const droite = finDeLigne ? m.x + m.l : Math.max(suivant.x, m.x + m.l);
    const voulue = ((droite - m.x) / 100) * largeurCouche;
    const largeur = largeurs[i - debut];
    if (voulue > 0.5 && largeur > 0.5) pieces[i - debut].style.setProperty("--scale-x", (voulue / largeur).toFixed(4));
  }
  return pieces;
}
