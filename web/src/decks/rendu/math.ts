// TeX in cards: "$$…$$" typeset in display mode, "$…$" inline (the TeX
// between holds no "$"). KaTeX does the typesetting, with `trust` off (no
// \href, \includegraphics or class and style commands) and bounded sizes and
// macro expansion, so a hostile or broken formula can neither reach out nor
// stall the page. A formula with a syntax error is shown by KaTeX's own error
// rendering (its source, marked); one that fails any other way stays as
// written.
//
// Formulas are looked for in text only, never in tags or attribute values:
// the HTML is parsed (into an inert document fragment) and each text node
// with a "$" is split around its formulas. A formula therefore never spans
// two elements.
//
// KaTeX is large and the first screen shows no card, so it is not in the
// main bundle: `chargerKatex` loads it, and the pages that show cards wait for
// it with their own module (frame/routes.tsx). A formula typeset before it has
// arrived suspends the drawing (the page's loading screen shows) until it is
// there, so a card is never drawn with its TeX as text.
import type Katex from "katex";
import { assainirFragment } from "../../lib/assainir";

let katex: typeof Katex | null = null;
let chargementKatex: Promise<void> | null = null;

/** Loads KaTeX once, whoever asks first. */
export function chargerKatex(): Promise<void> {
  chargementKatex ??= import("katex").then(
    (m) => {
      katex = m.default;
    },
    (erreur: unknown) => {
      // A failed load may be tried again by the next caller.
      chargementKatex = null;
      throw erreur;
    },
  );
  return chargementKatex;
}

/** Whether KaTeX is loaded: formulas are typeset at once. */
export function katexCharge(): boolean {
  return katex !== null;
}

// Inside a drawing, the thrown promise suspends it until KaTeX is there.
function katexOuAttente(): typeof Katex {
  if (katex) return katex;
  throw chargerKatex();
}

const OPTIONS_KATEX = {
  throwOnError: false,
  trust: false,
  strict: "ignore",
  // Largest size a formula may ask for (\rule, \kern…), in em.
  maxSize: 20,
  // Macro expansions allowed in one formula.
  maxExpand: 500,
  output: "htmlAndMathml",
} as const;

const FORMULE = /\$\$([^$]+?)\$\$|\$([^$]+?)\$/g;
const UNE_FORMULE = /\$[^$]+\$/;

// Formulas repeat (the same card is shown, previewed, re-rendered): keep the
// last few hundred typeset results.
const MEMOIRE_MAX = 400;
const memoire = new Map<string, string | null>();

/**
 * KaTeX's HTML for one formula, or null when typesetting failed. Before KaTeX
 * has loaded, throws the promise of its loading (see above): callers outside
 * a drawing wait for `chargerKatex()` first.
 */
export function typeset(tex: string, affichage: boolean): string | null {
  const moteur = katexOuAttente();
  const cle = (affichage ? "D" : "I") + tex;
  const connue = memoire.get(cle);
  if (connue !== undefined) {
    memoire.delete(cle);
    memoire.set(cle, connue);
    return connue;
  }
  let html: string | null;
  try {
    html = moteur.renderToString(tex, { ...OPTIONS_KATEX, displayMode: affichage });
  } catch {
    html = null;
  }
  memoire.set(cle, html);
  if (memoire.size > MEMOIRE_MAX) memoire.delete(memoire.keys().next().value!);
  return html;
}

function dansUneFormule(noeud: Node): boolean {
  for (let p = noeud.parentElement; p; p = p.parentElement) if (p.classList.contains("katex")) return true;
  return false;
}

/** Typesets every formula in the text of `racine`, in place. */
export function composerFormules(racine: DocumentFragment | Element): void {
  const doc = racine.ownerDocument ?? document;
  const parcours = doc.createTreeWalker(racine, NodeFilter.SHOW_TEXT);
  const textes: Text[] = [];
  for (let n = parcours.nextNode(); n; n = parcours.nextNode()) {
    const t = n as Text;
    if (t.data.includes("$") && UNE_FORMULE.test(t.data) && !dansUneFormule(t)) textes.push(t);
  }
  for (const t of textes) {
    const morceaux = doc.createDocumentFragment();
    const source = t.data;
    let debut = 0;
    for (const m of source.matchAll(FORMULE)) {
      const affichage = m[1] !== undefined;
      const html = typeset((affichage ? m[1] : m[2])!, affichage);
      if (html === null) continue;
      if (m.index > debut) morceaux.append(source.slice(debut, m.index));
      const gabarit = doc.createElement("template");
      gabarit.innerHTML = html;
      morceaux.append(gabarit.content);
      debut = m.index + m[0].length;
    }
    if (debut === 0) continue;
    if (debut < source.length) morceaux.append(source.slice(debut));
    t.replaceWith(morceaux);
  }
}

/** Serialises a fragment's content. */
export function versHtml(fragment: DocumentFragment): string {
  const boite = (fragment.ownerDocument ?? document).createElement("div");
  boite.append(fragment);
  return boite.innerHTML;
}

/**
 * Card HTML with its formulas typeset. The HTML is sanitised first, so the
 * result is safe to insert.
 */
export function renderMath(html: string): string {
  if (html === "") return "";
  const fragment = assainirFragment(html);
  if (html.includes("$")) composerFormules(fragment);
  return versHtml(fragment);
}
