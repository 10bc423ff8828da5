// The caret of an editable field as an offset in the field's text (its
// `textContent`), and back. The editors' cloze rules work on that text;
// these helpers carry their results back into the field's nodes. Writes go
// through the editing commands when the engine has them (so that undo
// covers them), with a plain DOM fallback.

/** The (node, offset) of a text offset in `champ`; the end of the field past its text. */
export function pointDuTexte(champ: Node, decalage: number): { noeud: Node; offset: number } {
  const marcheur = document.createTreeWalker(champ, NodeFilter.SHOW_TEXT);
  let reste = decalage;
  let dernier: Text | null = null;
  for (let n = marcheur.nextNode() as Text | null; n; n = marcheur.nextNode() as Text | null) {
    if (reste <= n.data.length) return { noeud: n, offset: reste };
    reste -= n.data.length;
    dernier = n;
  }
  return dernier ? { noeud: dernier, offset: dernier.data.length } : { noeud: champ, offset: champ.childNodes.length };
}

/** The caret's text offset in `champ`, or null when the selection is elsewhere. */
export function decalageCaret(champ: HTMLElement): number | null {
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const r = sel.getRangeAt(0);
  if (!champ.contains(r.endContainer)) return null;
  const avant = document.createRange();
  avant.selectNodeContents(champ);
  avant.setEnd(r.endContainer, r.endOffset);
  return avant.toString().length;
}

/** Puts a collapsed caret at a text offset of `champ`. */
export function placerCaret(champ: HTMLElement, decalage: number): void {
  const { noeud, offset } = pointDuTexte(champ, decalage);
  const r = document.createRange();
  r.setStart(noeud, offset);
  r.collapse(true);
  const sel = document.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(r);
}

/** Selects the text between two offsets of `champ`. */
export function selectionnerTexte(champ: HTMLElement, debut: number, fin: number): void {
  const a = pointDuTexte(champ, debut);
  const b = pointDuTexte(champ, fin);
  const r = document.createRange();
  r.setStart(a.noeud, a.offset);
  r.setEnd(b.noeud, b.offset);
  const sel = document.getSelection();
  sel?.removeAllRanges();
  sel?.addRange(r);
}

function commande(nom: string, valeur?: string): boolean {
  try {
    return typeof document.execCommand === "function" && document.execCommand(nom, false, valeur);
  } catch {
    return false;
  }
}

/** Replaces the selection with plain text and leaves the caret after it. */
export function insererTexte(texte: string): void {
  if (commande("insertText", texte)) return;
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const r = sel.getRangeAt(0);
  r.deleteContents();
  const noeud = document.createTextNode(texte);
  r.insertNode(noeud);
  r.setStartAfter(noeud);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
}

/** Replaces the selection with HTML that is already safe and leaves the caret after it. */
export function insererHtmlSur(html: string): void {
  if (commande("insertHTML", html)) return;
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const r = sel.getRangeAt(0);
  r.deleteContents();
  const modele = document.createElement("template");
  modele.innerHTML = html;
  const dernier = modele.content.lastChild;
  r.insertNode(modele.content);
  if (dernier) r.setStartAfter(dernier);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
}

/** Runs an editing command with inline styles. */
export function styler(nom: string, valeur?: string): boolean {
  commande("styleWithCSS", "true");
  return commande(nom, valeur);
}

/** Runs an editing command as it is. */
export function executer(nom: string, valeur?: string): boolean {
  return commande(nom, valeur);
}
